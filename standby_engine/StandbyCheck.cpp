#include "standby_engine/StandbyCheck.h"

#include "platform/PeerPath.h"
#include "shared_state/Globals.h"
#include "shared_state/RoleState.h"
#include "standby_engine/DestructiveGuards.h"
#include "standby_engine/EngineValues.h"
#include "startup_config/ErrorLine.h"
#include "startup_config/OperatorAlarm.h"
#include "startup_config/modLOG.h"
#include "statement_services/DB_FUNC.h"
#include "statement_services/OpenMode.h"

namespace standbycheck {
namespace {

const QString kLocal = QStringLiteral("LOCAL");
// The words of an answer kept in the texts: an answer is Oracle's error lines at most, but a
// text that goes into the alarm, the mail and the page stays short.
constexpr int kSaidLength = 300;

// What the instance answered, when the database did not say what it is.
enum class Instance {
    // It answered otherwise, or not at all.
    Other,
    // Not started (ORA-01034).
    Down,
    // Started without its database mounted (ORA-01507).
    NotMounted,
};

struct Asked {
    Answer answer;
    Instance instance = Instance::Other;
};

Asked askOnce() {
    const engine::CheckedRun run = engine::runCheckedAsSys(
        DB_FUNC::DoSelect,
        QStringLiteral("select OPEN_MODE as COL1, CONTROLFILE_TYPE as COL2, "
                       "to_char(RESETLOGS_CHANGE#) as COL3, to_char(PRIOR_RESETLOGS_CHANGE#) as "
                       "COL4 from v$database;"),
        kLocal, QStringLiteral("standby_check"));
    const QString mode = run.rows ? run.rows->field(QStringLiteral("COL1")) : QString();
    const QString type = run.rows ? run.rows->field(QStringLiteral("COL2")) : QString();
    Asked asked;
    Answer& a = asked.answer;
    if (mode.isEmpty() || type.isEmpty()) {
        a.said = !run.answered ? QStringLiteral(
                                     "the database did not answer within the "
                                     "statement runner's time limit")
                 : run.errors.isEmpty() ? QStringLiteral("the database gave no open mode")
                                        : run.errors.join(QStringLiteral("; "));
        for (const QString& error : run.errors) {
            if (error.startsWith(QLatin1String("ORA-01034"))) asked.instance = Instance::Down;
            if (error.startsWith(QLatin1String("ORA-01507"))) asked.instance = Instance::NotMounted;
        }
    } else {
        a.openMode = mode;
        a.said = "open mode " + mode + ", control file type " + type;
        // A change that is no number (none read, or null for a first incarnation) stays 0.
        a.resetlogsChange = run.rows->field(QStringLiteral("COL3")).toLongLong();
        a.priorResetlogsChange = run.rows->field(QStringLiteral("COL4")).toLongLong();
        a.kind = mode == openmode::kReadWrite || type != QLatin1String("STANDBY") ? Kind::NotStandby
                                                                                  : Kind::Standby;
    }
    a.said = printable(a.said).left(kSaidLength);
    return asked;
}

bool refusedAsNoStandbyControlFile(const engine::CheckedRun& run) {
    for (const QString& error : run.errors)
        if (error.startsWith(QLatin1String("ORA-01665"))) return true;
    return false;
}

// Mounts the database of the instance, after the statements `before` (its start): as a
// standby, and plainly only when the control file is no standby control file.
void mount(const QString& before) {
    const engine::CheckedRun standby = engine::runCheckedAsSys(
        DB_FUNC::DoSelect, before + QStringLiteral("alter database mount standby database;"),
        kLocal, QStringLiteral("standby_check_mount"));
    if (!standby.answered || !refusedAsNoStandbyControlFile(standby)) return;
    engine::runAsSys(DB_FUNC::DoSelect, QStringLiteral("alter database mount;"), kLocal,
                     QStringLiteral("standby_check_mount"));
}

// Starts the instance without its database, from the configured parameter file.
QString startStatement() {
    const QString parameterFile =
        guards::sqlLiteral(platform::peer_path(g::Config.LOCAL_IP, g::Config.INIT_ORA));
    return "startup nomount pfile=" + parameterFile + ";\n";
}

}  // namespace

Answer askMounted(Start start) {
    const Asked first = askOnce();
    if (first.answer.kind != Kind::Unknown || first.instance == Instance::Other ||
        start == Start::AskOnly)
        return first.answer;
    bool started = false;
    if (first.instance == Instance::NotMounted) {
        modLOG::LOG_FUNC(
            "Standby check: this host's instance is started without its database "
            "mounted (" +
            first.answer.said +
            "): its database is mounted as it is, to say whether it is a standby");
        mount(QString());
    } else if (start == Start::IfDown) {
        modLOG::LOG_FUNC("Standby check: this host's instance is not started (" +
                         first.answer.said +
                         "): it is started and its database mounted, to say whether it is a "
                         "standby");
        mount(startStatement());
        started = true;
    } else {
        Answer answer = first.answer;
        answer.said = (answer.said +
                       "; not started again while the primary is down: the watchdog's starts "
                       "are used")
                          .left(kSaidLength);
        modLOG::LOG_FUNC("Standby check: this host's instance is not started (" + answer.said + ")",
                         QStringLiteral("Standby check: not started again"));
        return answer;
    }
    const Asked after = askOnce();
    Answer answer = after.answer;
    answer.started = started && after.instance != Instance::Down;
    answer.startFailed = started && after.instance == Instance::Down;
    if (answer.kind == Kind::Unknown)
        answer.said =
            (first.answer.said + "; mounted to be asked, then: " + answer.said).left(kSaidLength);
    return answer;
}

QString notStandbyText(const QString& said) {
    return "!!! NO FAILOVER: this host's database is not a standby (" + said + ") on " +
           g::Config.LOCAL_IP +
           ": either an old primary that stepped down and was never rebuilt as a mirror "
           "(activating it would serve data without the writes the primary took since), or a "
           "database this host began to activate whose activation did not finish (then it may "
           "hold the only current data). Check which before you rebuild the mirror !!!";
}

QString rebuildStep() {
    return QStringLiteral(
        "this host's database is not a standby: an old primary never rebuilt, or an activation "
        "of this host that did not finish; check which before you rebuild the mirror");
}

void raiseNotStandby(const QString& procedure, const QString& said) {
    const QString text = notStandbyText(said);
    logError(procedure, dxerr::kUnexpected, text);
    OperatorAlarm::raise(QStringLiteral("No failover: database is not a standby !!!"), text);
    RoleState::setNextStep(rebuildStep());
}

QString cannotSayText(const QString& said) {
    return "!!! NO FAILOVER: this host's database does not say whether it is a standby (" + said +
           ") on " + g::Config.LOCAL_IP +
           ": \"SWITCH\" is not sent and the primary is not told to step down. Asked again at "
           "the next failover !!!";
}

QString cannotSayStep(const QString& said) {
    return "this host's database does not say whether it is a standby (" + said +
           "): start it mounted as a standby, or find why it does not answer; it takes over only "
           "once it says it is a standby.";
}

void raiseCannotSay(const QString& procedure, const QString& said) {
    const QString text = cannotSayText(said);
    logError(procedure, dxerr::kUnexpected, text);
    OperatorAlarm::raise(QStringLiteral("No failover: database does not answer !!!"), text);
    RoleState::setNextStep(cannotSayStep(said));
}

}  // namespace standbycheck
