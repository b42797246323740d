#pragma once

#include <QString>
#include <QStringList>

// What the hot backup and the mirror backup share: the backup set folder S under BACKUP_FOLDER
// (one per SID and hour of day, emptied before it is filled again), its sub-folders, the
// manifest restore.txt, the file copies, the parameter file and the control files, and the
// tally of failed steps. The set is complete only when no step failed; then the function log
// says "Backup completed". Otherwise the job says it failed in the function log, the error
// log, LastError and a mail.
class BackupRun {
  public:
    // `procedure` names the job in error lines ("modBACKUP.make_BACKUP()"), `job` in LastError
    // and the mail ("make_BACKUP").
    BackupRun(const QString& procedure, const QString& job);

    // Stops or restarts the watchdog, the log-switch timer and the minute tick, which must not
    // start other jobs on the database while a backup copies it.
    static void setTimers(bool enabled);

    // Appends "/" to BACKUP_FOLDER in memory when missing and computes S from the current hour.
    // False (a failure noted) when BACKUP_FOLDER or LOCAL_SID cannot name a set folder.
    bool computeFolder();
    const QString& folder() const { return folder_; }
    // Deletes every file in S and below it (the sub-folders stay); no link is followed out of
    // the set, and a set folder that is itself a link is refused. Then makeFolder makes S. Each
    // is false (a failure noted) when it could not be done.
    bool emptyFolder();
    bool makeFolder();

    // Makes the folder of each file's place in the set; with a prefix, the detail line
    // "<prefix>md <folder>" before each.
    void makeFolders(const QStringList& files, const QString& tracePrefix = QString());
    // Writes S/restore.txt: "Destinations", 12 hyphens, the extra header lines, then one line
    // "name;path" per file.
    void writeManifest(const QStringList& extraHeader, const QStringList& files);

    // Copies one file (through the copier, waiting for it); a failed copy is noted.
    bool copy(const QString& source, const QString& target);
    // Copies the parameter file from `hostIp` to S/init.ora.
    void copyParameterFile(const QString& hostIp);
    // Has the database on `side` (reached as `hostIp`) switch its log and write a backup control
    // file, placed at the set path of each control file; then a standby control file, placed
    // there with ".stby" appended. Each statement runs under its script name `tag`.
    void placeBackupControlFiles(const QString& side, const QString& hostIp, const QString& tag);
    void placeStandbyControlFiles(const QString& side, const QString& hostIp, const QString& tag);

    // Detail-log lines around every copy ("<prefix>enter FileCopy a -> b", "... exit ...").
    void traceCopies(const QString& prefix) { copyTrace_ = prefix; }

    // Notes a failed step: an error line now, the tally for the end.
    void fail(const QString& why);
    bool failed() const { return !failures_.isEmpty(); }
    const QStringList& failures() const { return failures_; }
    // "Backup completed" when no step failed; otherwise the failure in the function log, the
    // error log, LastError and a mail.
    void report();

  private:
    void placeOneControlFile(const QString& statement, const QString& side, const QString& hostIp,
                             const QString& temporary, const QString& working,
                             const QString& suffix, const QString& tag);

    QString procedure_;
    QString job_;
    QString folder_;
    QString copyTrace_;
    QStringList failures_;
};
