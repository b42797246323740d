#include "standby_engine/StandbyCheck.h"

#include "shared_state/Globals.h"
#include "shared_state/RoleState.h"
#include "standby_engine/EngineValues.h"
#include "startup_config/ErrorLine.h"
#include "startup_config/OperatorAlarm.h"
#include "statement_services/DB_FUNC.h"
#include "statement_services/OpenMode.h"

namespace standbycheck {

Kind localDatabase(QString* said) {
    const engine::CheckedRun run = engine::runCheckedAsSys(
        DB_FUNC::DoSelect,
        QStringLiteral("select OPEN_MODE as COL1, CONTROLFILE_TYPE as COL2 from v$database;"),
        QStringLiteral("LOCAL"), QStringLiteral("standby_check"));
    const QString mode = run.rows ? run.rows->field(QStringLiteral("COL1")) : QString();
    const QString type = run.rows ? run.rows->field(QStringLiteral("COL2")) : QString();
    Kind kind = Kind::Unknown;
    QString text;
    if (mode.isEmpty() || type.isEmpty()) {
        text = !run.answered          ? QStringLiteral("the database did not answer")
               : run.errors.isEmpty() ? QStringLiteral("the database gave no open mode")
                                      : run.errors.join(QStringLiteral("; "));
    } else {
        text = "open mode " + mode + ", control file type " + type;
        kind = mode == openmode::kReadWrite || type != QLatin1String("STANDBY") ? Kind::NotStandby
                                                                                : Kind::Standby;
    }
    if (said) *said = text;
    return kind;
}

QString notStandbyText(const QString& said) {
    return "!!! NO FAILOVER: this host's database is not a standby (" + said + ") on " +
           g::Config.LOCAL_IP + ": activating it would serve data without the writes the " +
           "primary took since. Rebuild the mirror !!!";
}

QString rebuildStep() {
    return QStringLiteral("this host's database is not a standby: rebuild the mirror");
}

void raiseNotStandby(const QString& procedure, const QString& said) {
    const QString text = notStandbyText(said);
    logError(procedure, dxerr::kUnexpected, text);
    OperatorAlarm::raise(QStringLiteral("No failover: database is not a standby !!!"), text);
    RoleState::setNextStep(rebuildStep());
}

}  // namespace standbycheck
