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

struct Asked {
    Answer answer;
    // The database answered that its instance is not started, or started without its database
    // mounted: mounting it lets it say.
    bool notMounted = false;
};

Asked askOnce() {
    const engine::CheckedRun run = engine::runCheckedAsSys(
        DB_FUNC::DoSelect,
        QStringLiteral("select OPEN_MODE as COL1, CONTROLFILE_TYPE as COL2 from v$database;"),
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
        for (const QString& error : run.errors)
            if (error.startsWith(QLatin1String("ORA-01034")) ||
                error.startsWith(QLatin1String("ORA-01507")))
                asked.notMounted = true;
    } else {
        a.openMode = mode;
        a.said = "open mode " + mode + ", control file type " + type;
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

// Mounts the database of an instance that is not started or has not mounted it: as a standby,
// and plainly only when the control file is no standby control file.
void mountToAsk() {
    const QString parameterFile =
        guards::sqlLiteral(platform::peer_path(g::Config.LOCAL_IP, g::Config.INIT_ORA));
    const engine::CheckedRun standby =
        engine::runCheckedAsSys(DB_FUNC::DoSelect,
                                "shutdown abort;\nstartup nomount pfile=" + parameterFile +
                                    ";\nalter database mount standby database;",
                                kLocal, QStringLiteral("standby_check_mount"));
    if (!standby.answered || !refusedAsNoStandbyControlFile(standby)) return;
    engine::runAsSys(DB_FUNC::DoSelect, QStringLiteral("alter database mount;"), kLocal,
                     QStringLiteral("standby_check_mount"));
}

}  // namespace

Answer askMounted() {
    const Asked first = askOnce();
    if (first.answer.kind != Kind::Unknown || !first.notMounted) return first.answer;
    modLOG::LOG_FUNC("Standby check: this host's database is not mounted (" + first.answer.said +
                     "): it is mounted to say whether it is a standby");
    mountToAsk();
    Answer answer = askOnce().answer;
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
