#pragma once

#include <memory>
#include <optional>

#include <QString>
#include <QStringList>

#include "shared_state/Globals.h"
#include "startup_config/TextNumber.h"
#include "statement_services/DB_FUNC.h"

// Small helpers the engine procedures share: the role guard, and statements run as SYS through
// the shared SQL text.
namespace engine {

// The condition that keeps V$ARCHIVED_LOG (`table` "B." when aliased) to the database's current
// incarnation. After an activation or an open with RESETLOGS the earlier incarnation's records
// stay, and the new incarnation numbers its logs from 1 again: without it the newest archive,
// the archives to copy and the archives to clean up would be taken from the wrong incarnation.
inline QString currentIncarnation(const QString& table = QString()) {
    return table + QStringLiteral("RESETLOGS_CHANGE# = (select RESETLOGS_CHANGE# from v$database)");
}

// The recovery of the standby that applies the copied archives, its clauses in the order the
// RECOVER clause's grammar gives them: the database clause with its UNTIL clause first, the
// parallel clause after it. `point` ("YYYY-MM-DD HH:MI:SS") goes into the until time in the
// literal's documented form 'YYYY-MM-DD:HH24:MI:SS'; without a point, until cancel.
inline QString standbyRecovery(const QString& point = QString()) {
    QString until = QStringLiteral("until cancel");
    if (!point.isEmpty()) {
        QString literal = point;
        if (literal.size() > 10 && literal.at(10) == QLatin1Char(' '))
            literal[10] = QLatin1Char(':');
        until = "until time '" + literal + "'";
    }
    return "alter database recover automatic standby database " + until + " parallel 20;";
}

// The sequence a recovery stopped at for want of its archive, as the recovery's own output
// names it ("ORA-00280: change c for thread t is in sequence #n"); none when no such line.
inline std::optional<double> sequenceNeeded(const QStringList& messages) {
    const QString marker = QStringLiteral("is in sequence #");
    for (const QString& line : messages) {
        if (!line.trimmed().startsWith(QLatin1String("ORA-00280:"))) continue;
        const qsizetype at = line.indexOf(marker);
        if (at >= 0) return textnumber::numberOf(line.mid(at + marker.size()).trimmed());
    }
    return std::nullopt;
}

// The role guard: only a ROLE of exactly "PRIMARY" is the primary host.
inline bool onPrimaryHost() { return g::Config.ROLE == QLatin1String("PRIMARY"); }

// Runs the caller's own `statement` text (the runner completes it with ";") as SYS on `side`
// through `runner` (DB_FUNC::DoSelect or DoSelect2), with an empty table of its own, so that a
// time-out reads as a result without rows. Returns the table when it holds rows.
template <class Runner>
std::shared_ptr<ResultTable> runStatementAsSys(Runner runner, QString& statement,
                                               const QString& side, const QString& tag) {
    std::shared_ptr<ResultTable> table;
    return runner(statement, side, QStringLiteral("SYS"), table, tag);
}

// The same, handing the statement through the shared SQL text.
template <class Runner>
std::shared_ptr<ResultTable> runAsSys(Runner runner, const QString& statement, const QString& side,
                                      const QString& tag) {
    g::SqlText = statement;
    return runStatementAsSys(runner, g::SqlText, side, tag);
}

// What one statement run gave: whether it completed (a time-out does not), its rows, and the
// error lines (ORA-, SP2-) of its output.
struct CheckedRun {
    bool answered = false;
    std::shared_ptr<ResultTable> rows;
    QStringList errors;
    bool succeeded() const { return answered && errors.isEmpty(); }
};

// Runs `statement` as SYS like runAsSys and tells whether it succeeded.
template <class Runner>
CheckedRun runCheckedAsSys(Runner runner, const QString& statement, const QString& side,
                           const QString& tag) {
    CheckedRun run;
    std::shared_ptr<ResultTable> table;
    g::SqlText = statement;
    run.rows = runner(g::SqlText, side, QStringLiteral("SYS"), table, tag);
    // A time-out leaves the table as it was passed: none.
    run.answered = table != nullptr;
    if (table) {
        for (const QString& line : table->messages()) {
            const QString text = line.trimmed();
            if (text.startsWith(QLatin1String("ORA-")) || text.startsWith(QLatin1String("SP2-")))
                run.errors << text;
        }
    }
    return run;
}

}  // namespace engine
