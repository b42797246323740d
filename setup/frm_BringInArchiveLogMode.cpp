#include "setup/frm_BringInArchiveLogMode.h"

#include <QFile>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QVBoxLayout>

#include "controller/MainController.h"
#include "platform/OperatorPrompt.h"
#include "platform/ProgramFolder.h"
#include "setup/ArchiveLogRestart.h"
#include "setup/SetupServices.h"
#include "setup/frm_SETUP.h"
#include "shared_state/Globals.h"
#include "startup_config/ErrorLine.h"
#include "statement_services/DB_FUNC.h"

namespace {

const QString kTitle = QStringLiteral("Duplanexis");
const QString kLoadName = QStringLiteral("frm_BringInArchiveLogMode.Form_Load()");
const QString kRunName = QStringLiteral("frm_BringInArchiveLogMode.cmd_RUN_Click()");
// Before 10g a database in ARCHIVELOG mode archives by itself only while its archiver runs,
// which LOG_ARCHIVE_START starts with the instance; without it the database stops once its
// online logs are full.
const QString kArchiverLine =
    QStringLiteral("alter system set log_archive_start = TRUE scope=SPFILE;");
constexpr int kRecoveryAreaRelease = 10;

QLabel* label(const QString& text, bool bold = false) {
    auto* l = new QLabel(text);
    if (bold) {
        QFont font = l->font();
        font.setBold(true);
        l->setFont(font);
    }
    return l;
}

}  // namespace

frm_BringInArchiveLogMode::frm_BringInArchiveLogMode(frm_SETUP* wizard)
    : QWidget(nullptr), wizard_(wizard) {
    const QString name = QStringLiteral("frm_BringInArchiveLogMode.Form_Load()");
    setWindowTitle(QStringLiteral("Duplanexis"));
    // A frameless tool window, which the task bar does not list. It is a window of its own all
    // the same: closing it ends the program when nothing else is open.
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_QuitOnClose, true);
    Label1 = label(QString(), true);
    txt_logpath = new QLineEdit;
    cmd_BROWSE = new QPushButton(QStringLiteral("..."));
    cmd_BROWSE->setFixedWidth(30);
    cmd_BROWSE->setToolTip(QStringLiteral("Choose the folder"));
    txt_SCRIPT = new QPlainTextEdit;
    txt_SCRIPT->setLineWrapMode(QPlainTextEdit::NoWrap);
    cmd_RUN = new QPushButton(QStringLiteral("Run"));
    cmd_RUN->setToolTip(QStringLiteral("Run this script"));
    cmd_EXIT = new QPushButton(QStringLiteral("Exit"));

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Label1);
    layout->addWidget(label(QStringLiteral("Your database is not in ArchiveLog mode.")));
    layout->addWidget(label(QStringLiteral(
        "If you want, Duplanexis will run a script to bring up your database in ArchiveLog!")));
    layout->addWidget(label(QStringLiteral("CAUTION: WE MUST RESTART YOUR DATABASE !"), true));
    Label5 = label(QString());
    layout->addWidget(Label5);
    layout->addWidget(label(
        QStringLiteral("If you want, you can define here an other folder. Else, leave empty")));
    auto* folder = new QHBoxLayout;
    folder->addWidget(txt_logpath);
    folder->addWidget(cmd_BROWSE);
    layout->addLayout(folder);
    auto* format = new QHBoxLayout;
    format->addWidget(label(QStringLiteral("By default, we use archive_log_format:")));
    Label8 = label(QString(), true);
    format->addWidget(Label8);
    format->addStretch();
    layout->addLayout(format);
    layout->addWidget(txt_SCRIPT);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cmd_RUN);
    buttons->addWidget(cmd_EXIT);
    layout->addLayout(buttons);
    resize(640, 480);
    background_ = backgroundPicture(size());
    // Borderless, so it cannot be moved: centred on the screen.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    connect(txt_logpath, &QLineEdit::textChanged, this, [this] { txt_logpath_Change(); });
    connect(cmd_BROWSE, &QPushButton::clicked, this, [this] { browseFolder(); });
    connect(cmd_RUN, &QPushButton::clicked, this, [this] { cmd_RUN_Click(); });
    connect(cmd_EXIT, &QPushButton::clicked, this, [this] { cmd_EXIT_Click(); });

    trapStep(name, [&] { wizard_->hide(); });
    Label1->setText("Duplanexis v" + QString::number(ProgramVersion::kMajor) + "." +
                    QString::number(ProgramVersion::kMinor));
    // The release the wizard's probe has just read from v$instance; read again when it had none.
    trapStep(name, [&] {
        release_ = ArchiveLogRestart::majorRelease(wizard_->txt_VERSION->text());
        if (release_ == 0) release_ = ArchiveLogRestart::readRelease();
    });
    // Before 10g there is no recovery area: the archives go where LOG_ARCHIVE_DEST (or
    // LOG_ARCHIVE_DEST_n) says.
    Label5->setText(release_ > 0 && release_ < kRecoveryAreaRelease
                        ? QStringLiteral("By default, ORACLE 9i is storing the archivelog files in "
                                         "the folder LOG_ARCHIVE_DEST names")
                        : QStringLiteral("By default, ORACLE is storing the archivelog files in "
                                         "a folder like ../fast_recovery_area/>SID>/ARCHIVELOG"));
    Label8->setText(archiveFormat());
    txt_SCRIPT->setPlainText(script(QString(), kMaskedPassword));
}

void frm_BringInArchiveLogMode::browseFolder() {
    // A folder chosen replaces the field's text, which rebuilds the script; none keeps both.
    const QString chosen = setup::services().chooseFolder(
        QStringLiteral("Folder of the archived logs"), txt_logpath->text());
    if (!chosen.isEmpty()) txt_logpath->setText(chosen);
}

void frm_BringInArchiveLogMode::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.drawPixmap(rect(), background_);
}

QPixmap frm_BringInArchiveLogMode::backgroundPicture(const QSize& size) {
    QPixmap picture(size);
    QPainter painter(&picture);
    QLinearGradient sky(0, 0, 0, size.height());
    sky.setColorAt(0, QColor(0xc8, 0xd7, 0xe8));
    sky.setColorAt(1, QColor(0xf4, 0xf7, 0xfb));
    painter.fillRect(picture.rect(), sky);
    // Two faint bands across the lower part, the way the product's windows are drawn.
    painter.setPen(Qt::NoPen);
    for (const int band : {0, 1}) {
        QPainterPath wave;
        const qreal top = size.height() * (0.72 + 0.1 * band);
        wave.moveTo(0, top);
        wave.cubicTo(size.width() * 0.35, top - 40, size.width() * 0.65, top + 40, size.width(),
                     top);
        wave.lineTo(size.width(), size.height());
        wave.lineTo(0, size.height());
        wave.closeSubpath();
        painter.setBrush(QColor(0x40, 0x60, 0x8a, band == 0 ? 28 : 40));
        painter.drawPath(wave);
    }
    painter.setPen(QColor(0x40, 0x60, 0x8a));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(picture.rect().adjusted(0, 0, -1, -1));
    return picture;
}

QString frm_BringInArchiveLogMode::scriptPath() {
    return platform::subFolder("FILES") + "ChangeToArchiveLof.sql";
}

QString frm_BringInArchiveLogMode::spoolPath() {
    return platform::subFolder("FILES") + "ChangeToArchiveLof.log";
}

QString frm_BringInArchiveLogMode::savedParametersPath() const {
    QString home = wizard_->txt_ORA_HOME->text();
    while (home.endsWith('/')) home.chop(1);
    return home + "/dbs/ChangeToArchiveLof_" + wizard_->cmb_SID->currentText() + ".ora";
}

const ArchiveDestinations& frm_BringInArchiveLogMode::destinations() {
    if (!destinationsRead_) {
        destinationsRead_ = true;
        QString reason;
        if (const auto instance = ArchiveLogRestart::readInstance(&reason))
            destinations_ = instance->destinations;
        else
            logError(kLoadName, dxerr::kUnexpected,
                     "The database's archive destinations could not be read: " + reason);
    }
    return destinations_;
}

QString frm_BringInArchiveLogMode::script(const QString& folder, const QString& password) const {
    // The alias the operator named on page 4; the password quoted as the statement runner
    // quotes it.
    const QString connect =
        "connect sys/\"" + password + "\"@" + wizard_->txt_LOCAL->text() + " as sysdba";
    const bool before10g = release_ > 0 && release_ < kRecoveryAreaRelease;
    QStringList lines = {connect};
    if (!folder.isEmpty()) {
        // The folder goes where the instance's other destinations allow it: LOG_ARCHIVE_DEST
        // beside a LOG_ARCHIVE_DEST_n would stop the restart.
        lines << QString()
              << "alter system set log_archive_format = '" + archiveFormat() + "' scope=SPFILE;"
              << destinations_.folderStatement(folder) << QString()
              << (before10g ? kArchiverLine
                            : QStringLiteral(
                                  "ALTER SYSTEM SET DB_RECOVERY_FILE_DEST = ''  scope=SPFILE;"));
    } else if (before10g) {
        lines << kArchiverLine;
    }
    lines << QStringLiteral("shutdown immediate;");
    lines << QString() << QStringLiteral("startup mount;")
          << QStringLiteral("alter database archivelog;") << QString()
          << QStringLiteral("alter database open;") << QStringLiteral("create pfile from spfile;");
    return lines.join('\n') + '\n';
}

QString frm_BringInArchiveLogMode::archiveFormat() const {
    return release_ > 0 && release_ < kRecoveryAreaRelease ? QStringLiteral("arc%s.%T")
                                                           : QStringLiteral("arc%s_%R.%T");
}

void frm_BringInArchiveLogMode::txt_logpath_Change() {
    if (!txt_logpath->text().isEmpty()) destinations();
    txt_SCRIPT->setPlainText(script(txt_logpath->text(), kMaskedPassword));
}

void frm_BringInArchiveLogMode::backToWizard(bool probeAgain) {
    wizard_->show();
    if (probeAgain) wizard_->T_TAB6.setEnabled(true);
    close();
}

void frm_BringInArchiveLogMode::report(const QString& text, bool failure) {
    logError(kRunName, dxerr::kUnexpected, QString(text).replace('\n', ' '));
    platform::operatorPrompt().inform(text, kTitle,
                                      failure ? platform::OperatorPrompt::Icon::Critical
                                              : platform::OperatorPrompt::Icon::Information);
}

QString frm_BringInArchiveLogMode::checkBeforeRestart(QString& savedPfile) {
    if (release_ == 0)
        return QStringLiteral(
            "The database's release could not be read, and the script depends on it. From "
            "Oracle 10g on it runs as shown. Before 10g set by hand log_archive_start = TRUE and "
            "a log_archive_format of %s %S %t %T only (no %R), then: shutdown immediate; startup "
            "mount; alter database archivelog; alter database open;");
    QString reason;
    const auto instance = ArchiveLogRestart::readInstance(&reason);
    if (!instance) return "The database's parameters could not be read (" + reason + ").";
    destinations_ = instance->destinations;
    destinationsRead_ = true;
    // A restart reads the server parameter file: its values are what the check must see, and
    // what is put back should the restart fail.
    ArchiveDestinations atRestart = instance->destinations;
    if (!instance->spfile.isEmpty()) {
        const QString pfile = savedParametersPath();
        const auto saved = ArchiveLogRestart::saveSpfile(pfile, wizard_->localView(pfile), &reason);
        if (!saved)
            return "The values of the server parameter file could not be kept in " + pfile + " (" +
                   reason + ").";
        atRestart = *saved;
        savedPfile = pfile;
    }
    bool writesSpfile = false;
    atRestart = atRestart.afterScript(txt_SCRIPT->toPlainText(), &writesSpfile);
    if (writesSpfile && instance->spfile.isEmpty()) {
        const QString plain = QStringLiteral(
            "The database was started from a plain parameter file: the script's settings "
            "(scope=SPFILE) cannot take effect. ");
        if (release_ < kRecoveryAreaRelease)
            return plain +
                   "Before 10g the database archives by itself only with log_archive_start = "
                   "TRUE: put it (and the folder's settings) into the parameter file, then "
                   "run by hand: shutdown immediate; startup mount; alter database archivelog; "
                   "alter database open;";
        return plain + "Put them into the parameter file, or leave the folder empty.";
    }
    return atRestart.problem();
}

QString frm_BringInArchiveLogMode::startScript() {
    const QString path = scriptPath();
    QString failure;
    try {
        // The box shows the password masked; the file alone holds it, owner only, and goes
        // when the operator says the script is done. Its output is spooled, ending with a
        // line of its own, so that the restart can be checked once the script has run.
        QString text = txt_SCRIPT->toPlainText();
        const QString masked = "sys/\"" + kMaskedPassword + "\"@";
        text.replace(masked, "sys/\"" + wizard_->txt_SYS_PASS->text() + "\"@");
        if (!text.endsWith('\n')) text += '\n';
        text = "spool " + spoolPath() + "\n" + text + "prompt " + kEndMark + "\nspool off\n";
        QFile::remove(path);
        QFile::remove(spoolPath());
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly, QFile::ReadOwner | QFile::WriteOwner))
            throw DxError(dxerr::kPathNotFound, "Cannot write " + path);
        const QByteArray data = (text + '\n').toUtf8();
        if (file.write(data) != data.size() || !file.flush())
            throw DxError(dxerr::kPermissionDenied, "Cannot write " + path);
        file.close();
        g::Config.ORA_HOME = wizard_->txt_ORA_HOME->text();
        const QStringList environment = {"ORACLE_HOME=" + g::Config.ORA_HOME,
                                         "ORACLE_SID=" + wizard_->cmb_SID->currentText()};
        if (!setup::services().runArchiveScript(
                DB_FUNC::sqlplusProgram(), {QStringLiteral("/nolog"), "@" + path}, environment))
            throw DxError(dxerr::kFileNotFound, "Cannot start " + DB_FUNC::sqlplusProgram());
        platform::operatorPrompt().inform(QStringLiteral("Please wait until script is ready "),
                                          kTitle, platform::OperatorPrompt::Icon::Information);
    } catch (const DxError& error) {
        failure = error.text();
    } catch (...) {
        failure = QStringLiteral("unexpected failure");
    }
    QFile::remove(path);
    return failure;
}

void frm_BringInArchiveLogMode::checkAfterRestart(const QString& savedPfile) {
    if (!ArchiveLogRestart::waitForMark(spoolPath(), kEndMark, kScriptEndLimitMs)) {
        report("The script has not come to its end within " +
                   QString::number(kScriptEndLimitMs / 60000) +
                   " minutes: the database was not checked. See the SQL*Plus window and " +
                   spoolPath() + ".",
               true);
        return;
    }
    QString reason;
    const QString state = ArchiveLogRestart::instanceState(&reason);
    if (state.startsWith(QLatin1String("OPEN"))) return;
    if (state.isEmpty()) {
        report("The database's state could not be read after the script (" + reason + ").", true);
        return;
    }
    const QStringList errors = ArchiveLogRestart::errorLines(spoolPath());
    const QString failed = "The database did not come back open after the script (state " + state +
                           ")" + (errors.isEmpty() ? "." : ":\n" + errors.join('\n'));
    const bool restore = state == QLatin1String("DOWN") && !savedPfile.isEmpty();
    QString why;
    const QString after =
        ArchiveLogRestart::startAgain(state, restore ? savedPfile : QString(), &why);
    if (after == QLatin1String("OPEN")) {
        report(failed + "\n\n" +
                   (restore ? "The previous parameters were put back from " + savedPfile +
                                  " and the database was started again: it is open."
                            : QStringLiteral("The database was started again: it is open.")),
               true);
        return;
    }
    report(failed + "\n\nThe database could not be started again (" + why + "). Start it by hand" +
               (restore ? ": create spfile from pfile='" + savedPfile + "'; startup"
                        : QStringLiteral(": startup")) +
               ".",
           true);
}

void frm_BringInArchiveLogMode::cmd_RUN_Click() {
    QString savedPfile;
    QString refusal;
    if (!trapStep(kRunName, [&] { refusal = checkBeforeRestart(savedPfile); }))
        refusal = QStringLiteral("The database's parameters could not be checked.");
    if (!refusal.isEmpty()) {
        // The window stays: the operator may correct the folder or the script.
        report(refusal + "\nThe script was not run; the database was not touched.", true);
        return;
    }
    const QString failure = startScript();
    if (!failure.isEmpty()) {
        logError(kRunName, dxerr::kUnexpected, failure);
        wizard_->show();
        platform::operatorPrompt().inform("The script could not be run: " + failure +
                                              "\nThe database is still in NOARCHIVELOG mode.",
                                          kTitle, platform::OperatorPrompt::Icon::Critical);
        backToWizard(false);
        return;
    }
    cmd_RUN->setEnabled(false);
    cmd_EXIT->setEnabled(false);
    trapStep(kRunName, [&] { checkAfterRestart(savedPfile); });
    backToWizard(true);
}

void frm_BringInArchiveLogMode::cmd_EXIT_Click() { backToWizard(false); }
