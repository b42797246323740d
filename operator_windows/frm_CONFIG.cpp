/*
 * Builds the configuration editor: one tab per cf::tabs() entry, each a form of controls generated
 * from cf::fields(), except the SpaceAlert tab, which holds grids over HDD and TS. Form_Load fills
 * the lists and loads CONFIG into the controls through ReadConfig. It then refreshes the
 * space-alert tables, takes the job marker when free and binds the grids. Save runs validate, then
 * writeSettings, then has the engine reread its configuration, and leaves. Controls are reached by
 * field key through controls_. closing_ and ownClaim_ make the exit log line and the marker
 * release happen at most once, whichever way the window closes.
 */
#include "operator_windows/frm_CONFIG.h"

#include <algorithm>

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>

#include "controller/EngineActions.h"
#include "controller/MainController.h"
#include "operator_windows/RecordsetModel.h"
#include "operator_windows/SEV_TOOLS.h"
#include "operator_windows/SingleWindow.h"
#include "operator_windows/SpaceAlert.h"
#include "platform/OperatorPrompt.h"
#include "shared_state/Globals.h"
#include "startup_config/ErrorLine.h"
#include "startup_config/OperatorTables.h"
#include "startup_config/modACC.h"
#include "startup_config/modCRYPT.h"
#include "startup_config/modLOG.h"
#include "startup_config/modTOOLS.h"
#include "statement_services/modNETZLAUFWERK.h"

namespace cf = ConfigFields;
namespace ot = OperatorTables;

namespace {

const QString kLoadName = QStringLiteral("frm_CONFIG.Form_Load()");
const QString kReadName = QStringLiteral("frm_CONFIG.ReadConfig()");
const QString kSaveName = QStringLiteral("frm_CONFIG.cmd_INSERT_Click()");
const QString kExitName = QStringLiteral("frm_CONFIG.cmd_EXIT_Click()");
const QString kTestName = QStringLiteral("frm_CONFIG.cmd_BACKUP_TEST_Click()");
// The job name under which the window takes the marker, and which it compares with lbl_PROCESS on
// release.
const QString kJob = QStringLiteral("config");
// The positional parameters take the value first, then the key.
const QString kSaveStatement = QStringLiteral("update config set VAL = ? where VAR = ?");

// The designed size is 8640 twips = 576 px by 5050 twips = 336 px.
constexpr int kWidthTwips = 8640;
constexpr int kHeightTwips = 5050;

struct GridColumn {
    const char* caption;
    int twips;
};
// The columns follow the grid's field order, and the last one is the threshold that setColumns
// opens to edits.
const GridColumn kHddColumns[] = {
    {"Machine", 800}, {"HDD", 700}, {"Size (M)", 800}, {"Free (M)", 800}, {"Alert (M)", 800}};
const GridColumn kTsColumns[] = {
    {"Tablespace", 1000}, {"Size (M)", 700}, {"Free (M)", 800}, {"Alert (M)", 800}};

// The threshold column stands out: red text on white.
const QColor kAlertText(255, 0, 0);
const QColor kAlertBack(255, 255, 255);

// Shows `value` in a list: an entry that is not among the list's entries is added as it is, so
// that the stored value is shown and saved unchanged.
void showInList(QComboBox* list, const QString& value) {
    // The match is exact and case-sensitive, so "c:" does not select an entry "C:".
    int index = list->findText(value, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index < 0) {
        list->addItem(value);
        // The added entry goes to the end, so count() - 1 is its index.
        index = list->count() - 1;
    }
    list->setCurrentIndex(index);
}

// Each column is as wide as designed, and wider where its caption or its values need more; the
// grid is then never narrower than all its columns.
template <std::size_t N>
void setColumns(QTableView* grid, RecordsetModel* model, const GridColumn (&columns)[N]) {
    // The last column is the threshold: the only one left unlocked, coloured and restricted to
    // whole numbers. For the five HDD columns it is column 4.
    const int alert = static_cast<int>(N) - 1;
    for (int column = 0; column < static_cast<int>(N); ++column) {
        model->setCaption(column, QString::fromLatin1(columns[column].caption));
        // The caption is set before fitColumn, so the header's size hint measures the new caption.
        SEV_TOOLS::fitColumn(grid, column, columns[column].twips);
        model->setLocked(column, column != alert);
    }
    model->setColours(alert, kAlertText, kAlertBack);
    model->setWholeNumbers(alert);
    // allowEdit comes after the locks, so of all the columns only the threshold opens to a double
    // click or typing.
    SEV_TOOLS::allowEdit(grid);
    // The grid width is fixed only after every column has been fitted.
    SEV_TOOLS::fitGridWidth(grid);
}

}  // namespace

frm_CONFIG::frm_CONFIG(QWidget* parent) : QWidget(parent) {
    setWindowTitle(QStringLiteral(" Configuration"));
    setWindowFlag(Qt::WindowMaximizeButtonHint, false);
    // The selectors cover the window itself and its direct QLabel children. Labels inside the tab
    // pages are children of their pages and keep their default colours.
    setStyleSheet(
        QStringLiteral("frm_CONFIG { background-color: rgb(64, 64, 64); }"
                       "frm_CONFIG > QLabel { color: white; }"));
    auto* layout = new QVBoxLayout(this);
    auto* title = new QHBoxLayout;
    auto* label3 = new QLabel(QStringLiteral("Configuration"));
    label3->setStyleSheet(QStringLiteral("font-size: 14pt; font-weight: bold"));
    Label8 = new QLabel;
    title->addWidget(label3);
    title->addStretch();
    title->addWidget(Label8);
    layout->addLayout(title);

    SSActiveTabs1 = new QTabWidget;
    // All eight tabs in one row, each caption whole: the window is at least as wide as they are.
    SSActiveTabs1->setUsesScrollButtons(false);
    SSActiveTabs1->tabBar()->setElideMode(Qt::ElideNone);
    layout->addWidget(SSActiveTabs1, 1);
    // buildPages must run before the connects, because chk_BACKUP and cmd_BACKUP_TEST only exist
    // after it.
    buildPages();

    auto* buttons = new QHBoxLayout;
    cmd_INSERT = new QPushButton(QStringLiteral("Save"));
    cmd_EXIT = new QPushButton(QStringLiteral("Exit"));
    buttons->addStretch();
    buttons->addWidget(cmd_INSERT);
    buttons->addWidget(cmd_EXIT);
    layout->addLayout(buttons);

    connect(cmd_INSERT, &QPushButton::clicked, this, &frm_CONFIG::cmd_INSERT_Click);
    connect(cmd_EXIT, &QPushButton::clicked, this, &frm_CONFIG::cmd_EXIT_Click);
    connect(chk_BACKUP, &QCheckBox::clicked, this, &frm_CONFIG::chk_BACKUP_Click);
    connect(cmd_BACKUP_TEST, &QPushButton::clicked, this, &frm_CONFIG::cmd_BACKUP_TEST_Click);
}

// Destruction also releases the marker; ownClaim_ keeps a second release from reaching
// uncheck_active.
frm_CONFIG::~frm_CONFIG() { releaseClaim(); }

frm_CONFIG* frm_CONFIG::showWindow() { return showSingleWindow(instance_); }

void frm_CONFIG::buildPages() {
    std::map<QString, QFormLayout*> pages;
    for (const QString& tab : cf::tabs()) {
        auto* page = new QWidget;
        if (tab == QLatin1String("SpaceAlert")) {
            auto* grids = new QHBoxLayout(page);
            // One loop makes both grids and their models through pointers to the members. Each
            // model is parented to the window, and each grid is bound at once so Grid_Prepare2
            // later finds its model attached.
            for (auto [label, grid, model] :
                 {std::tuple{"HDDs ", &DG_HDD, &hddRows},
                  std::tuple{"Tablespace on Primary", &DG_TS, &tsRows}}) {
                auto* column = new QVBoxLayout;
                auto* caption = new QLabel(QString::fromLatin1(label));
                caption->setStyleSheet(
                    QStringLiteral("font-weight: bold; text-decoration: "
                                   "underline"));
                *grid = new QTableView;
                *model = new RecordsetModel(this);
                (*grid)->setAlternatingRowColors(true);
                (*grid)->setModel(*model);
                column->addWidget(caption);
                column->addWidget(*grid);
                grids->addLayout(column);
            }
            // Edit failures in each grid are logged under that grid's own procedure name.
            hddRows->setProcedure(QStringLiteral("frm_CONFIG.DG_HDD()"));
            tsRows->setProcedure(QStringLiteral("frm_CONFIG.DG_TS()"));
        } else {
            // Every other tab gets a form layout, looked up by tab name when the fields are
            // placed.
            pages[tab] = new QFormLayout(page);
        }
        SSActiveTabs1->addTab(page, tab);
    }

    // The backup page: the folder, then the box that shows the network frame.
    QFormLayout* backup = pages[QStringLiteral("Backup")];
    chk_BACKUP = new QCheckBox(QStringLiteral("Is on network with different user and/or password"));
    frm_BACKUP = new QGroupBox(QStringLiteral("Network"));
    auto* network = new QFormLayout(frm_BACKUP);
    cmd_BACKUP_TEST = new QPushButton(QStringLiteral("Test"));
    // The Network box stays hidden until chk_BACKUP is checked.
    frm_BACKUP->setVisible(false);

    for (const cf::Field& field : cf::fields()) {
        QWidget* widget = makeControl(field);
        auto* caption = new QLabel(QString::fromLatin1(field.caption));
        const QString key = QString::fromLatin1(field.key);
        // Backup-tab fields other than BACKUP_FOLDER go into the Network box, while BACKUP_FOLDER
        // goes on the page itself.
        if (QString::fromLatin1(field.tab) == QLatin1String("Backup") &&
            key != QLatin1String("BACKUP_FOLDER")) {
            network->addRow(caption, widget);
        } else {
            pages[QString::fromLatin1(field.tab)]->addRow(caption, widget);
        }
        // The checkbox follows BACKUP_FOLDER's row, so it sits between the folder and the Network
        // box, which is added last.
        if (key == QLatin1String("BACKUP_FOLDER")) backup->addRow(chk_BACKUP);
    }
    network->addRow(cmd_BACKUP_TEST);
    backup->addRow(frm_BACKUP);
}

QWidget* frm_CONFIG::makeControl(const cf::Field& field) {
    const QString key = QString::fromLatin1(field.key);
    QWidget* widget = nullptr;
    QWidget* focus = nullptr;
    switch (field.kind) {
        case cf::Kind::List:
        case cf::Kind::DriveLetter: {
            auto* list = new QComboBox;
            list->setEditable(false);
            // The drive-letter list is also kept as cmb_BACKUP_LW, which chk_BACKUP_Click refills.
            if (field.kind == cf::Kind::DriveLetter) cmb_BACKUP_LW = list;
            widget = focus = list;
            break;
        }
        case cf::Kind::File:
        case cf::Kind::Folder: {
            auto* row = new QWidget;
            auto* box = new QHBoxLayout(row);
            box->setContentsMargins(0, 0, 0, 0);
            auto* edit = new QLineEdit;
            auto* browse = new QPushButton(QStringLiteral("..."));
            browse->setFixedWidth(30);
            const bool folder = field.kind == cf::Kind::Folder;
            // The edit is the connection's context, so the connection ends with the edit. The
            // dialog starts at the edit's text, and an empty result, as from a cancelled dialog,
            // leaves the text unchanged.
            connect(browse, &QPushButton::clicked, edit, [edit, folder, this] {
                const QString chosen =
                    folder ? QFileDialog::getExistingDirectory(this, QString(), edit->text())
                           : QFileDialog::getOpenFileName(this, QString(), edit->text());
                if (!chosen.isEmpty()) edit->setText(chosen);
            });
            box->addWidget(edit, 1);
            box->addWidget(browse);
            // For file and folder fields the line edit, not its row, is registered and named, so
            // fieldText and setFieldText work on its text.
            controls_[key] = edit;
            edit->setObjectName(QString::fromLatin1(field.control));
            edit->setToolTip(QString::fromLatin1(field.toolTip));
            return row;
        }
        default: {
            auto* edit = new QLineEdit;
            // Both password kinds hide what is typed; only Kind::Password is protected by CRYPT on
            // save.
            if (field.kind == cf::Kind::Password || field.kind == cf::Kind::PlainPassword)
                edit->setEchoMode(QLineEdit::Password);
            // 15 characters hold a full dotted IPv4 address such as 255.255.255.255.
            if (field.kind == cf::Kind::Address) edit->setMaxLength(15);
            widget = focus = edit;
            break;
        }
    }
    focus->setObjectName(QString::fromLatin1(field.control));
    focus->setToolTip(QString::fromLatin1(field.toolTip));
    controls_[key] = focus;
    return widget;
}

QWidget* frm_CONFIG::control(const QString& key) const {
    const auto found = controls_.find(key);
    // An unknown key gives nullptr; fieldText then returns an empty text and setFieldText does
    // nothing.
    return found == controls_.end() ? nullptr : found->second;
}

QString frm_CONFIG::fieldText(const QString& key) const {
    QWidget* widget = control(key);
    if (auto* edit = qobject_cast<QLineEdit*>(widget)) return edit->text();
    // A list gives its shown text, which is empty at index -1.
    if (auto* list = qobject_cast<QComboBox*>(widget)) return list->currentText();
    return QString();
}

void frm_CONFIG::setFieldText(const QString& key, const QString& text) {
    QWidget* widget = control(key);
    if (auto* edit = qobject_cast<QLineEdit*>(widget)) edit->setText(text);
    if (auto* list = qobject_cast<QComboBox*>(widget)) showInList(list, text);
}

void frm_CONFIG::fillList(QComboBox* list, const QStringList& entries) {
    list->clear();
    list->addItems(entries);
    // Index -1 shows nothing chosen until ReadConfig sets a value.
    list->setCurrentIndex(-1);
}

void frm_CONFIG::Form_Load() {
    trapStep(kLoadName, [this] {
        Label8->setText("Duplanexis v" + QString::number(ProgramVersion::kMajor) + "." +
                        QString::number(ProgramVersion::kMinor));
        place();
    });
    modLOG::LOG_DETAIL(QStringLiteral("form_config -> enter"));
    trapStep(kLoadName, [this] {
        // These lists are filled before ReadConfig, so a stored value selects its existing entry
        // instead of being added as a new one.
        for (const char* key :
             {"ROLE", "SMTP_ENABLED", "TEMP_MIRROR", "ROLE_SWITCH", "PRE_ERROR_DETECT"})
            fillList(qobject_cast<QComboBox*>(control(QString::fromLatin1(key))),
                     cf::listEntries(QString::fromLatin1(key)));
    });
    ReadConfig();
    // The space tables are refreshed before prepareGrids reads them, so the grids show current
    // figures.
    SpaceAlert::HDDSpace(ot::kMachineLocal);
    SpaceAlert::HDDSpace(ot::kMachineRemote);
    SpaceAlert::TSSpace();
    // The window opens also when another job holds the marker; it then claims nothing.
    ownClaim_ = !modTOOLS::check_active(kJob);
    prepareGrids();
    // The grids now hold their rows and need their width: placed again for it.
    trapStep(kLoadName, [this] { place(); });
}

// The designed size, or what the tabs, captions and grid columns need where that is more; the
// top edge at the screen's, the right edge at the screen's right edge.
void frm_CONFIG::place() {
    // minimumSizeHint covers the tabs, captions and fitted grids, which is why place() runs again
    // after prepareGrids.
    const QSize needed = minimumSizeHint();
    resize(std::max(SEV_TOOLS::pixels(kWidthTwips), needed.width()),
           std::max(SEV_TOOLS::pixels(kHeightTwips), needed.height()));
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect area = screen->availableGeometry();
    move(area.right() + 1 - width(), area.top());
}

void frm_CONFIG::ReadConfig() {
    modACC::ACC_CheckConfig();
    g::SqlText = QStringLiteral("select * from CONFIG");
    const auto rows = modACC::ACC_RS_FILL(g::SqlText);
    for (int row = 0; row < rows->recordCount(); ++row) {
        trapStep(kReadName, [&] {
            rows->moveTo(row);
            const QString key = rows->text(QStringLiteral("VAR"));
            const cf::Field* field = cf::fieldOf(key);
            // CONFIG rows whose VAR names no known field are skipped, and each row is trapped on
            // its own.
            if (!field) return;
            const QString value = rows->text(QStringLiteral("VAL"));
            setFieldText(key, value);
            // loadedKeys_ marks keys that had a stored row, so validate checks them even when
            // their text is now empty.
            loadedKeys_.insert(key);
            // The stored text is remembered so that, when unchanged at save, it is written back as
            // it is instead of being passed through CRYPT again.
            if (field->kind == cf::Kind::Password) loadedPasswords_[key] = value;
            // A stored drive letter turns the network option on and shows its frame. The letter
            // was added to the still-empty list by setFieldText, and chk_BACKUP_Click keeps it
            // shown after the refill.
            if (field->kind == cf::Kind::DriveLetter && !fieldText(key).isEmpty()) {
                chk_BACKUP->setChecked(true);
                chk_BACKUP_Click();
            }
        });
    }
}

void frm_CONFIG::chk_BACKUP_Click() {
    if (!chk_BACKUP->isChecked()) {
        frm_BACKUP->setVisible(false);
        return;
    }
    // The refilled list keeps showing the letter it showed.
    const QString shown = cmb_BACKUP_LW->currentText();
    const bool hadText = cmb_BACKUP_LW->currentIndex() >= 0;
    fillList(cmb_BACKUP_LW, cf::driveLetters());
    // With nothing shown before, the refilled list stays at index -1.
    if (hadText) showInList(cmb_BACKUP_LW, shown);
    frm_BACKUP->setVisible(true);
}

void frm_CONFIG::cmd_BACKUP_TEST_Click() {
    trapStep(kTestName, [this] {
        const QString letter = fieldText(QStringLiteral("BACKUP_LW"));
        // Any mapping on the letter is dropped first, so the test maps afresh with the share, user
        // and password as typed.
        modNETZLAUFWERK::UnmapNetworkDrive2(letter, true, false);
        const bool mapped =
            modNETZLAUFWERK::MapNetworkDrive2(fieldText(QStringLiteral("BACKUP_UNC")), letter,
                                              fieldText(QStringLiteral("BACKUP_USER")),
                                              fieldText(QStringLiteral("BACKUP_PASS")), false);
        // The outcome is only reported; the test saves nothing.
        if (mapped)
            platform::operatorPrompt().inform(QStringLiteral("Map networkshare succesfull!"),
                                              QStringLiteral("Duplanexis"),
                                              platform::OperatorPrompt::Icon::None);
        else
            platform::operatorPrompt().inform(
                QStringLiteral("Map networkshare failed!\nTry again!"),
                QStringLiteral("Duplanexis Error"), platform::OperatorPrompt::Icon::None);
    });
}

void frm_CONFIG::prepareGrids() {
    trapStep(kLoadName, [this] {
        // Grid_Prepare2 locks every column, and setColumns then unlocks the threshold, so this
        // order matters.
        SEV_TOOLS::Grid_Prepare2(DG_HDD, hddRows, modACC::ACC_RS_FILL(ot::kHddAll));
        setColumns(DG_HDD, hddRows, kHddColumns);
        SEV_TOOLS::Grid_Prepare2(DG_TS, tsRows, modACC::ACC_RS_FILL(ot::kTsAll));
        setColumns(DG_TS, tsRows, kTsColumns);
    });
}

// Every field that later reaches a command or a number must hold a fitting value, and a typed
// password must have a protected form; the first one that does not is named to the operator
// and nothing is written.
bool frm_CONFIG::validate() {
    for (const cf::Field& field : cf::fields()) {
        const QString key = QString::fromLatin1(field.key);
        const QString text = fieldText(key);
        // A field without a stored row and with empty text is skipped, so blank optional fields
        // pass.
        if (!loadedKeys_.count(key) && text.isEmpty()) continue;
        std::optional<QString> why = cf::refusal(field, text);
        const auto loaded = loadedPasswords_.find(key);
        // Only a newly typed, non-empty Kind::Password value is test-protected; an unchanged
        // loaded text is already in stored form. An empty CRYPT result refuses the save.
        if (!why && field.kind == cf::Kind::Password &&
            (loaded == loadedPasswords_.end() || loaded->second != text) && !text.isEmpty() &&
            modCRYPT::CRYPT(text).isEmpty())
            why = QStringLiteral("holds a character that cannot be stored");
        if (!why) continue;
        // The failing field's tab is brought forward and its control focused before the message
        // appears.
        SSActiveTabs1->setCurrentIndex(cf::tabs().indexOf(QString::fromLatin1(field.tab)));
        if (QWidget* widget = control(key)) widget->setFocus();
        platform::operatorPrompt().inform(
            "Not saved: the field \"" + QString::fromLatin1(field.caption).trimmed() + "\" (" +
                field.tab + ") " + *why + ".",
            QStringLiteral("Duplanexis"), platform::OperatorPrompt::Icon::Critical);
        return false;
    }
    return true;
}

void frm_CONFIG::writeSettings() {
    for (const QString& key : cf::saveOrder()) {
        trapStep(kSaveName, [&] {
            // CONFIGURED is written as 'true' whatever the form holds.
            if (key == QLatin1String("CONFIGURED")) {
                modACC::ACC_Do(
                    QStringLiteral("update config set VAL = 'true' where VAR = 'CONFIGURED'"));
                return;
            }
            QString value = fieldText(key);
            const cf::Field* field = cf::fieldOf(key);
            // An empty drive letter is not written, so a stored letter stays as it was.
            if (field->kind == cf::Kind::DriveLetter && value.isEmpty()) return;
            if (field->kind == cf::Kind::Password) {
                const auto loaded = loadedPasswords_.find(key);
                const bool typed = loaded == loadedPasswords_.end() || loaded->second != value;
                // This follows the same rule as validate, so the value that was checked is the one
                // protected. An emptied password is written empty.
                if (typed && !value.isEmpty()) value = modCRYPT::CRYPT(value);
            }
            // Each key is written in its own trapped step, so one failing write does not stop the
            // later keys.
            modACC::ACC_Do(kSaveStatement, {value, key});
        });
    }
}

void frm_CONFIG::cmd_INSERT_Click() {
    if (!validate()) return;
    writeSettings();
    // The engine rereads its configuration only after every write, and the window leaves even when
    // some writes were trapped.
    trapStep(kSaveName, [] { engineActions().ACC_READ_CONFIG(); });
    leave();
}

void frm_CONFIG::cmd_EXIT_Click() { leave(); }

void frm_CONFIG::leave() {
    // closing_ is set before close(), so the closeEvent that close() triggers skips the second log
    // line.
    if (closing_) return;
    closing_ = true;
    modLOG::LOG_DETAIL(QStringLiteral("form_config -> exit"));
    releaseClaim();
    close();
}

void frm_CONFIG::releaseClaim() {
    // Only a claim taken in Form_Load is released, and at most once.
    if (!ownClaim_) return;
    ownClaim_ = false;
    // Another job may hold the marker by now only if the window's claim was cleared meanwhile
    // (a double click on the marker); its claim stays.
    if (mainState().lbl_PROCESS.caption() == kJob) modTOOLS::uncheck_active(kJob);
}

void frm_CONFIG::closeEvent(QCloseEvent* event) {
    if (!closing_) {
        closing_ = true;
        modLOG::LOG_DETAIL(QStringLiteral("form_config -> exit"));
    }
    releaseClaim();
    // The close is always accepted; nothing asks about unsaved entries.
    event->accept();
}
