#include "maintenance/BackupStatement.h"

#include "shared_state/Globals.h"
#include "statement_services/DB_FUNC.h"

namespace backupsql {

const QString kFileListQuery =
    QStringLiteral("select NAME as COL1, 'DUMMY' as COL2 from v$datafile ") +
    QStringLiteral("UNION SELECT name as COL1, 'DUMMY' as COL2 FROM v$tempfile ") +
    QStringLiteral("UNION SELECT name as COL1, 'DUMMY' as COL2 FROM v$controlfile ") +
    QStringLiteral("UNION SELECT MEMBER as COL1, 'DUMMY' as COL2 FROM v$logfile ");

const QString kDatafileQuery = QStringLiteral("select T.NAME as COL1, F.NAME as COL2 ") +
                               QStringLiteral("from v$datafile F, v$tablespace T ") +
                               QStringLiteral("where F.TS# = T.TS# order by T.NAME");

QString Outcome::why() const {
    if (!answered) return QStringLiteral("no answer");
    return errors.isEmpty() ? QString() : errors.first();
}

Outcome run(const QString& statement, const QString& side, const QString& tag) {
    Outcome outcome;
    std::shared_ptr<ResultTable> table;
    g::SqlText = statement;
    outcome.rows = DB_FUNC::DoSelect(g::SqlText, side, QStringLiteral("SYS"), table, tag);
    // A time-out leaves the table as it was passed: empty.
    outcome.answered = table != nullptr;
    if (table) {
        for (const QString& line : table->messages()) {
            const QString text = line.trimmed();
            if (text.startsWith(QLatin1String("ORA-")) || text.startsWith(QLatin1String("SP2-")))
                outcome.errors << text;
        }
    }
    return outcome;
}

QStringList column(const std::shared_ptr<ResultTable>& rows, const QString& name) {
    QStringList values;
    if (!rows) return values;
    for (rows->moveFirst(); !rows->eof(); rows->moveNext()) values << rows->field(name);
    return values;
}

}  // namespace backupsql
