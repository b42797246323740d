/*
 * Runs a point-in-time recovery of the standby database from a window where day, month, year, hour
 * and minute are picked or typed in editable lists. A click checks the time, asks the operator to
 * confirm and claims the busy marker, then hides the window and runs recover(). recover() drives
 * the main window's timers, button and time label around two sqlplus runs. The first run executes
 * the recovery script, and the second reads the newest datafile checkpoint time, which becomes the
 * time label. Each script holds the SYS logon, is readable only by its owner and is deleted when
 * its ScriptFile goes out of scope.
 */
#include "operator_windows/frm_RECOVER_TO.h"

#include "operator_windows/SingleWindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "controller/EngineActions.h"
#include "controller/MainController.h"
#include "platform/Clock.h"
#include "platform/EventPump.h"
#include "platform/OperatorPrompt.h"
#include "platform/Processes.h"
#include "platform/ProgramFolder.h"
#include "shared_state/Globals.h"
#include "shared_state/frm_MAIN_State.h"
#include "standby_engine/EngineValues.h"
#include "startup_config/ErrorLine.h"
#include "startup_config/execShell.h"
#include "startup_config/modFileCopy.h"
#include "startup_config/modTOOLS.h"
#include "statement_services/DB_FUNC.h"

namespace {

const QString kName = QStringLiteral("frm_RECOVER_TO.cmd_RECOVER_TO_Click()");
const QString kTitle = QStringLiteral("Duplanexis RecoverTo");
const QString kJob = QStringLiteral("recover to");
const QColor kTimeColour(0x40, 0x40, 0x40);
// The state query gets the statement runner's limit; the recovery may take as long as a
// whole-folder copy.
constexpr int kStateTimeoutMs = 60000;

// A script that holds the SYS password: owner-only while it exists, deleted however the run
// ends.
class ScriptFile {
  public:
    // The path comes from execShell::oneShotScriptPath with the suffix, for example
    // "-recover.sql".
    explicit ScriptFile(const QString& suffix) : path_(execShell::oneShotScriptPath(suffix)) {}
    // The script is deleted when the object leaves scope, including when a trapped step throws.
    ~ScriptFile() {
        if (QFile::exists(path_)) modFileCopy::TryKill(path_);
    }
    ScriptFile(const ScriptFile&) = delete;
    ScriptFile& operator=(const ScriptFile&) = delete;

    const QString& path() const { return path_; }
    void write(const QStringList& lines) const {
        // Removed first so that NewOnly can create the file afresh; if the file still exists after
        // that, the open fails and a DxError is thrown instead of writing into someone else's
        // file.
        QFile::remove(path_);
        QFile file(path_);
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            throw DxError(dxerr::kPathNotFound, "Path not found: " + path_);
        // Owner-only rights are set before any line, the connect line with the password among
        // them, is written.
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        for (const QString& line : lines) file.write(line.toUtf8() + '\n');
    }

  private:
    QString path_;
};

QString connectLine() {
    const ConfigValues& c = g::Config;
    // The password stands inside double quotes on one script line, so a quote or a line break
    // would end the logon early and is refused with a DxError.
    if (c.SYS_PASS.contains('"') || c.SYS_PASS.contains('\n') || c.SYS_PASS.contains('\r'))
        throw DxError(dxerr::kInvalidArgument,
                      QStringLiteral("The password holds a character a logon cannot carry."));
    return "connect " + c.SYS_USER + "/\"" + c.SYS_PASS + "\"@" + c.LOCAL_TNS + " as sysdba;";
}

// Runs sqlplus on `script` and returns its spool's text; empty when it could not run.
QString runSqlplus(const ScriptFile& script, const QString& spool, int timeoutMs) {
    // The old spool is removed so that a run that writes no spool returns empty and not the
    // previous run's text.
    QFile::remove(spool);
    platform::ProcessSpec spec;
    spec.program = DB_FUNC::sqlplusProgram();
    spec.arguments = {QStringLiteral("/nolog"), "@" + script.path()};
    spec.environment = {"ORACLE_HOME=" + g::Config.ORA_HOME, "ORACLE_SID=" + g::Config.LOCAL_SID};
    QString error;
    const qint64 pid = platform::processes().start(spec, &error);
    // A pid of 0 means the start failed, and the start error is raised as a DxError.
    if (pid == 0) throw DxError(dxerr::kFileNotFound, spec.program + ": " + error);
    execShell::waitForProcess(pid, kName, 0, timeoutMs);
    QFile file(spool);
    if (!file.open(QIODevice::ReadOnly)) return QString();
    // At most 1 << 20 bytes (1 MiB) of the spool are read.
    return QString::fromUtf8(file.read(1 << 20));
}

// Returns both ends inclusive: numbers(0, 23) gives the 24 entries "0" to "23", and first > last
// gives an empty list.
QStringList numbers(int first, int last) {
    QStringList list;
    for (int n = first; n <= last; ++n) list << QString::number(n);
    return list;
}

// The lists are editable, so typed text that is not an integer gives nullopt here and makes
// targetTime fail.
std::optional<int> numberOf(const QComboBox* list) {
    bool ok = false;
    const int value = list->currentText().trimmed().toInt(&ok);
    if (!ok) return std::nullopt;
    return value;
}

}  // namespace

namespace RecoverToScripts {

// The spool collects the output, and each query tags its rows with a literal marker such as
// '@OPEN_TIME' so the lines can be found in the spool by text.
QStringList recoverScript(const QString& target, const QString& spool) {
    return {QStringLiteral("set verify off"),
            "spool " + spool,
            connectLine(),
            QString(),
            QStringLiteral("alter database recover cancel;"),
            QString(),
            engine::standbyRecovery(target),
            QString(),
            QStringLiteral("alter database recover cancel;"),
            QString(),
            QString(),
            QStringLiteral("select '@DONE_STDBY_SEQ' VAR, SEQUENCE# SEQ from v$log_history where "
                           "STAMP = (select MAX(STAMP) from v$log_history);"),
            QString(),
            QStringLiteral("select '@OPEN_MODE' VAR, OPEN_MODE from v$database;"),
            QString(),
            QString(),
            QStringLiteral("select VAR, OPEN_TIME from (select '@OPEN_TIME' VAR, "
                           "to_char(CHECKPOINT_TIME, 'DD.MM.YYYY hh24:mi:ss') OPEN_TIME from "
                           "v$datafile order by CHECKPOINT_TIME desc) where ROWNUM = 1;"),
            QString(),
            QStringLiteral("select '@OPEN_MODE' VAR, OPEN_MODE from v$database;"),
            QString(),
            QStringLiteral("exit;")};
}

// Produces a single '@OPEN_TIME' row, which openTime extracts from the spool.
QStringList stateScript(const QString& spool) {
    return {QStringLiteral("set verify off"),
            "spool " + spool,
            connectLine(),
            QString(),
            QStringLiteral("select '@OPEN_TIME' VAR, to_char(CHECKPOINT_TIME, 'DD.MM.YYYY "
                           "hh24:mi:ss') from v$datafile where ROWNUM = 1;"),
            QString(),
            QStringLiteral("exit;")};
}

}  // namespace RecoverToScripts

frm_RECOVER_TO::frm_RECOVER_TO(QWidget* parent) : QWidget(parent) {
    setWindowTitle(QStringLiteral(" Duplanexis RecoverTo"));
    setWindowFlag(Qt::WindowMinimizeButtonHint, false);
    setWindowFlag(Qt::WindowMaximizeButtonHint, false);
    auto* layout = new QVBoxLayout(this);
    Label6 = new QLabel;
    Label6->setStyleSheet(QStringLiteral("font-family: Tahoma; font-size: 18pt"));
    auto* label7 = new QLabel(QStringLiteral("recover to time"));
    label7->setStyleSheet(QStringLiteral("font-family: Arial; font-size: 15.75pt"));
    layout->addWidget(Label6);
    layout->addWidget(label7);
    auto* grid = new QGridLayout;
    int column = 0;
    // Each pair holds a pointer to a member field, so the loop creates each list, stores it in its
    // field and puts its caption above it in the next column.
    for (auto [caption, list] :
         {std::pair{"Day", &cmb_DAY}, std::pair{"Month", &cmb_MONTH}, std::pair{"Year", &cmb_YEAR},
          std::pair{"Hour", &cmb_HOUR}, std::pair{"Minute", &cmb_MIN}}) {
        *list = new QComboBox;
        (*list)->setEditable(true);
        grid->addWidget(new QLabel(QString::fromLatin1(caption)), 0, column);
        grid->addWidget(*list, 1, column++);
    }
    layout->addLayout(grid);
    chk_RO = new QCheckBox(QStringLiteral("Open ReadOnly after recover"));
    chk_RO->setChecked(true);
    layout->addWidget(chk_RO);
    cmd_RECOVER_TO = new QPushButton(QStringLiteral("recover to"));
    layout->addWidget(cmd_RECOVER_TO);
    connect(cmd_RECOVER_TO, &QPushButton::clicked, this, &frm_RECOVER_TO::cmd_RECOVER_TO_Click);
}

frm_RECOVER_TO* frm_RECOVER_TO::showWindow() { return showSingleWindow(instance_); }

void frm_RECOVER_TO::Form_Load() {
    trapStep(QStringLiteral("frm_RECOVER_TO.Form_Load()"), [this] {
        Label6->setText("Duplanexis v" + QString::number(ProgramVersion::kMajor) + "." +
                        QString::number(ProgramVersion::kMinor));
        const QDateTime now = platform::clock().now();
        const std::pair<QComboBox*, std::pair<QStringList, int>> lists[] = {
            {cmb_DAY, {numbers(1, 31), now.date().day()}},
            {cmb_MONTH, {numbers(1, 12), now.date().month()}},
            {cmb_YEAR, {numbers(now.date().year(), now.date().year() + 1), now.date().year()}},
            {cmb_HOUR, {numbers(0, 23), now.time().hour()}},
            {cmb_MIN, {numbers(0, 59), now.time().minute()}}};
        for (const auto& [list, entries] : lists) {
            list->clear();
            list->addItems(entries.first);
            // Each list starts at the current day, month, year, hour and minute.
            list->setCurrentText(QString::number(entries.second));
        }
        // The window is sized to its contents before centring, so rect() is already final.
        adjustSize();
        if (const QScreen* screen = QGuiApplication::primaryScreen())
            move(screen->availableGeometry().center() - rect().center());
    });
}

std::optional<QString> frm_RECOVER_TO::targetTime() const {
    const auto year = numberOf(cmb_YEAR), month = numberOf(cmb_MONTH), day = numberOf(cmb_DAY),
               hour = numberOf(cmb_HOUR), minute = numberOf(cmb_MIN);
    if (!year || !month || !day || !hour || !minute) return std::nullopt;
    // Years are limited to four digits so that "yyyy" formats them unchanged.
    if (*year < 1000 || *year > 9999) return std::nullopt;
    const QDate date(*year, *month, *day);
    const QTime time(*hour, *minute, 0);
    // QDate rejects a day past the month's end, for example day 31 in month 2, and the result is
    // then nullopt.
    if (!date.isValid() || !time.isValid()) return std::nullopt;
    return QDateTime(date, time).toString(QStringLiteral("yyyy-MM-dd HH:mm:00"));
}

std::optional<QString> frm_RECOVER_TO::openTime(const QString& spool) {
    std::optional<QString> time;
    for (QString line : spool.split('\n')) {
        if (line.endsWith('\r')) line.chop(1);
        // mid(10) drops the ten characters of "@OPEN_TIME" and keeps the value after them; if
        // several lines match, the last one wins, and with no match the result is nullopt.
        if (line.contains(QLatin1String("@OPEN_TIME"))) time = line.mid(10).trimmed();
    }
    return time;
}

void frm_RECOVER_TO::cmd_RECOVER_TO_Click() {
    const std::optional<QString> target = targetTime();
    if (!target) {
        platform::operatorPrompt().inform(
            "No valid date and time: " + cmb_YEAR->currentText() + "-" + cmb_MONTH->currentText() +
                "-" + cmb_DAY->currentText() + " " + cmb_HOUR->currentText() + ":" +
                cmb_MIN->currentText(),
            kTitle, platform::OperatorPrompt::Icon::Critical);
        return;
    }
    if (!platform::operatorPrompt().ask("Recover to " + *target + " ?", kTitle, false)) return;
    // A true result ends the click here, before the window hides or anything runs.
    if (modTOOLS::check_active(kJob)) return;
    // The window is hidden during the long recovery and closed afterwards, whether recover
    // succeeded or not.
    hide();
    recover(*target);
    close();
}

// Steps 5 to 13: each stands alone, so a failure still releases the marker, restores the
// button and the timers and closes the window.
void frm_RECOVER_TO::recover(const QString& target) {
    frm_MAIN_State& main = mainState();
    trapStep(kName, [&] {
        // The log switch timer stays off during the recovery and is turned on again at the end.
        main.T_SWITCH_LOG_TIMER.setEnabled(false);
        main.cmd_mirror_recover.setBackColor(UiButton::kGreen);
        main.T_RECOVER.setEnabled(true);
        main.lbl_TIME.setForeColor(kTimeColour);
        // Events are pumped so that the button colour and the timers take effect before the
        // blocking sqlplus run.
        platform::pumpEvents();
    });
    trapStep(kName, [&] {
        const ScriptFile script(QStringLiteral("-recover.sql"));
        const QString spool = platform::programFolder() + "/sqlplus.log";
        script.write(RecoverToScripts::recoverScript(target, spool));
        runSqlplus(script, spool, execShell::kShellTimeoutMs);
    });
    // The marker is released outside any trapped step, so it is freed even if the recovery step
    // threw.
    modTOOLS::uncheck_active(kJob);
    trapStep(kName, [&] {
        main.cmd_mirror_recover.setBackColor(UiButton::kWhite);
        main.T_RECOVER.setEnabled(false);
        main.lbl_TIME.setForeColor(kTimeColour);
    });
    QString state;
    trapStep(kName, [&] {
        const ScriptFile script(QStringLiteral("-recoverstate.sql"));
        const QString spool = platform::programFolder() + "/sqlplus2.log";
        script.write(RecoverToScripts::stateScript(spool));
        // If this step fails, state stays empty, openTime then finds nothing and the time label
        // keeps its caption.
        state = runSqlplus(script, spool, kStateTimeoutMs);
    });
    trapStep(kName, [&] {
        if (const std::optional<QString> time = openTime(state)) {
            main.lbl_TIME.setCaption(*time);
            platform::pumpEvents();
        }
    });
    trapStep(kName, [] { engineActions().mirror_last_arc(QStringLiteral("NO")); });
    trapStep(kName, [this] {
        if (chk_RO->isChecked()) engineActions().mirror_to_read_only();
    });
    // Outside any trapped step, so the log switch timer is turned on again however the earlier
    // steps ended.
    main.T_SWITCH_LOG_TIMER.setEnabled(true);
}
