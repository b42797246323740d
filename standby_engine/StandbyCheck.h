#pragma once

#include <QString>

// What this host's own database says it is, asked of the database itself (never of a label):
// a failover turns only a standby into the new primary.
namespace standbycheck {

enum class Kind {
    // Mounted or open read only, on a standby control file.
    Standby,
    // Open read write, or mounted on another control file than a standby's: a primary database
    // (for instance an old primary that stepped down and was never rebuilt as a mirror).
    NotStandby,
    // The database did not say: not mounted, not started, or no answer.
    Unknown,
};

// Reads OPEN_MODE and CONTROLFILE_TYPE of v$database on this host as SYS. `said` receives the
// database's words (or why it said nothing), as a log text.
Kind localDatabase(QString* said);

// The alarm text and the operator's next step when this host's database is no standby.
QString notStandbyText(const QString& said);
QString rebuildStep();
// Raises the alarm that this host's database is no standby (`said`: its words): the error line
// under `procedure`, the function log, LastError, the mail and the operator's next step.
void raiseNotStandby(const QString& procedure, const QString& said);

}  // namespace standbycheck
