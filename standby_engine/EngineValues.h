#pragma once

#include <memory>

#include <QString>

#include "startup_config/Globals.h"
#include "statement_services/DB_FUNC.h"

// Small helpers the engine procedures share: the role guard, and statements run as SYS through
// the shared SQL text.
namespace engine {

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

}  // namespace engine
