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

// What the database answered: its kind, its open mode (empty when it gave none) and its words,
// or why it said nothing, as a log text.
struct Answer {
    Kind kind = Kind::Unknown;
    QString openMode;
    QString said;
};

// Reads OPEN_MODE and CONTROLFILE_TYPE of v$database on this host as SYS. When the answer is
// that the instance is not started (ORA-01034) or has not mounted its database (ORA-01507), the
// database is mounted to be asked again: the instance started anew without it, then mounted as
// a standby (every release takes a standby control file so, and releases before 10g only so),
// and only when that is refused because the control file is no standby control file
// (ORA-01665), mounted plainly. Each statement run is bounded by the statement runner's 60 s; a
// database that gave no answer within them is not restarted (a hanging instance would hang the
// mount as well) and stays Unknown.
Answer askMounted();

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
