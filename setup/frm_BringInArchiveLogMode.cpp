#include "setup/frm_BringInArchiveLogMode.h"

#include <QFile>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QScreen>
#include <QVBoxLayout>

#include "controller/MainController.h"
#include "platform/OperatorPrompt.h"
#include "platform/ProgramFolder.h"
#include "setup/SetupServices.h"
#include "setup/frm_SETUP.h"
#include "shared_state/Globals.h"
#include "startup_config/ErrorLine.h"
#include "statement_services/DB_FUNC.h"

namespace {

const QString kTitle = QStringLiteral("Duplanexis");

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
    // A frameless window of its own: closing it ends the program when nothing else is open.
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    setStyleSheet(QStringLiteral(
        "frm_BringInArchiveLogMode { background-color: #dfe7f0; border: 1px solid #40608a; }"));
    Label1 = label(QString(), true);
    txt_logpath = new QLineEdit;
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
    layout->addWidget(
        label(QStringLiteral("By default, ORACLE is storing the archivelog files in "
                             "a folder like ../fast_recovery_area/>SID>/ARCHIVELOG")));
    layout->addWidget(label(
        QStringLiteral("If you want, you can define here an other folder. Else, leave empty")));
    layout->addWidget(txt_logpath);
    auto* format = new QHBoxLayout;
    format->addWidget(label(QStringLiteral("By default, we use archive_log_format:")));
    format->addWidget(label(QStringLiteral("arc%s_%R.%T"), true));
    format->addStretch();
    layout->addLayout(format);
    layout->addWidget(txt_SCRIPT);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cmd_RUN);
    buttons->addWidget(cmd_EXIT);
    layout->addLayout(buttons);
    resize(640, 480);
    // Borderless, so it cannot be moved: centred on the screen.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    connect(txt_logpath, &QLineEdit::textChanged, this, [this] { txt_logpath_Change(); });
    connect(cmd_RUN, &QPushButton::clicked, this, [this] { cmd_RUN_Click(); });
    connect(cmd_EXIT, &QPushButton::clicked, this, [this] { cmd_EXIT_Click(); });

    trapStep(name, [&] { wizard_->hide(); });
    Label1->setText("Duplanexis v" + QString::number(ProgramVersion::kMajor) + "." +
                    QString::number(ProgramVersion::kMinor));
    txt_SCRIPT->setPlainText(script(QString(), kMaskedPassword));
}

QString frm_BringInArchiveLogMode::scriptPath() {
    return platform::subFolder("FILES") + "ChangeToArchiveLof.sql";
}

QString frm_BringInArchiveLogMode::script(const QString& folder, const QString& password) const {
    // The alias the operator named on page 4; the password quoted as the statement runner
    // quotes it.
    const QString connect =
        "connect sys/\"" + password + "\"@" + wizard_->txt_LOCAL->text() + " as sysdba";
    QStringList lines = {connect};
    if (!folder.isEmpty()) {
        lines << QString()
              << QStringLiteral("alter system set log_archive_format = 'arc%s_%R.%T' scope=SPFILE;")
              << "alter system set log_archive_dest = '" + folder + "' scope=SPFILE;" << QString()
              << QStringLiteral("ALTER SYSTEM SET DB_RECOVERY_FILE_DEST = ''  scope=SPFILE;");
    }
    lines << QStringLiteral("shutdown immediate;");
    lines << QString() << QStringLiteral("startup mount;")
          << QStringLiteral("alter database archivelog;") << QString()
          << QStringLiteral("alter database open;") << QStringLiteral("create pfile from spfile;");
    return lines.join('\n') + '\n';
}

void frm_BringInArchiveLogMode::txt_logpath_Change() {
    txt_SCRIPT->setPlainText(script(txt_logpath->text(), kMaskedPassword));
}

void frm_BringInArchiveLogMode::backToWizard(bool probeAgain) {
    wizard_->show();
    if (probeAgain) wizard_->T_TAB6.setEnabled(true);
    close();
}

void frm_BringInArchiveLogMode::cmd_RUN_Click() {
    const QString path = scriptPath();
    QString failure;
    try {
        // The box shows the password masked; the file alone holds it, owner only, and goes
        // when the operator says the script is done.
        QString text = txt_SCRIPT->toPlainText();
        const QString masked = "sys/\"" + kMaskedPassword + "\"@";
        text.replace(masked, "sys/\"" + wizard_->txt_SYS_PASS->text() + "\"@");
        QFile::remove(path);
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
    if (!failure.isEmpty()) {
        logError(QStringLiteral("frm_BringInArchiveLogMode.cmd_RUN_Click()"), dxerr::kUnexpected,
                 failure);
        wizard_->show();
        platform::operatorPrompt().inform("The script could not be run: " + failure +
                                              "\nThe database is still in NOARCHIVELOG mode.",
                                          kTitle, platform::OperatorPrompt::Icon::Critical);
        backToWizard(false);
        return;
    }
    backToWizard(true);
}

void frm_BringInArchiveLogMode::cmd_EXIT_Click() { backToWizard(false); }
