#include "role_tool/frm_MAIN.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>

#include "platform/Clock.h"
#include "platform/OperatorPrompt.h"
#include "platform/ProgramFolder.h"
#include "role_tool/modACC.h"
#include "startup_config/ErrorLine.h"
#include "startup_config/SteppedDownRow.h"

namespace flipwell {
namespace {

const QString kMirror = QStringLiteral("MIRROR");
const QString kPrimary = QStringLiteral("PRIMARY");

bool isConfigDatabaseName(const QString& name) {
    return name.endsWith(QStringLiteral(".mdb"), Qt::CaseInsensitive);
}

// The window was laid out in twips; at the usual 96 dpi a pixel is 15 twips.
QRect twips(int left, int top, int width, int height) {
    return QRect(left / 15, top / 15, width / 15, height / 15);
}

}  // namespace

QString configDatabasePath(const QString& fileName) {
    if (fileName.isEmpty() || fileName.contains('/') || fileName == "." || fileName == "..")
        return QString();
    if (!isConfigDatabaseName(fileName)) return QString();
    const QString path = platform::subFolder(QStringLiteral("CONFIG")) + fileName;
    const QFileInfo info(path);
    if (!info.isFile() || info.isSymLink()) return QString();
    return path;
}

frm_MAIN::frm_MAIN(QWidget* parent)
    : QWidget(parent),
      Label1(new QLabel(QStringLiteral("Select config file"), this)),
      cmb_FILE(new QComboBox(this)),
      cmdChange(new QPushButton(QStringLiteral("Flipwell"), this)) {
    setWindowTitle(QStringLiteral(" Duplanexis Flipwell"));
    placeControls();

    // Only what the operator types runs a flip; choosing from the list waits for the button.
    connect(cmb_FILE->lineEdit(), &QLineEdit::textEdited, this, &frm_MAIN::cmb_FILE_Change);
    connect(cmdChange, &QPushButton::clicked, this, &frm_MAIN::cmdChange_Click);
    Form_Load();
}

void frm_MAIN::placeControls() {
    Label1->setObjectName(QStringLiteral("Label1"));
    cmb_FILE->setObjectName(QStringLiteral("cmb_FILE"));
    cmdChange->setObjectName(QStringLiteral("cmdChange"));

    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);
    setAutoFillBackground(true);

    QFont labelFont(QStringLiteral("Arial"));
    labelFont.setPointSizeF(8.25);
    Label1->setFont(labelFont);
    Label1->setGeometry(twips(180, 180, 1635, 255));

    cmb_FILE->setEditable(true);
    // Typed text is a file name to look up, not an entry to add or to complete: a completion
    // would put a name into the box that the operator has not typed.
    cmb_FILE->setInsertPolicy(QComboBox::NoInsert);
    cmb_FILE->setCompleter(nullptr);
    cmb_FILE->setGeometry(twips(1440, 120, 2955, 315));
    cmdChange->setGeometry(twips(4500, 120, 1455, 315));

    setFixedSize(twips(0, 0, 6090, 555).size());
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

void frm_MAIN::Form_Load() {
    const QDir config(platform::subFolder(QStringLiteral("CONFIG")));
    // In the order the folder lists them, as the operator would see them there.
    for (const QString& name : config.entryList(QDir::Files | QDir::NoSymLinks, QDir::Unsorted))
        if (isConfigDatabaseName(name)) cmb_FILE->addItem(name);
    cmb_FILE->setCurrentIndex(-1);
}

void frm_MAIN::cmb_FILE_Change(const QString& text) {
    // Every keystroke changes the text; only a complete name of an existing database is worth a
    // question. Partial names are passed over without a word.
    if (configDatabasePath(text).isEmpty()) return;
    Flip(text);
}

void frm_MAIN::cmdChange_Click() { Flip(cmb_FILE->currentText()); }

void frm_MAIN::Flip(const QString& fileName) {
    const QString path = configDatabasePath(fileName);
    if (path.isEmpty()) {
        const QString folder = QDir::cleanPath(platform::subFolder(QStringLiteral("CONFIG")));
        tell(fileName.isEmpty()
                 ? "Select a configuration file of " + folder + " first."
                 : "\"" + fileName + "\" is not a configuration file in " + folder + ".");
        return;
    }
    try {
        modACC::ACC_Connect(path);
    } catch (const DxError& e) {
        tell(fileName + " cannot be opened:\n\n" + e.text() + "\n\nNothing was changed.");
        return;
    }
    const auto role =
        modACC::ACC_RS_FILL(QStringLiteral("select VAL as WERT from CONFIG where VAR = 'ROLE'"));
    if (role->eof()) {
        tell("The ROLE of " + fileName + " cannot be read.\n\nNothing was changed.");
        return;
    }

    // Only an exact "MIRROR" counts as the mirror; any other text is taken for the primary.
    const bool isMirror = role->text(QStringLiteral("WERT")) == kMirror;
    const QString momentary = isMirror ? kMirror : kPrimary;
    const QString next = isMirror ? kPrimary : kMirror;
    if (!platform::operatorPrompt().ask(
            "Momentary role is " + momentary + ".\n\nChange to " + next + " ?", kTitle,
            platform::OperatorPrompt::Icon::Question, false))
        return;

    // The rows in one transaction: a host must never end up with its new role while automatic
    // switching is still on, nor with switching turned off for a role it does not have. A role
    // set by hand also ends any takeover the main program had under way (the row TAKEOVER, where
    // it has one): its next start must not finish it over the operator's choice.
    QList<modACC::Statement> statements = {
        {QStringLiteral("update CONFIG set VAL = ? where VAR = 'ROLE'"), {next}},
        {QStringLiteral("update CONFIG set VAL = 'false' where VAR = 'ROLE_SWITCH'"), {}},
        {QStringLiteral("update CONFIG set VAL = '' where VAR = 'TAKEOVER'"), {}},
    };
    if (next == kMirror) statements << stepDownRows();
    const bool changed = modACC::ACC_Do(statements);
    if (!changed) {
        tell("ROLE is not changed; it is still " + momentary + ".");
        return;
    }
    platform::operatorPrompt().inform("ROLE is set to " + next + " !", kTitle,
                                      platform::OperatorPrompt::Icon::Information);
    close();
}

// A primary set to MIRROR by hand steps down as one ordered to by its partner does: its database
// stays an old primary's, whose archive folders take no copies and which is never started or
// mounted for a failover, until a standby created on this host answers (the main program then
// clears the row). The row STEPPED_DOWN holds the time and the partner (REMOTE_IP) as the main
// program's step-down writes them; a database without the row gets it. A flip to PRIMARY leaves
// the row as it is: the database is the same old primary's, and a later flip to MIRROR or a
// step-down writes the row anew.
QList<modACC::Statement> frm_MAIN::stepDownRows() const {
    const auto partner = modACC::ACC_RS_FILL(
        QStringLiteral("select VAL as WERT from CONFIG where VAR = 'REMOTE_IP'"));
    const QString value = ::modACC::steppedDownValue(
        platform::clock().now(),
        partner->eof() ? QString() : partner->text(QStringLiteral("WERT")));
    const QString& key = ::modACC::kSteppedDownKey;
    return {
        {QStringLiteral("insert into CONFIG (VAR, VAL) select ?, '' where not exists (select 1 "
                        "from CONFIG where VAR = ?)"),
         {key, key}},
        {QStringLiteral("update CONFIG set VAL = ? where VAR = ?"), {value, key}},
    };
}

void frm_MAIN::tell(const QString& text) const {
    platform::operatorPrompt().inform(text, kTitle, platform::OperatorPrompt::Icon::Warning);
}

}  // namespace flipwell
