// The forced log switch on the primary, behind the alert-log gate of modORAERROR.

#include <functional>
#include <memory>
#include <optional>

#include "platform/Clock.h"
#include "platform/EventPump.h"
#include "platform/OperatorPrompt.h"
#include "shared_state/Globals.h"
#include "shared_state/frm_MAIN_State.h"
#include "standby_engine/EngineValues.h"
#include "standby_engine/modORAERROR.h"
#include "standby_engine/primary.h"
#include "startup_config/ErrorLine.h"
#include "startup_config/SettingValue.h"
#include "startup_config/TextNumber.h"
#include "startup_config/modACC.h"
#include "startup_config/modLOG.h"
#include "startup_config/modTOOLS.h"
#include "statement_services/DB_FUNC.h"
#include "statement_services/modSMTP.h"

namespace primary {
namespace {

const QString kSwitchLogName = QStringLiteral("primary.primary_switch_log()");

const QString kJobLogSwitch = QStringLiteral("log switch");
const QString kJobSwitchLog = QStringLiteral("switch log");

// Releases the busy marker only while it still holds `job`. This procedure's marker is free
// during the operator's question, the statement runs and the zips, and a job that claimed it
// meanwhile must keep its claim.
void releaseOwn(const QString& job) {
    if (mainState().lbl_PROCESS.caption() == job) modTOOLS::uncheck_active(job);
}

// Step 3.2, first part: the periodic switching stops and the operator learns why.
void stopMirroring(const QString& code) {
    mainState().T_SWITCH_LOG_TIMER.setEnabled(false);
    modLOG::LOG_FUNC("Mirroring stopped cause " + code + " error. CONTINUE MIRRORING?");
    g::LastError = "Mirroring stopped cause " + code + " error! Waiting for action...";
}

// Step 3.2.4. Where nobody can answer (a service), the answer is No: the error stays unjudged,
// the mirroring stays stopped and LastError and the mail say why.
bool operatorContinues(const QString& code) {
    const QString text = "Mirroring stopped cause " + code + " error\n\n\nCONTINUE MIRRORING?";
    return platform::operatorPrompt().ask(text, "Duplanexis " + g::Config.LOCAL_SID, false);
}

// Step 3.2.6: the code is tolerated from now on, the alert log is archived and cleared, and
// the switch goes on holding the marker as "switch log". False when another job took the
// marker meanwhile.
bool resumeMirroring(const QString& code) {
    // The code comes from the primary's alert log: it is bound, never pasted into the SQL.
    modACC::ACC_Do(QStringLiteral("insert into ORA_ERROR values (?)"), {code});
    modLOG::LOG_DETAIL(QStringLiteral("func primary_switch_log: allow error"));
    mainState().T_SWITCH_LOG_TIMER.setEnabled(true);
    modLOG::LOG_DETAIL(QStringLiteral("func primary_switch_log: enter zip_alert_log"));
    modORAERROR::zip_alert_log();
    modLOG::LOG_DETAIL(QStringLiteral("func primary_switch_log: exit zip_alert_log"));
    modLOG::LOG_DETAIL(QStringLiteral("func primary_switch_log: enter zip_trace_files"));
    modORAERROR::zip_trace_files();
    modLOG::LOG_DETAIL(QStringLiteral("func primary_switch_log: exit zip_trace_files"));
    if (modTOOLS::check_active(kJobSwitchLog)) return false;
    modSMTP::SendMail(QStringLiteral("mirroring started"), QStringLiteral(" "));
    return true;
}

// How a run leaves the gate: stopped, on to the switch with the marker free, or on to the
// switch holding it as "switch log" (after a Yes).
enum class GateOutcome { Stop, Go, GoHoldingMarker };

// Step 3.
GateOutcome alertLogGate() {
    if (!settings::preErrorDetect(kSwitchLogName)) {
        modLOG::LOG_FUNC(QStringLiteral("pre_error_detection disabled !!!"));
        return GateOutcome::Go;
    }
    const QString code = modORAERROR::check_alert_log();
    // An empty result means the gate could not look (another job held the marker): no code
    // to ask about and nothing to tolerate; the next interval looks again.
    if (code.isEmpty()) {
        modLOG::LOG_FUNC(QStringLiteral("alert log not checked (busy): no log switch this time"));
        return GateOutcome::Stop;
    }
    if (code == QLatin1String("0")) return GateOutcome::Go;
    stopMirroring(code);
    if (!operatorContinues(code)) {
        mainState().T_SWITCH_LOG_TIMER.setEnabled(false);
        return GateOutcome::Stop;
    }
    return resumeMirroring(code) ? GateOutcome::GoHoldingMarker : GateOutcome::Stop;
}

std::shared_ptr<ResultTable> runOnPrimary(QString& statement, const QString& tag) {
    return engine::runStatementAsSys(DB_FUNC::DoSelect, statement, QStringLiteral("REMOTE"), tag);
}

// Steps 5 and 6: the primary's newest archived sequence into lbl_primary_last_arc; no value
// when the statement gave no row.
std::optional<QString> readLastArchived() {
    g::SqlText = QStringLiteral(
        "select max(SEQUENCE#) as COL_number, 'DUMMY' as COL2 from v$log where archived = 'YES'");
    const std::shared_ptr<ResultTable> rows =
        runOnPrimary(g::SqlText, QStringLiteral("p_SwitchLog"));
    if (!rows) return std::nullopt;
    const QString last = rows->field(QStringLiteral("COL1"));
    mainState().lbl_primary_last_arc.setCaption(last);
    platform::pumpEvents();
    return last;
}

// Step 7.
void switchLogfile() {
    if (mainState().chk_LogSwitch.value() != 1) return;
    QString statement = QStringLiteral("alter system switch logfile");
    runOnPrimary(statement, QStringLiteral("switch_log1"));
}

bool archiveListed(const QString& sequence, const QString& tag) {
    g::SqlText = "select NAME as COL1, SEQUENCE# as COLn2 from V$ARCHIVED_LOG where SEQUENCE# = " +
                 sequence + " and " + engine::currentIncarnation() + ";";
    return runOnPrimary(g::SqlText, tag) != nullptr;
}

// The first wait for the next archive, the second one after "wait for logfile on primary...",
// and the pause between the looks within each.
constexpr int kFirstArchiveWaitMs = 1000;
constexpr int kSecondArchiveWaitMs = 5000;
constexpr int kArchiveLookMs = 250;
constexpr int kArchiveLookLaterMs = 1000;

// Steps 8 to 10: the archive of the next sequence looked for until it is listed, for at most
// 1 s, then, after the log line, for at most 5 s more. Each wait ends at the look that finds
// it; its last look comes at its bound.
void waitForNextArchive(const QString& last) {
    const std::optional<double> value = textnumber::numberOf(last);
    if (!value) {
        // "null" before the primary has archived anything: no statement can be formed, and
        // there is nothing to look for during the first wait.
        platform::clock().serveEventsFor(kFirstArchiveWaitMs);
        logError(kSwitchLogName, dxerr::kTypeMismatch, QStringLiteral("Type mismatch"));
        return;
    }
    const QString next = textnumber::numberText(*value + 1);
    platform::Clock& clock = platform::clock();
    if (clock.waitFor([&] { return archiveListed(next, QStringLiteral("switch_log2")); },
                      kFirstArchiveWaitMs, kArchiveLookMs))
        return;
    modLOG::LOG_FUNC(QStringLiteral("wait for logfile on primary..."));
    if (clock.waitFor([&] { return archiveListed(next, QStringLiteral("switch_log3")); },
                      kSecondArchiveWaitMs, kArchiveLookLaterMs))
        return;
    modLOG::LOG_DETAIL("primary_switch_log: archive " + next + " not found");
    modLOG::LOG_FUNC(QStringLiteral("!!! logfile on primary not found"));
}

// Steps 4 to 11. `release` gives up this run's claim of the marker, if it holds one.
void switchAndWait(const std::function<void()>& release) {
    UiButton& button = mainState().cmd_SWITCH_LOG;
    button.setBackColor(UiButton::kGreen);
    const std::optional<QString> last = readLastArchived();
    if (!last) {
        release();
        button.setBackColor(UiButton::kWhite);
        return;
    }
    switchLogfile();
    waitForNextArchive(*last);
    button.setBackColor(UiButton::kWhite);
    release();
    primary_last_arc();
}

}  // namespace

void primary_switch_log() {
    if (engine::onPrimaryHost()) return;
    if (modTOOLS::check_active(kJobLogSwitch)) return;
    modLOG::LOG_FUNC(QStringLiteral("primary_switch_log"));
    // The gate claims the marker under its own name.
    releaseOwn(kJobLogSwitch);
    GateOutcome gate = GateOutcome::Stop;
    trapStep(kSwitchLogName, [&] { gate = alertLogGate(); });
    // Without a Yes the switch runs with the marker free, so there is nothing to release: the
    // marker may meanwhile belong to another job, even to another run of this one.
    bool holding = gate == GateOutcome::GoHoldingMarker;
    const auto release = [&holding] {
        if (holding) releaseOwn(kJobSwitchLog);
        holding = false;
    };
    if (gate != GateOutcome::Stop) trapStep(kSwitchLogName, [&] { switchAndWait(release); });
    release();
}

}  // namespace primary
