#pragma once

#include <QString>

// The checks in front of every step that deletes or overwrites database files, and the quoting
// of names read from Oracle. On Linux a running instance does not keep its files from being
// deleted or overwritten, so each of these steps first proves that nothing it touches can be
// the primary's or a live instance's file.
namespace guards {

// Refuses (true) when this host's and the primary's addresses are the same: the mirror's peer
// paths would then be the primary's own files. Logs, sets LastError.
bool refuseSameHost(const QString& procedure);

// True when the mirror's and the primary's peer path of `path` are one and the same file (a
// shared mount, a link). A path missing on either side is not the same file.
bool sameFileOnBothHosts(const QString& path);

// Proves this host's instance (LOCAL_SID) is down by Oracle's own answer: a logon to it without
// the listener gets ORA-01034 (no instance runs under the SID). A refused logon (no dba group,
// a password file that does not hold the password) proves nothing, nor does a mounted or
// NOMOUNT instance or a run without an answer. When the first proof fails, "shutdown abort" is
// sent once and the proof repeated; when that fails too, the step must not run: false, with an
// error line, a function-log line and LastError naming the reason.
bool proveLocalInstanceDown(const QString& procedure);

// Deletes the regular files directly inside `folder`, a local path of this host reached through
// its peer path. Only a folder strictly below the host's tree with at least one component is
// emptied, never "/" nor an empty or derived-empty folder, and nothing below it is entered.
// Returns the number of files deleted; -1 when the folder was refused.
int deleteFilesInFolder(const QString& folder, const QString& procedure);
// The same, limited to the files named in `onlyThese` (names without folder).
int deleteFilesInFolder(const QString& folder, const QString& procedure,
                        const QStringList& onlyThese);
// The names of the ordinary files in a folder of this host; empty when it does not answer.
QStringList filesInFolder(const QString& folder);

// The local path of this host that `peerPath` (a peer path of LOCAL_IP) reaches; empty when it
// lies outside this host's tree.
QString localPathOf(const QString& peerPath);

// The folder part of a path (everything up to its last "/", without it); empty when none.
QString folderOf(const QString& path);

// A tablespace name as SQL names it: as it stands when it is a plain upper-case identifier,
// otherwise double-quoted with inner double quotes doubled.
QString tablespaceName(const QString& name);
// A text as an SQL string literal: single-quoted, inner single quotes doubled.
QString sqlLiteral(const QString& text);

// The folder where the primary writes its temporary control-file copies: the folder of the
// parameter file (INIT.ORA), the same path on both hosts and writable by the database's owner.
QString temporaryControlFileFolder();
// The temporary standby control file the primary writes for the mirror: "Duplanexis.ctl" in
// that folder.
QString temporaryStandbyControlFile();
// The temporary backup control file a backup job has the database write: "backup.ctl" in that
// folder.
QString temporaryBackupControlFile();

// Activations that take the busy marker from another job. That job is below the activation on
// the call stack and resumes after it against a database that is no longer the standby it was
// working on, so it checks after each wait, before its next destructive statement, whether an
// activation took over since it started.
void noteMarkerTakenForActivation(const QString& ownJob);
class ActivationWatch {
  public:
    ActivationWatch();
    // True (and a function-log line naming `procedure`) when an activation took the marker from
    // a job since this watch began, or the mirror reads READ WRITE.
    bool interrupted(const QString& procedure) const;

  private:
    unsigned long long start_;
};

}  // namespace guards
