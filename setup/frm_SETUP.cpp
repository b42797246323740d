#include "setup/frm_SETUP.h"

#include <algorithm>

#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QScreen>
#include <QTabBar>
#include <QVBoxLayout>

#include "controller/MainController.h"
#include "platform/BoundedCall.h"
#include "platform/Clock.h"
#include "platform/EventPump.h"
#include "platform/OperatorPrompt.h"
#include "platform/PeerPath.h"
#include "platform/ProgramFolder.h"
#include "setup/SetupServices.h"
#include "setup/TnsNames.h"
#include "setup/frm_BringInArchiveLogMode.h"
#include "shared_state/Globals.h"
#include "startup_config/ErrorLine.h"
#include "startup_config/modLOG.h"
#include "statement_services/DB_FUNC.h"
#include "statement_services/modHostIP.h"

using platform::OperatorPrompt;

const QColor frm_SETUP::kYellow(0xFF, 0xFF, 0xC0);
const QColor frm_SETUP::kOrange(0xFF, 0xE0, 0xC0);
const QColor frm_SETUP::kGreen(0xC0, 0xFF, 0xC0);

namespace {

const QString kTitle = QStringLiteral("Duplanexis");
// Longest agreement text read: ours is a page.
constexpr qint64 kMaxEulaBytes = 256 * 1024;

// The busy pointer for as long as the object lives.
class BusyPointer {
  public:
    BusyPointer() {
        if (qobject_cast<QApplication*>(QCoreApplication::instance()))
            QApplication::setOverrideCursor(Qt::WaitCursor);
    }
    ~BusyPointer() {
        if (qobject_cast<QApplication*>(QCoreApplication::instance()))
            QApplication::restoreOverrideCursor();
    }
};

void colour(QWidget* field, const QColor& c) {
    field->setProperty("fieldColour", c);
    field->setStyleSheet(QStringLiteral("background-color: %1;").arg(c.name()));
}

QLineEdit* lineEdit(const QString& text = QString()) {
    auto* edit = new QLineEdit(text);
    return edit;
}

QComboBox* comboBox() {
    auto* box = new QComboBox;
    box->setEditable(true);
    box->setInsertPolicy(QComboBox::NoInsert);
    return box;
}

// Width of the buttons that lead on (Next, Finish): the same on every page.
constexpr int kLeadOnWidth = 100;

// Ends a page with its row of the button that leads on: at the bottom right, where it stands on
// every page, with `beside` (if any) at the row's left.
void addLeadOn(QVBoxLayout* page, QPushButton* button, QWidget* beside = nullptr) {
    auto* row = new QHBoxLayout;
    if (beside) row->addWidget(beside);
    row->addStretch();
    button->setFixedWidth(std::max(kLeadOnWidth, button->sizeHint().width()));
    row->addWidget(button);
    page->addLayout(row);
}

QString versionCaption() {
    return "Duplanexis v" + QString::number(ProgramVersion::kMajor) + "." +
           QString::number(ProgramVersion::kMinor);
}

// The text up to its first ".", the whole text when it holds none.
QString beforeFirstDot(const QString& text) {
    const qsizetype dot = text.indexOf('.');
    return dot < 0 ? text : text.left(dot);
}

// Writes the test file (one line) at `path`, bounded in time: false when any part failed.
bool writeTestFile(const QString& path) {
    if (path.isEmpty()) return false;
    return platform::runBounded<bool>([path] {
               QFile file(path);
               if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
               return file.write("Duplanexis\n") == 11 && file.flush();
           })
        .value_or(false);
}

bool deleteFile(const QString& path) {
    if (path.isEmpty()) return false;
    return platform::runBounded<bool>([path] { return QFile::remove(path); }).value_or(false);
}

}  // namespace

frm_SETUP::frm_SETUP(QWidget* parent) : QWidget(parent) {
    const QString name = QStringLiteral("frm_SETUP.Form_Load()");
    setWindowTitle(QStringLiteral("Duplanexis Setup"));
    // A frameless window of its own: closing it ends the program when nothing else is open.
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_DeleteOnClose, false);

    Label1 = new QLabel;
    Label14 = new QLabel(QStringLiteral("Setup"));
    cmd_EXIT = new QPushButton(QStringLiteral("Exit"));
    ATAB = new QTabWidget;
    // All six tabs in one row, each caption whole.
    ATAB->setUsesScrollButtons(false);
    ATAB->tabBar()->setElideMode(Qt::ElideNone);
    QFont titleFont = Label1->font();
    titleFont.setPointSize(titleFont.pointSize() + 6);
    titleFont.setBold(true);
    Label1->setFont(titleFont);

    ATAB->addTab(welcomePage(), QStringLiteral("Welcome"));
    ATAB->addTab(lanPage(), QStringLiteral("LAN-Config"));
    ATAB->addTab(homePage(), QStringLiteral("Oracle Home Directory"));
    ATAB->addTab(tnsPage(), QStringLiteral("tnsnames.ora"));
    ATAB->addTab(connectPage(), QStringLiteral("Connect DB"));
    ATAB->addTab(parametersPage(), QStringLiteral("Parameters"));

    auto* header = new QHBoxLayout;
    header->addWidget(Label1);
    header->addStretch();
    header->addWidget(Label14);
    auto* footer = new QHBoxLayout;
    footer->addStretch();
    footer->addWidget(cmd_EXIT);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(header);
    layout->addWidget(ATAB);
    layout->addLayout(footer);
    setStyleSheet(
        QStringLiteral("frm_SETUP { background-color: #dfe7f0; border: 1px solid #40608a; }"));
    resize(720, 520);
    // Borderless, so it cannot be moved: centred on the screen.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    connect(cmd_EXIT, &QPushButton::clicked, this, [this] { cmd_EXIT_Click(); });
    connect(&T_TAB2, &platform::WindowTimer::tick, this, [this] { T_TAB2_Timer(); });
    connect(&T_TAB4, &platform::WindowTimer::tick, this, [this] { T_TAB4_Timer(); });
    connect(&T_TAB6, &platform::WindowTimer::tick, this, [this] { T_TAB6_Timer(); });

    // Load.
    for (int tab = 1; tab < 6; ++tab) ATAB->setTabEnabled(tab, false);
    Label1->setText(versionCaption());
    const QByteArray home = qgetenv("ORACLE_HOME");
    txt_ORA_HOME->setText(home.isEmpty() ? QStringLiteral("/") : QString::fromLocal8Bit(home));
    txt_ORA_HOME_Change();
    if (!trapStep(name, [this] { loadEula(); }))
        platform::operatorPrompt().inform(QStringLiteral("Please run as administrator!"), kTitle,
                                          OperatorPrompt::Icon::Critical);
    platform::operatorPrompt().inform("Please read " + platform::programFolder() +
                                          "/InstallationGuide.pdf\nand run as administrator.",
                                      QStringLiteral("Duplanexis INSTALL"),
                                      OperatorPrompt::Icon::Information);
}

frm_SETUP::~frm_SETUP() { delete archiveLog_; }

QColor frm_SETUP::colourOf(const QWidget* field) {
    return field->property("fieldColour").value<QColor>();
}

QWidget* frm_SETUP::welcomePage() {
    auto* page = new QWidget;
    txt_EULA = new QPlainTextEdit;
    txt_EULA->setReadOnly(true);
    txt_EULA->setLineWrapMode(QPlainTextEdit::NoWrap);
    chk_AGREE[1] = new QCheckBox(QStringLiteral("This is the PRIMARY HOST machine"));
    QFont bold = chk_AGREE[1]->font();
    bold.setBold(true);
    chk_AGREE[1]->setFont(bold);
    chk_AGREE[0] = new QCheckBox(QStringLiteral("I agree"));
    cmd_TAB1_NEXT = new QPushButton(QStringLiteral("Next"));
    cmd_TAB1_NEXT->setEnabled(false);
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(chk_AGREE[1]);
    layout->addWidget(txt_EULA, 1);
    addLeadOn(layout, cmd_TAB1_NEXT, chk_AGREE[0]);
    for (QCheckBox* box : chk_AGREE)
        connect(box, &QCheckBox::clicked, this, [this] { chk_AGREE_Click(); });
    connect(cmd_TAB1_NEXT, &QPushButton::clicked, this, [this] { cmd_TAB1_NEXT_Click(); });
    return page;
}

QWidget* frm_SETUP::lanPage() {
    auto* page = new QWidget;
    txt_PRI_IP = lineEdit();
    txt_PRI_HOST = lineEdit();
    cmb_ADAPT = comboBox();
    txt_PUB_IP = lineEdit();
    txt_MIR_HOST = lineEdit(QStringLiteral("?"));
    txt_MIR_IP = lineEdit();
    cmb_MIR_ADAPT = comboBox();
    txt_PORT = lineEdit(QStringLiteral("49151"));
    txt_WEB_PORT = lineEdit(QStringLiteral("50999"));
    cmd_TAB2_NEXT = new QPushButton(QStringLiteral("Next"));
    auto* layout = new QVBoxLayout(page);
    auto* form = new QFormLayout;
    layout->addLayout(form);
    layout->addStretch();
    addLeadOn(layout, cmd_TAB2_NEXT);
    form->addRow(QStringLiteral(" Primary Host IP-Address"), txt_PRI_IP);
    form->addRow(QStringLiteral(" Primary Hostname"), txt_PRI_HOST);
    form->addRow(QStringLiteral(" LAN-Interface for cluster IP"), cmb_ADAPT);
    form->addRow(QStringLiteral(" Cluster IP-Address"), txt_PUB_IP);
    form->addRow(QStringLiteral(" 1. Mirror Hostname"), txt_MIR_HOST);
    form->addRow(QStringLiteral(" 1. Mirror IP-Address"), txt_MIR_IP);
    form->addRow(QStringLiteral(" LAN-Interface for cluster IP"), cmb_MIR_ADAPT);
    form->addRow(QStringLiteral(" Communication Port"), txt_PORT);
    form->addRow(QStringLiteral(" Port WebServer"), txt_WEB_PORT);
    txt_MIR_HOST->installEventFilter(this);
    connect(cmd_TAB2_NEXT, &QPushButton::clicked, this, [this] { cmd_TAB2_NEXT_Click(); });
    return page;
}

QWidget* frm_SETUP::homePage() {
    auto* page = new QWidget;
    Dir2 = new QPushButton(QStringLiteral("Browse..."));
    txt_ORA_HOME = lineEdit();
    lbl_TNS = new QLabel;
    lbl_TNS->setVisible(false);
    cmd_TAB3_NEXT = new QPushButton(QStringLiteral("Next"));
    cmd_TAB3_NEXT->setEnabled(false);
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(new QLabel(QStringLiteral("ORA_HOME Directory")));
    auto* row = new QHBoxLayout;
    row->addWidget(txt_ORA_HOME);
    row->addWidget(Dir2);
    layout->addLayout(row);
    layout->addWidget(lbl_TNS);
    layout->addStretch();
    addLeadOn(layout, cmd_TAB3_NEXT);
    connect(txt_ORA_HOME, &QLineEdit::textChanged, this, [this] { txt_ORA_HOME_Change(); });
    connect(Dir2, &QPushButton::clicked, this, [this] {
        const QString chosen = QFileDialog::getExistingDirectory(
            this, QStringLiteral("ORA_HOME Directory"), txt_ORA_HOME->text());
        if (!chosen.isEmpty()) txt_ORA_HOME->setText(chosen);
    });
    connect(cmd_TAB3_NEXT, &QPushButton::clicked, this, [this] { cmd_TAB3_NEXT_Click(); });
    return page;
}

QWidget* frm_SETUP::tnsPage() {
    auto* page = new QWidget;
    cmb_SID = comboBox();
    txt_LOCAL = lineEdit(QStringLiteral("LOCAL"));
    txt_REMOTE = lineEdit(QStringLiteral("REMOTE"));
    txt_PUBLIC = lineEdit(QStringLiteral("PUBLIC"));
    cmd_modify_tns = new QPushButton(QStringLiteral("modify tnsnames.ora"));
    cmd_modify_tns->setEnabled(false);
    cmd_TAB4_NEXT = new QPushButton(QStringLiteral("Next"));
    cmd_TAB4_NEXT->setEnabled(false);
    auto* layout = new QVBoxLayout(page);
    auto* form = new QFormLayout;
    layout->addLayout(form);
    layout->addStretch();
    addLeadOn(layout, cmd_TAB4_NEXT);
    form->addRow(QStringLiteral(" SID"), cmb_SID);
    form->addRow(QStringLiteral(" Local TNS entry"), txt_LOCAL);
    form->addRow(QStringLiteral(" Remote TNS entry"), txt_REMOTE);
    form->addRow(QStringLiteral(" Cluster TNS entry"), txt_PUBLIC);
    form->addRow(QString(), cmd_modify_tns);
    connect(cmd_modify_tns, &QPushButton::clicked, this, [this] { cmd_modify_tns_Click(); });
    connect(cmd_TAB4_NEXT, &QPushButton::clicked, this, [this] { cmd_TAB4_NEXT_Click(); });
    return page;
}

QWidget* frm_SETUP::connectPage() {
    auto* page = new QWidget;
    // Empty and masked from the start: no password is ever shown or suggested.
    txt_SYS_PASS = lineEdit();
    txt_SYSTEM_PASS = lineEdit();
    for (QLineEdit* field : {txt_SYS_PASS, txt_SYSTEM_PASS}) {
        field->setEchoMode(QLineEdit::Password);
        colour(field, kOrange);
    }
    cmd_checkSYS = new QPushButton(QStringLiteral("check"));
    cmd_checkSYSTEM = new QPushButton(QStringLiteral("check"));
    cmd_TAB5_NEXT = new QPushButton(QStringLiteral("Next"));
    cmd_TAB5_NEXT->setEnabled(false);
    auto* layout = new QVBoxLayout(page);
    auto* form = new QFormLayout;
    layout->addLayout(form);
    layout->addStretch();
    addLeadOn(layout, cmd_TAB5_NEXT);
    auto* sys = new QHBoxLayout;
    sys->addWidget(txt_SYS_PASS);
    sys->addWidget(cmd_checkSYS);
    auto* system = new QHBoxLayout;
    system->addWidget(txt_SYSTEM_PASS);
    system->addWidget(cmd_checkSYSTEM);
    form->addRow(QStringLiteral(" Password for user SYS"), sys);
    form->addRow(QStringLiteral(" Password for user SYSTEM"), system);
    connect(cmd_checkSYS, &QPushButton::clicked, this, [this] { cmd_checkSYS_Click(); });
    connect(cmd_checkSYSTEM, &QPushButton::clicked, this, [this] { cmd_checkSYSTEM_Click(); });
    connect(cmd_TAB5_NEXT, &QPushButton::clicked, this, [this] { cmd_TAB5_NEXT_Click(); });
    return page;
}

QWidget* frm_SETUP::parametersPage() {
    auto* page = new QWidget;
    txt_VERSION = lineEdit();
    txt_LOGMODE = lineEdit();
    txt_alert = lineEdit();
    txt_trace = lineEdit();
    cmb_INIT = comboBox();
    cmd_FINISH = new QPushButton(QStringLiteral("Finish"));
    cmd_FINISH->setEnabled(false);
    auto* layout = new QVBoxLayout(page);
    auto* form = new QFormLayout;
    layout->addLayout(form);
    layout->addStretch();
    addLeadOn(layout, cmd_FINISH);
    form->addRow(QStringLiteral(" Version"), txt_VERSION);
    form->addRow(QStringLiteral(" Archive LOG_MODE"), txt_LOGMODE);
    form->addRow(QStringLiteral(" Path to alert.log"), txt_alert);
    form->addRow(QStringLiteral(" Path to trace logs"), txt_trace);
    form->addRow(QStringLiteral(" Path to init.ora"), cmb_INIT);
    connect(cmd_FINISH, &QPushButton::clicked, this, [this] { cmd_FINISH_Click(); });
    return page;
}

// The agreement as written: plain text, its lines as they stand.
void frm_SETUP::loadEula() {
    QFile file(platform::programFolder() + "/eula.txt");
    if (!file.open(QIODevice::ReadOnly))
        throw DxError(dxerr::kFileNotFound, "File not found: " + file.fileName());
    txt_EULA->setPlainText(QString::fromUtf8(file.read(kMaxEulaBytes)));
}

bool frm_SETUP::eventFilter(QObject* watched, QEvent* event) {
    if (watched == txt_MIR_HOST) {
        if (event->type() == QEvent::MouseButtonPress) txt_MIR_HOST_Click();
        if (event->type() == QEvent::FocusOut) txt_MIR_HOST_LostFocus();
    }
    return QWidget::eventFilter(watched, event);
}

void frm_SETUP::nextTab(int index) {
    ATAB->setTabEnabled(index, true);
    ATAB->setCurrentIndex(index);
}

void frm_SETUP::chk_AGREE_Click() {
    cmd_TAB1_NEXT->setEnabled(chk_AGREE[0]->isChecked() && chk_AGREE[1]->isChecked());
}

void frm_SETUP::cmd_TAB1_NEXT_Click() {
    nextTab(1);
    for (QCheckBox* box : chk_AGREE) box->setEnabled(false);
    platform::pumpEvents();
    T_TAB2.setEnabled(true);
}

void frm_SETUP::cmd_TAB2_NEXT_Click() { nextTab(2); }

void frm_SETUP::cmd_TAB3_NEXT_Click() {
    nextTab(3);
    platform::pumpEvents();
    T_TAB4.setEnabled(true);
}

void frm_SETUP::cmd_TAB4_NEXT_Click() {
    nextTab(4);
    platform::pumpEvents();
}

void frm_SETUP::cmd_TAB5_NEXT_Click() {
    nextTab(5);
    platform::pumpEvents();
    T_TAB6.setEnabled(true);
}

// A probe's value goes into a field only while the field is empty or still holds what the
// probe put there before: what the operator typed stays.
void frm_SETUP::fillProbed(QLineEdit* field, const QString& value) {
    const auto before = probed_.constFind(field);
    const bool untouched =
        field->text().isEmpty() || (before != probed_.constEnd() && field->text() == *before);
    if (!untouched) return;
    field->setText(value);
    probed_[field] = value;
}

void frm_SETUP::T_TAB2_Timer() {
    const QString name = QStringLiteral("frm_SETUP.T_TAB2_Timer()");
    T_TAB2.setEnabled(false);
    BusyPointer busy;
    trapStep(name, [&] {
        if (!modHostIP::SInit()) return;
        const QString ip = modHostIP::GetIPFromHostName(QString());
        fillProbed(txt_PRI_IP, ip);
        QString host = modHostIP::GetHostNameFromIP(ip.trimmed());
        platform::pumpEvents();
        fillProbed(txt_PRI_HOST, beforeFirstDot(host));
        const qsizetype dot = ip.indexOf('.');
        fillProbed(txt_PUB_IP, (dot < 0 ? ip : ip.left(dot + 1)) + "?");
    });
    // The adapter list: errors ignored; the operator's pick stays.
    try {
        const QString picked = cmb_ADAPT->currentText();
        cmb_ADAPT->clear();
        cmb_ADAPT->addItems(setup::services().localInterfaces());
        cmb_ADAPT->setCurrentIndex(-1);
        cmb_ADAPT->setEditText(picked);
    } catch (...) {
    }
}

void frm_SETUP::txt_MIR_HOST_Click() {
    if (txt_MIR_HOST->text() == QLatin1String("?")) txt_MIR_HOST->clear();
}

void frm_SETUP::txt_MIR_HOST_LostFocus() {
    const QString name = QStringLiteral("frm_SETUP.txt_MIR_HOST_LostFocus()");
    const QString typed = txt_MIR_HOST->text();
    if (typed.trimmed().isEmpty()) return;
    trapStep(name, [&] { txt_MIR_IP->setText(modHostIP::GetIPFromHostName(typed)); });
    trapStep(name, [&] { txt_MIR_HOST->setText(beforeFirstDot(typed)); });
    // The mirror's interfaces cannot be asked from here: the list stays empty and the field
    // can be typed.
    const QString picked = cmb_MIR_ADAPT->currentText();
    cmb_MIR_ADAPT->clear();
    cmb_MIR_ADAPT->setEditText(picked);
}

QString frm_SETUP::localView(const QString& path) const {
    const QString ip = txt_PRI_IP->text().trimmed();
    if (!setup::isHostOrAddress(ip)) return path;
    platform::setLocalAddress(ip);
    return platform::peer_path(ip, path);
}

QString frm_SETUP::mirrorView(const QString& path) const {
    const QString ip = txt_MIR_IP->text().trimmed();
    if (!setup::isHostOrAddress(ip)) return QString();
    return platform::peer_path(ip, path);
}

void frm_SETUP::txt_ORA_HOME_Change() {
    lbl_TNS->clear();
    cmd_TAB3_NEXT->setEnabled(false);
    colour(txt_ORA_HOME, kYellow);
    const QString tns = txt_ORA_HOME->text() + "/network/admin/tnsnames.ora";
    if (QFileInfo(localView(tns)).isFile()) {
        lbl_TNS->setText(tns);
        cmd_TAB3_NEXT->setEnabled(true);
        colour(txt_ORA_HOME, kGreen);
        // The statement runner finds sqlplus in the home before any configuration exists.
        g::Config.ORA_HOME = txt_ORA_HOME->text();
    }
}

bool frm_SETUP::CheckShareAccess() {
    const QString a = txt_PRI_IP->text();
    const QString h = txt_ORA_HOME->text();
    const QString rootFile = QStringLiteral("/Duplanexis_test.txt");
    const QString homeFile = h + "/Duplanexis_test.txt";
    const QString localRoot = setup::isHostOrAddress(a.trimmed()) ? localView(rootFile) : QString();
    const QString localHome = setup::isHostOrAddress(a.trimmed()) ? localView(homeFile) : QString();
    const QString remoteRoot = mirrorView(rootFile);
    const QString remoteHome = mirrorView(homeFile);
    QString failures;
    auto step = [&](bool passed, const QString& message) {
        if (!passed) failures += message + "\n";
    };
    step(writeTestFile(localRoot), QStringLiteral("Write to local / failed!"));
    step(writeTestFile(remoteRoot), QStringLiteral("Write to remote / failed!"));
    step(deleteFile(localRoot), QStringLiteral("Delete from local / failed!"));
    step(deleteFile(remoteRoot), QStringLiteral("Delete from remote / failed!"));
    step(writeTestFile(localHome), "Write to local " + h + " failed!");
    step(deleteFile(localHome), "Delete from local " + h + " failed!");
    step(writeTestFile(remoteHome), "Write to remote " + h + " failed!");
    step(deleteFile(remoteHome), "Delete from remote " + h + " failed!");
    if (failures.isEmpty()) return true;
    platform::operatorPrompt().inform(failures + "\n!!! PLEASE, run as administrator !!!",
                                      QStringLiteral("access problem!"),
                                      OperatorPrompt::Icon::Critical);
    return false;
}

void frm_SETUP::T_TAB4_Timer() {
    const QString name = QStringLiteral("frm_SETUP.T_TAB4_Timer()");
    T_TAB4.setEnabled(false);
    trapStep(name, [&] { CheckShareAccess(); });
    BusyPointer busy;
    trapStep(name, [&] {
        const QString typed = cmb_SID->currentText();
        const QString before = probed_.value(cmb_SID);
        cmb_SID->clear();
        QString last;
        const QDir dbs(localView(txt_ORA_HOME->text() + "/dbs"));
        for (const QString& file : dbs.entryList({QStringLiteral("orapw*")}, QDir::Files)) {
            QString sid = file.mid(5);
            const qsizetype dot = sid.indexOf('.');
            if (dot >= 0) sid.truncate(dot);
            // A SID goes into file names, scripts and net service entries: only SID characters.
            if (!setup::isSid(sid)) continue;
            cmb_SID->addItem(sid);
            last = sid;
            cmd_modify_tns->setEnabled(true);
        }
        const bool operatorChose = !typed.isEmpty() && typed != before;
        cmb_SID->setEditText(operatorChose ? typed : last);
        if (!operatorChose) probed_[cmb_SID] = last;
    });
}

void frm_SETUP::cmd_modify_tns_Click() {
    const QString name = QStringLiteral("frm_SETUP.cmd_modify_tns_Click()");
    TnsNames::Entries entries{txt_LOCAL->text(),     txt_REMOTE->text(), txt_PUBLIC->text(),
                              txt_PRI_IP->text(),    txt_MIR_IP->text(), txt_PUB_IP->text(),
                              cmb_SID->currentText()};
    const QString localPath = lbl_TNS->text();
    const QString local = localView(localPath);
    const QString remote = mirrorView(localPath);
    const QString refusal = QStringLiteral(
        "tnsnames.ora on %1 is already modified. Can't modify twice!\nIf this is a further "
        "instance of Duplanexis, change TNS-entries");

    if (TnsNames::alreadyModified(local, entries.localAlias, entries.remoteAlias)) {
        platform::operatorPrompt().inform(refusal.arg(QStringLiteral("PRIMARY")), kTitle,
                                          OperatorPrompt::Icon::Critical);
    } else if (!TnsNames::append(local, TnsNames::block(entries, true, platform::clock().now()))) {
        logError(name, dxerr::kPathNotFound, "Cannot write " + localPath);
    }

    std::swap(entries.ownAddress, entries.partnerAddress);
    const std::optional<bool> remoteModified =
        remote.isEmpty()
            ? std::optional<bool>(false)
            : platform::runBounded<bool>([remote, entries] {
                  return TnsNames::alreadyModified(remote, entries.localAlias, entries.remoteAlias);
              });
    if (remoteModified.value_or(false)) {
        platform::operatorPrompt().inform(refusal.arg(QStringLiteral("MIRROR")), kTitle,
                                          OperatorPrompt::Icon::Critical);
    } else {
        const QString text = TnsNames::block(entries, false, platform::clock().now());
        const bool written = !remote.isEmpty() && remoteModified.has_value() &&
                             platform::runBounded<bool>([remote, text] {
                                 return TnsNames::append(remote, text);
                             }).value_or(false);
        if (!written)
            logError(name, dxerr::kPathNotFound,
                     "Cannot write " + (remote.isEmpty() ? localPath : remote));
    }
    cmd_TAB4_NEXT->setEnabled(true);
    setup::services().openFile(local);
    if (!remote.isEmpty()) setup::services().openFile(remote);
}

void frm_SETUP::checkPassword(QLineEdit* field, const QString& user) {
    const bool sys = user == QLatin1String("SYS");
    bool passed = false;
    {
        BusyPointer busy;
        g::Config.LOCAL_TNS = txt_LOCAL->text();
        g::Config.LOCAL_SID = cmb_SID->currentText();
        if (sys) {
            g::Config.SYS_USER = QStringLiteral("sys");
            g::Config.SYS_PASS = field->text();
        } else {
            g::Config.SYSTEM_USER = QStringLiteral("system");
            g::Config.SYSTEM_PASS = field->text();
        }
        passed = DB_FUNC::DoConnect(QStringLiteral("LOCAL"), user).value_or(false);
    }
    if (passed) {
        platform::operatorPrompt().inform(
            sys ? QStringLiteral("Connect to PRIMARY for user 'SYS' successfull!")
                : QStringLiteral("Connect to PRIMARY for user 'SYSTEM' successfully!"),
            kTitle, OperatorPrompt::Icon::Information);
        colour(field, kGreen);
        field->setEnabled(false);
    } else {
        platform::operatorPrompt().inform(
            (sys ? QStringLiteral("Connect to PRIMARY for user 'SYS' failed!")
                 : QStringLiteral("Connect to PRIMARY for user 'SYSTEM' faild!")) +
                "\n\nPlease check tnsnames.ora and listener.ora",
            kTitle, OperatorPrompt::Icon::Critical);
        colour(field, kOrange);
        field->clear();
    }
    updatePasswordNext();
}

void frm_SETUP::updatePasswordNext() {
    cmd_TAB5_NEXT->setEnabled(colourOf(txt_SYS_PASS) == kGreen &&
                              colourOf(txt_SYSTEM_PASS) == kGreen);
}

void frm_SETUP::cmd_checkSYS_Click() { checkPassword(txt_SYS_PASS, QStringLiteral("SYS")); }

void frm_SETUP::cmd_checkSYSTEM_Click() {
    checkPassword(txt_SYSTEM_PASS, QStringLiteral("SYSTEM"));
}

void frm_SETUP::cmd_EXIT_Click() {
    if (finishing_) return;
    close();
}
