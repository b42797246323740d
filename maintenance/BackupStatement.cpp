/*
 * Runs the backup jobs' statements as SYS through the engine's checked runner and repackages its
 * answer as an Outcome. It also holds the two file-list queries and reads one column out of a
 * result table.
 */
#include "maintenance/BackupStatement.h"

#include "standby_engine/EngineValues.h"
#include "statement_services/DB_FUNC.h"

namespace backupsql {

// UNION also drops duplicate paths across the four views. COL2 is only a constant filler next to
// the path.
const QString kFileListQuery =
    QStringLiteral("select NAME as COL1, 'DUMMY' as COL2 from v$datafile ") +
    QStringLiteral("UNION SELECT name as COL1, 'DUMMY' as COL2 FROM v$tempfile ") +
    QStringLiteral("UNION SELECT name as COL1, 'DUMMY' as COL2 FROM v$controlfile ") +
    QStringLiteral("UNION SELECT MEMBER as COL1, 'DUMMY' as COL2 FROM v$logfile ");

const QString kDatafileQuery = QStringLiteral("select T.NAME as COL1, F.NAME as COL2 ") +
                               QStringLiteral("from v$datafile F, v$tablespace T ") +
                               QStringLiteral("where F.TS# = T.TS# order by T.NAME");

// A timed-out run has no error lines but is still not done, so `answered` is tested first. An
// answered run without errors gives the empty text.
QString Outcome::why() const {
    if (!answered) return QStringLiteral("no answer");
    return errors.isEmpty() ? QString() : errors.first();
}

// The errors and rows are moved out of the checked run into the Outcome.
Outcome run(const QString& statement, const QString& side, const QString& tag) {
    engine::CheckedRun checked = engine::runCheckedAsSys(DB_FUNC::DoSelect, statement, side, tag);
    Outcome outcome;
    outcome.answered = checked.answered;
    outcome.errors = std::move(checked.errors);
    outcome.rows = std::move(checked.rows);
    return outcome;
}

// The result is walked from its first row, whatever its cursor position was. Null rows give an
// empty list, so a failed outcome's rows can be passed straight in.
QStringList column(const std::shared_ptr<ResultTable>& rows, const QString& name) {
    QStringList values;
    if (!rows) return values;
    for (rows->moveFirst(); !rows->eof(); rows->moveNext()) values << rows->field(name);
    return values;
}

}  // namespace backupsql
