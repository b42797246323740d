/*
 * Lists the configuration databases of the CONFIG folder in a combo with nothing picked, so both
 * buttons stay disabled until the operator chooses. Each button goes through choose, which sets
 * g::ConfigFile and then either hands over to the service callback or takes the file's lock. When
 * choose returns true, Select shows the main window, and Config loads it and then opens the
 * configuration window. After a chosen file, the chooser closes on every path except a refused
 * lock.
 */
#include "operator_windows/frm_SELECT_CONFIG.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "operator_windows/SEV_TOOLS.h"
#include "operator_windows/frm_CONFIG.h"
#include "platform/OperatorPrompt.h"
#include "platform/ProgramFolder.h"
#include "shared_state/Globals.h"
#include "startup_config/ErrorLine.h"
#include "startup_config/modACC.h"

namespace {

// Procedure names that tag each trapStep with the handler it runs in.
const QString kLoadName = QStringLiteral("frm_SELECT_CONFIG.Form_Load()");
const QString kSelectName = QStringLiteral("frm_SELECT_CONFIG.cmd_SELECT_Click()");
const QString kConfigName = QStringLiteral("frm_SELECT_CONFIG.cmd_CONFIG_Click()");

}  // namespace

// main_ keeps the callbacks for later. The constructor calls Form_Load itself, so the list is
// filled once the window exists.
frm_SELECT_CONFIG::frm_SELECT_CONFIG(MainWindow main, QWidget* parent)
    : QWidget(parent), main_(std::move(main)) {
    setWindowTitle(QStringLiteral("Duplanexis select ConfigFile"));
    setStyleSheet(
        QStringLiteral("frm_SELECT_CONFIG { background-color: rgb(64, 64, 64); }"
                       "QLabel { color: white; }"));
    auto* layout = new QVBoxLayout(this);
    Label1 = new QLabel;
    Label2 = new QLabel;
    layout->addWidget(Label1);
    layout->addWidget(Label2);
    auto* row = new QHBoxLayout;
    auto* form = new QFormLayout;
    txt_FILE = new QComboBox;
    txt_FILE->setEditable(false);
    txt_FILE->setMinimumContentsLength(24);
    form->addRow(new QLabel(QStringLiteral(" ConfigFile")), txt_FILE);
    row->addLayout(form, 1);
    cmd_SELECT = new QPushButton(QStringLiteral("Select"));
    cmd_CONFIG = new QPushButton(QStringLiteral("Config"));
    cmd_SELECT->setEnabled(false);
    cmd_CONFIG->setEnabled(false);
    row->addWidget(cmd_SELECT);
    row->addWidget(cmd_CONFIG);
    layout->addLayout(row);

    // A change of index drives the buttons' enabling. Form_Load blocks this signal while it fills
    // the list.
    connect(txt_FILE, &QComboBox::currentIndexChanged, this, &frm_SELECT_CONFIG::txt_FILE_Change);
    connect(cmd_SELECT, &QPushButton::clicked, this, &frm_SELECT_CONFIG::cmd_SELECT_Click);
    connect(cmd_CONFIG, &QPushButton::clicked, this, &frm_SELECT_CONFIG::cmd_CONFIG_Click);
    Form_Load();
}

void frm_SELECT_CONFIG::Form_Load() {
    Label1->setText(QStringLiteral("Have found one or more ConfigFiles!"));
    Label2->setText(QStringLiteral("You could also create a shortcut!"));
    trapStep(kLoadName, [this] {
        // The same files the program's start counts: regular files (or links to one) ending in
        // ".mdb", by name.
        const QDir config(platform::subFolder("CONFIG"));
        // Without the blocker, the first addItem on the empty combo would make item 0 current and
        // enable both buttons through txt_FILE_Change. setCurrentIndex(-1) then leaves nothing
        // chosen.
        const QSignalBlocker quiet(txt_FILE);
        txt_FILE->clear();
        for (const QFileInfo& entry : config.entryInfoList(QDir::Files, QDir::Name))
            if (entry.fileName().endsWith(QStringLiteral(".mdb"), Qt::CaseInsensitive) &&
                entry.isFile())
                txt_FILE->addItem(entry.fileName());
        txt_FILE->setCurrentIndex(-1);
    });
    trapStep(kLoadName, [this] {
        // 5415 by 1230 twips, centred on the primary screen's free area. With no primary screen
        // the window keeps its default place.
        resize(SEV_TOOLS::pixels(5415), SEV_TOOLS::pixels(1230));
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            const QRect area = screen->availableGeometry();
            move(area.center() - rect().center());
        }
    });
}

void frm_SELECT_CONFIG::txt_FILE_Change() {
    // Index -1 means no choice and changes nothing. Once enabled, the buttons are never disabled
    // here again.
    if (txt_FILE->currentIndex() < 0) return;
    cmd_SELECT->setEnabled(true);
    cmd_CONFIG->setEnabled(true);
}

bool frm_SELECT_CONFIG::choose(const QString& procedure) {
    // Set first because both the service callback and lockActiveConfiguration take no file
    // argument and work on the active configuration.
    g::ConfigFile = txt_FILE->currentText();
    if (main_.changeService) {
        // The service's registration reads the settings alone and applies nothing: it takes no
        // lock, so a running instance of the file does not stop it.
        trapStep(procedure, [this] { main_.changeService(); });
        // Closing and returning false keeps both callers from showing or loading the main window.
        close();
        return false;
    }
    // 0 means the lock is held. kExitConfigurationInUse selects the in-use message and any other
    // value the detail-log message. The name is then cleared and the chooser stays open for
    // another pick.
    const int refused = modACC::lockActiveConfiguration();
    if (refused == 0) return true;
    platform::operatorPrompt().inform(
        g::ConfigFile + (refused == modACC::kExitConfigurationInUse
                             ? " is already in use by another process."
                             : " cannot be run: see the detail log."),
        QStringLiteral("Duplanexis"), platform::OperatorPrompt::Icon::Critical);
    g::ConfigFile.clear();
    return false;
}

void frm_SELECT_CONFIG::cmd_SELECT_Click() {
    if (!choose(kSelectName)) return;
    // Shown only after choose succeeds, so the main window runs with a configuration this process
    // holds.
    trapStep(kSelectName, [this] { main_.show(); });
    close();
}

void frm_SELECT_CONFIG::cmd_CONFIG_Click() {
    if (!choose(kConfigName)) return;
    // The main window loads first: the settings it loads name the hosts whose disks the
    // configuration window measures, and it holds the busy marker the window claims.
    trapStep(kConfigName, [this] { main_.load(); });
    trapStep(kConfigName, [] { frm_CONFIG::showWindow(); });
    close();
}
