#pragma once

#include <optional>
#include <vector>

#include <QString>

// The primary side of the standby engine: what the mirror host reads of the primary database
// and drives on it, and what the primary host does for itself.
namespace primary {

// Writes the primary's Oracle version into the function log (mirror host only).
void primary_version();
// Reads the primary's open mode into lbl_primary_open_mode (both hosts).
QString primary_open_mode();
// This host's own database's open mode, whatever role the host holds (the role switch asks it
// before the role changes); empty when the database gives none. Reads only: no label, no busy
// marker.
QString own_open_mode();
// What a database says of its incarnation and its instance (v$database and v$instance), asked
// as SYS within DoSelectShort's limit; reads only.
struct DatabaseIncarnation {
    // Whether it answered with its row; `said` holds the answer, or why there was none (its
    // first ORA- or SP2- line, or the time limit).
    bool answered = false;
    QString openMode;
    // RESETLOGS_CHANGE#: the change at which its incarnation began, with the open RESETLOGS or
    // the activation of a standby that made it. Of two databases of one origin, the one
    // activated last has the higher.
    qint64 resetlogsChange = 0;
    // PRIOR_RESETLOGS_CHANGE#: the incarnation the one it is in ended (0 for a database's first,
    // or when not read), and RESETLOGS_TIME by the database's clock ("yyyy-MM-dd HH:mm:ss";
    // empty when not read).
    qint64 priorResetlogsChange = 0;
    QString resetlogsTime;
    // Seconds since its incarnation began and since its instance started, each by the
    // database's own clock (so two hosts' clocks are never compared); none when unreadable.
    std::optional<qint64> secondsSinceResetlogs;
    std::optional<qint64> secondsSinceStartup;
    // Without its row: whether Oracle answered that no database is open there (the instance
    // down, starting or stopping, not mounted); otherwise nothing is known of it (no answer in
    // time, no listener, the host not reached, the logon refused).
    bool notOpen = false;
    QString said;
};
// Asks the database of `side`: "LOCAL" this host's, any other the partner's (REMOTE_TNS).
DatabaseIncarnation database_incarnation(const QString& side);

// Reads the primary's last archived sequence and runs the mirroring cycle (mirror host only).
QString primary_last_arc();

// Deletes the primary's archives older than PRIMARY_CLEAN_ARC_MINUTES days.
void primary_clean_arc();

// Forces a log switch on the primary behind the alert-log gate (modORAERROR), waits for the
// archive and runs the mirroring cycle.
void primary_switch_log();

// The primary's control files (sorted by name) and online redo-log members (in the database's
// order), as its own host names them; each count is the number of rows the database returned.
// Filled by primary_get_parameters; the lists grow with the rows, so every position below the
// count exists.
extern std::vector<QString> control_files;
extern int control_file_count;
extern std::vector<QString> redo_log_files;
extern int redo_log_file_count;

// The primary's online redo-log members as this host knows them: the list the primary named
// since the program started, or, while it has named none, the list stored when it last did
// (on the mirror host, each list named is stored); empty when neither is there.
std::vector<QString> knownRedoLogFiles();

// Reads the primary's control files and online redo-log members into the lists above and writes
// a few instance parameters into the detail log (both hosts).
void primary_get_parameters();
// The same without the busy marker, for a job that holds the marker itself and needs the lists
// refreshed (the standby creation): false when the parameter query gave no row.
bool fillParameterLists();

// Counts ("show") or purges ("clear") the primary's recycle bin (mirror host only). True only
// for "show" when DBA_RECYCLEBIN holds more than 5000 objects.
bool primary_purge_recyclebin(const QString& mode);

}  // namespace primary
