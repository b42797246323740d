#pragma once

#include <optional>

#include <QString>
#include <QStringList>

#include "setup/ArchiveDestinations.h"

// The database's side of the archive-log script, on this host's database as SYS. Before the
// restart: the archive destinations the instance runs with, and a copy of its server parameter
// file's values. After it: the instance's state and, when the restart left it down or closed,
// the previous parameters back and the instance started again, so that the primary is never
// left down.
namespace ArchiveLogRestart {

// What the instance runs with, as v$parameter shows it.
struct Instance {
    ArchiveDestinations destinations;
    QString spfile;  // the server parameter file in use; empty when it started from a plain one
};

// Nothing when the parameters could not be read; `reason` then says why.
std::optional<Instance> readInstance(QString* reason);

// The major release of a version text ("9.2.0.8.0": 9); 0 when the text is none.
int majorRelease(const QString& version);
// The instance's major release from v$instance; 0 when it could not be read.
int readRelease();

// Writes the server parameter file's values to `pfile` on the database's host ("create pfile
// ... from spfile") and reads them back through `localPath`, this program's view of that file.
// Nothing when either failed; `reason` then says why.
std::optional<ArchiveDestinations> saveSpfile(const QString& pfile, const QString& localPath,
                                              QString* reason);

// The instance's state: "OPEN", "MOUNTED", "STARTED", "DOWN" when no instance runs, or empty
// when it cannot be told (`reason` says why).
QString instanceState(QString* reason);

// Brings back an instance the restart left in `state` ("DOWN", "STARTED" or "MOUNTED"): a down
// one gets the previous parameters from `savedPfile` (when not empty) into its server parameter
// file and is started; a started or mounted one is mounted and opened. Returns the state
// afterwards; when that is not "OPEN", `reason` holds the attempt's first error line.
QString startAgain(const QString& state, const QString& savedPfile, QString* reason);

// Waits, letting events run, until the spool holds `mark` on a line of its own, at most
// `limitMs`; false when it did not come in time.
bool waitForMark(const QString& spool, const QString& mark, int limitMs);

// The spool's error lines (ORA-), each once, at most five.
QStringList errorLines(const QString& spool);

}  // namespace ArchiveLogRestart
