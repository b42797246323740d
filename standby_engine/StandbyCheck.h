#pragma once

#include <QString>

// What this host's own database says it is, asked of the database itself (never of a label):
// a failover turns only a standby into the new primary.
namespace standbycheck {

enum class Kind {
    // Mounted or open read only, on a standby control file.
    Standby,
    // Open read write, or mounted on another control file than a standby's: a primary database
    // (an old primary that stepped down and was never rebuilt as a mirror, or one this host
    // activated).
    NotStandby,
    // The database did not say: not mounted, not started, or no answer.
    Unknown,
};

// Whether the check may start this host's instance when it finds it down.
enum class Start {
    IfDown,
    // Never: the caller's starts are used (a watchdog that finds the primary down again and
    // again started it once, or tried as often as it may), or someone else is to start it.
    Never,
    // Neither started nor mounted: the database is asked as it is, and one that is not mounted
    // says nothing (a caller that cannot tell whether it may be an old primary's).
    AskOnly,
};

// What the database answered: its kind, its open mode (empty when it gave none) and its words,
// or why it said nothing, as a log text; the incarnation it is in and the one that one ended
// (RESETLOGS_CHANGE# and PRIOR_RESETLOGS_CHANGE# of v$database; 0 when not read), which the
// step-down order of a takeover names; and whether the check started the instance: `started`
// when the start brought it up (asked again, it no longer answers "not started"),
// `startFailed` when it answers "not started" after the start as well.
struct Answer {
    Kind kind = Kind::Unknown;
    QString openMode;
    QString said;
    qint64 resetlogsChange = 0;
    qint64 priorResetlogsChange = 0;
    bool started = false;
    bool startFailed = false;
};

// Reads OPEN_MODE, CONTROLFILE_TYPE and the incarnation of v$database on this host as SYS. An
// instance started without its database mounted (ORA-01507) is mounted as it is, never stopped: a
// DBA may be working on it. An instance that is not started (ORA-01034) is started without its
// database, when `start` allows it, and mounted the same way. Either is then asked again. With
// Start::AskOnly neither is done: the first answer is the answer. The mount
// is as a standby (every release takes a standby control file so, and releases before 10g only so),
// and only when that is refused because the control file is no standby control file (ORA-01665),
// plain. Each statement run is bounded by the statement runner's 60 s; a database that gave no
// answer within them is left alone (a hanging instance would hang the mount as well) and stays
// Unknown.
Answer askMounted(Start start = Start::IfDown);

// The alarm text and the operator's next step when this host's database is no standby. A
// database that is no standby is either an old primary never rebuilt or one whose activation on
// this host did not finish: the texts name both and ask the operator to check which before
// rebuilding.
QString notStandbyText(const QString& said);
QString rebuildStep();
// Raises the alarm that this host's database is no standby (`said`: its words): the error line
// under `procedure`, the function log, LastError, the mail and the operator's next step.
void raiseNotStandby(const QString& procedure, const QString& said);

// The same when this host's database cannot say whether it is a standby: no "SWITCH" goes out.
QString cannotSayText(const QString& said);
QString cannotSayStep(const QString& said);
void raiseCannotSay(const QString& procedure, const QString& said);

}  // namespace standbycheck
