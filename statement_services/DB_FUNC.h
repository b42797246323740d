#pragma once

#include <memory>
#include <optional>

#include <QString>

#include "statement_services/ResultTable.h"

// Statements to either Oracle database through SQL*Plus scripts: a script in WORK, sqlplus run
// on it with a time limit, the spool parsed into a ResultTable.
namespace DB_FUNC {

// Raised when a spool reports ORA-01157 (a datafile the database cannot find); cleared by the
// mirror's recovery, which follows the structure change.
extern bool StructureChanged;

// Poll limits in polls of 200 ms: 300 for DoSelect and DoSelect_ForSetup (60 s), 1800 for
// DoSelect2 (6 min), 150 for DoConnect (30 s), 50 for DoSelectShort (10 s). Each poll ends early
// when sqlplus ends, so the limits bound the wait without adding to it. Tests shorten them.
struct PollLimits {
    int doSelect = 300;
    int doSelect2 = 1800;
    int doConnect = 150;
    int doSelectShort = 50;
};
extern PollLimits pollLimits;
inline constexpr int kPollMs = 200;

// Runs `statement` (";" is appended to the caller's text when it does not end in one) on side
// "LOCAL" (LOCAL_TNS) or any other side (REMOTE_TNS), as user "SYS" (sysdba) or any other user
// (SYSTEM_USER). After a completed run `table` is a new table of that run's rows and messages;
// after a time-out it is left as passed. Returns the table when it holds rows, else nullptr.
std::shared_ptr<ResultTable> DoSelect(QString& statement, const QString& side, const QString& user,
                                      std::shared_ptr<ResultTable>& table,
                                      const QString& tag = QString());
// The same for long statements (6 minutes).
std::shared_ptr<ResultTable> DoSelect2(QString& statement, const QString& side, const QString& user,
                                       std::shared_ptr<ResultTable>& table,
                                       const QString& tag = QString());
// The same within 10 s: a look at a database, taken once a minute, that must leave most of that
// minute to the program (a partner cut off from the network answers nothing in time).
std::shared_ptr<ResultTable> DoSelectShort(QString& statement, const QString& side,
                                           const QString& user, std::shared_ptr<ResultTable>& table,
                                           const QString& tag = QString());
// The same on this host's own instance, as DoSelect retries a refused logon: without the
// listener, to the instance of ORACLE_SID (LOCAL_SID), and only so. A logon there reaches that
// instance, or gets Oracle's own answer that none runs under the SID (ORA-01034).
std::shared_ptr<ResultTable> DoSelectBequeath(QString& statement, const QString& user,
                                              std::shared_ptr<ResultTable>& table,
                                              const QString& tag = QString());
// The same for the setup wizard: touches nothing of the main window.
std::shared_ptr<ResultTable> DoSelect_ForSetup(QString& statement, const QString& side,
                                               const QString& user,
                                               std::shared_ptr<ResultTable>& table,
                                               const QString& tag = QString());
// The setup variant for long statements (6 minutes): starting an instance again.
std::shared_ptr<ResultTable> DoSelect2_ForSetup(QString& statement, const QString& side,
                                                const QString& user,
                                                std::shared_ptr<ResultTable>& table,
                                                const QString& tag = QString());

// Tells whether the database accepts a logon: true when it answered, false when the run ended
// without the answer, no value when the run timed out. When the answer is not true, `reason`
// (if given) receives why, in at most kReasonLength characters: the first ORA-, TNS- or SP2-
// line of the output, or a note that there was none or that the run timed out.
std::optional<bool> DoConnect(const QString& side, const QString& user, QString* reason = nullptr);
inline constexpr int kReasonLength = 200;

// The sqlplus program: ORA_HOME/bin/sqlplus when it exists, else sqlplus on the search path.
QString sqlplusProgram();
// Why sqlplus could not be started, naming what was tried: `program` (as sqlplusProgram gave
// it) and the system's `error`.
QString sqlplusNotStarted(const QString& program, const QString& error);

}  // namespace DB_FUNC
