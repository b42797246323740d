// One simulated Oracle database: its instance state and dictionary tables in a SQLite
// file, its files on its host's tree. Every public operation runs as one SQLite
// transaction, so concurrent sqlplus processes on the same database see each other's
// changes whole.
#pragma once

#include <cstdint>
#include <exception>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sim/host_files.h"
#include "sim/oracle_functions.h"
#include "sim/result_format.h"
#include "sim/sim_config.h"
#include "sim/sqlite_db.h"

namespace sim {

enum class InstanceStatus { Down, Started, Mounted, Open };

// The destination of archives kept in the recovery area (DB_RECOVERY_FILE_DEST).
inline const std::string kRecoveryAreaDestination = "USE_DB_RECOVERY_FILE_DEST";
// Where an archive's name in the recovery area holds the part the archiver makes unique.
inline const std::string kUniquePart = "%u";

// What a statement or command answers: message lines, or an Oracle error stack.
struct Reply {
    std::vector<std::string> lines;
    bool error = false;
    std::size_t errorOffset = 0;  // where SQL*Plus puts its "*" under the statement
    // A log switch that cannot reuse the next online log before it is archived: the session
    // waits (nothing was changed) until the archiving frees it.
    bool waitsForArchival = false;

    static Reply ok(std::string line) { return Reply{{std::move(line)}, false, 0}; }
    static Reply fail(std::vector<std::string> lines, std::size_t offset = 0) {
        return Reply{std::move(lines), true, offset};
    }
};

struct QueryResult {
    std::vector<ResultColumn> columns;
    std::vector<std::vector<Cell>> rows;
};

// State a SQL*Plus session keeps between its statements.
struct SessionState {
    SqlContext sql;
    bool sysdba = false;
    bool recoveryInProgress = false;  // ALTER DATABASE RECOVER waiting for the next log
};

struct StartupOptions {
    enum class Stage { Nomount, Mount, Open } stage = Stage::Open;
    std::optional<std::string> pfile;  // a path on the client's filesystem
    bool force = false;
    bool readOnly = false;
    bool standbyMount = false;
};

struct RecoveryOptions {
    bool standby = false;
    bool managed = false;
    bool cancel = false;
    bool disconnect = false;
    // AUTOMATIC or LOGFILE: where the archives come from. A recovery statement without either
    // would prompt for each log's name, which a statement cannot.
    bool automatic = false;
    bool logfile = false;
    // USING BACKUP CONTROLFILE: the control file is taken as a backup, older than the datafiles.
    bool backupControlfile = false;
    std::optional<std::string> untilTime;  // canonical
    bool sqlplusCommand = false;           // RECOVER command rather than ALTER DATABASE
};

// Where a RECOVER clause breaks the documented grammar: the error line and the index of the
// word it stands at.
struct ClauseError {
    std::string line;
    std::size_t word = 0;
};

// Reads the words after RECOVER (a time literal with its quotes) into `options`, as the
// documented grammar has them: UNTIL TIME takes 'YYYY-MM-DD:HH24:MI:SS', and the parallel
// clause comes after the clauses of a full database recovery, never between them.
std::optional<ClauseError> readRecoveryClause(const std::vector<std::string>& words,
                                              RecoveryOptions& options);

// How a hang fault is configured: none, for ever, or a bounded number of seconds.
struct HangKnob {
    bool forever = false;
    double seconds = 0;
};

class OracleDatabase {
  public:
    OracleDatabase(const DatabaseEntry& entry, const std::string& thisHost);

    const DatabaseEntry& entry() const { return entry_; }
    Database& db() { return db_; }
    const HostFs& fs() const { return fs_; }
    // The instance's files as its owner reaches them.
    const FileAccess& access() const { return access_; }
    std::filesystem::path hostPath(const std::string& path) const { return fs_.path(path); }

    // --- knobs and clock
    std::optional<std::string> knob(const std::string& name);
    void setKnob(const std::string& name, const std::optional<std::string>& value);
    std::string now();
    std::optional<HangKnob> hang();
    // A host is cut off from the network while one of the databases on it carries the cut-off
    // fault: nothing passes between it and any other host, either way. A database whose state
    // cannot be read cuts nothing off.
    static bool hostCutOff(const SimConfig& config, const std::string& host,
                           const std::string& thisHost);

    // --- state
    InstanceStatus status();
    // The release's first number (10 for 10.2.0.4.0): where Oracle's answers differ between
    // releases, the simulated database answers as its own release does.
    int majorVersion();
    // OPEN_MODE as V$DATABASE shows it for an open database; nothing when it is not open.
    std::optional<std::string> displayedOpenMode();
    std::string statusText();
    std::string controlfileType();

    // Whether a log filled in ARCHIVELOG mode is archived without being asked: always from
    // 10g on; before 10g only while the archiver runs (LOG_ARCHIVE_START = TRUE at the start,
    // or ALTER SYSTEM ARCHIVE LOG START since).
    bool archivesAutomatically();
    // Writes the alert log's lines of a log switch that waits for archiving.
    void noteArchivalRequired();

    // --- logon: empty lines on success with the banner to print
    Reply logon(const std::string& user, const std::string& password, bool sysdba, bool viaAlias);

    // --- work the background processes would have done since the last call: due
    // archiving of slow switches and managed-recovery apply.
    void backgroundWork();

    // --- SQL and SQL*Plus commands
    // Runs one SQL statement (without its ";"); queries fill result.
    Reply execute(const std::string& statement, SessionState& session,
                  std::optional<QueryResult>& result);
    Reply startup(const StartupOptions& options, SessionState& session);
    Reply shutdown(const std::string& mode, SessionState& session);
    Reply recover(const RecoveryOptions& options, SessionState& session);

    // --- operations simctl uses directly (each in its own transaction)
    Reply switchLogfile(bool archiveNow);
    Reply addDatafile(const std::string& tablespace, const std::string& path, std::int64_t bytes,
                      bool createFile);
    void appendAlertLines(const std::vector<std::string>& lines);
    // The archives of `sequence` are gone and their records name no file (NAME NULL), as
    // after a log was cleared or a backup deleted its input.
    void clearArchivedLog(std::int64_t sequence);

    // --- building blocks for creation
    void writeControlFiles();
    ControlFile controlFileFromState(const std::string& type);
    void loadControlFile(const ControlFile& control);
    void refreshViews();
    // V$DATABASE.CHECKPOINT_CHANGE#: the database's checkpoint as the control file records it,
    // the newest of a datafile not in backup mode (a checkpoint, a log switch, a recovery or a
    // backup's end moves it on; the redo written meanwhile does not). Taken up whenever
    // V$DATABASE is read.
    void refreshDatabaseCheckpoint();
    void refreshArchiveDests();
    std::vector<std::string> controlFilePaths();
    std::optional<std::string> parameter(const std::string& name);
    void loadParameters(const Parameters& fromFile, const std::optional<std::string>& spfile);
    // The archive of `sequence` in `destination` as LOG_ARCHIVE_FORMAT names it; in the
    // recovery area the generated name, with kUniquePart where the archiver puts its own.
    std::string archiveName(std::int64_t sequence, const std::string& destination);
    // <DB_RECOVERY_FILE_DEST>/<DB_UNIQUE_NAME>/archivelog/<YYYY_MM_DD of today>.
    std::string recoveryAreaArchiveFolder();
    // The unique part of a generated archive name.
    std::string uniquePart(std::int64_t sequence);
    std::string defaultPfilePath();
    std::string defaultSpfilePath();
    std::string passwordFilePath();
    std::string alertLogPath();
    std::int64_t nextStamp();
    // Archives every logged sequence that has no archive yet (a new database's past).
    void archiveHistory();

  private:
    Reply executeQuery(const std::string& statement, SessionState& session,
                       std::optional<QueryResult>& result);
    Reply executeAlterDatabase(const std::string& statement, SessionState& session);
    Reply executeAlterSystem(const std::string& statement, SessionState& session);
    Reply executeAlterTablespace(const std::string& statement);
    Reply executeCreateParameterFile(const std::string& statement);
    Reply executePurge(const std::string& statement, const SessionState& session);

    Reply mount(bool standbyClause);
    Reply open(const std::string& how);
    Reply activate();
    // ALTER SYSTEM CHECKPOINT: an open read-write database checkpoints its datafiles (those in
    // backup mode keep their headers) at a new SCN; a mounted one writes nothing, and an
    // instance without a mounted database refuses it.
    Reply checkpoint();
    Reply setLogMode(bool archivelog);
    Reply writeControlFileCopy(const std::string& path, bool standby, bool reuse);
    Reply backupMode(const std::string& tablespace, bool begin);
    Reply addTempfile(const std::string& tablespace, const std::string& path, std::int64_t bytes,
                      bool reuse);
    Reply setParameter(const std::string& name, const std::string& value, const std::string& scope);
    // ORA-02097 with the reason when a new value of an archive destination parameter cannot
    // go with the destinations the instance uses.
    std::optional<Reply> refusedDestinationChange(const std::string& name,
                                                  const std::string& shown);
    Reply recoverLocked(const RecoveryOptions& options, SessionState& session);
    Reply applyArchives(const RecoveryOptions& options, SessionState& session);
    struct ApplyOutcome {
        std::int64_t next = 0;  // first sequence not applied
        int applied = 0;
        std::string lastApplied;
        bool stoppedByTime = false;
        std::vector<std::string> failure;  // the error that ended the recovery session
        std::int64_t checkpointChange = 0;
        std::string checkpointTime;
    };
    // Applies the archives present from the first one the datafiles need; with `apply` false it
    // only finds that first one.
    ApplyOutcome applyPresent(const std::optional<std::string>& untilTime, bool apply = true);
    // The lines of an automatic recovery that stopped at a log it could not open (`expected`),
    // after the three that name it.
    void appendMissingArchive(const ApplyOutcome& out, const std::string& expected,
                              std::vector<std::string>& lines);
    struct FoundArchive {
        std::string name;
        RedoHeader header;
    };
    // The archive of `sequence` under the name the database's own archive destinations and
    // LOG_ARCHIVE_FORMAT give it, first destination first; recovery searches no folder.
    std::optional<FoundArchive> findArchive(std::int64_t sequence);
    // The datafiles an archive adds, as STANDBY_FILE_MANAGEMENT has it: created (AUTO) or
    // entered as UNNAMEDnnnnn, which ends the recovery session (the lines of its error).
    std::optional<std::vector<std::string>> addDatafiles(const std::vector<RedoEvent>& events,
                                                         std::int64_t sequence,
                                                         const std::string& archive);
    // Backups an archive ends: the files' copies become consistent.
    void endBackups(const std::vector<RedoEvent>& events);
    void registerDatafile(std::int64_t number, const std::string& tablespace,
                          std::int64_t tablespaceNumber, std::int64_t bytes,
                          const std::string& path);
    // Notes what recovery of the current redo log must act on (primary only).
    void recordRedoEvent(const std::string& kind, const std::string& detail);
    std::optional<Reply> fuzzyDatafile();
    // The first datafile that is not consistent (its backup's end not recovered yet): the lines
    // naming it, as the release words them; nothing when every datafile is consistent.
    std::optional<std::vector<std::string>> inconsistentDatafile();
    // Whether the mounted control file is taken as a backup: one written by BACKUP CONTROLFILE
    // TO, or one a recovery USING BACKUP CONTROLFILE ran on, until an OPEN RESETLOGS.
    bool backupControlFile();
    // A recovery USING BACKUP CONTROLFILE: the control file takes the datafiles' checkpoints
    // from their headers and is marked as a backup.
    void takeAsBackupControlFile();
    // A datafile whose header is of another incarnation than the control file (a copy from
    // before the last RESETLOGS, or a control file from before it): the error stack with which
    // recovery, open and activation refuse it. Recovery through a RESETLOGS is not modelled.
    std::optional<std::vector<std::string>> otherIncarnationDatafile();
    // A current control file older than a datafile (a copy taken before the datafiles were
    // recovered further): the error stack with which recovery and open refuse it.
    std::optional<std::vector<std::string>> oldControlFile();
    Reply shutdownLocked(const std::string& mode);
    Reply switchLocked(bool archiveNow);
    Reply addDatafileLocked(const std::string& tablespace, const std::string& path,
                            std::int64_t bytes, bool createFile);
    std::optional<Reply> missingDatafile();
    std::optional<Reply> needsLevel(InstanceStatus level);
    // Archives the log of `sequence` to every valid destination not holding it yet; false when
    // a destination's name is taken (the archiver stops there, ORA-19504 with ORA-27038).
    bool archiveSequence(std::int64_t sequence);
    bool archivedTo(std::int64_t sequence, int destId);
    // Whether a log waits for an archive whose name was taken.
    bool archiverStuck();
    // The lowest sequence still waiting to be archived; none when none waits.
    std::optional<std::int64_t> firstNotArchived();
    // The error lines of a manual archive that could not archive the log of `sequence`.
    std::vector<std::string> notArchivedLines(std::int64_t sequence);
    void addArchivedLogRecord(const std::string& name, int destId, const RedoHeader& header,
                              const std::string& registrar, const std::string& applied,
                              const std::string& completion);
    void reuseAgedArchivedLogRecord();
    // Writes `changes` changes of redo: returns the SCN of the last one, and the database's SCN
    // (V$DATABASE.CURRENT_SCN) moves past it.
    std::int64_t advanceScn(std::int64_t changes);
    // A mounted instance takes up its SCN from the files it mounted: never below a checkpoint,
    // a log or the incarnation that its control file and datafile headers record.
    void takeUpScnFromFiles();
    // The database's checkpoint: the newest checkpoint of a datafile not in backup mode, as its
    // header holds it; nothing when no such header can be read.
    std::optional<DatafileHeader> databaseCheckpoint();
    // Enters in the control file the checkpoint a datafile's header now holds.
    void recordDatafileCheckpoint(std::int64_t file, const DatafileHeader& header);
    // The sequence a checkpoint taken now has applied: the one before the current log.
    std::int64_t appliedSequence();
    void beginIncarnation();
    void materializeDueArchives();
    // Archives every filled log still waiting for it, as ARCHIVE LOG ALL does by hand.
    void archivePending();
    // The next online log still waits to be archived: a switch cannot reuse it yet.
    bool nextLogNeedsArchiving(std::int64_t nextGroup);
    // ALTER SYSTEM ARCHIVE LOG START | STOP | ALL (CURRENT switches: switchLocked).
    Reply archiveLogClause(const std::string& word);
    void resetOnlineLogs(std::int64_t firstSequence);
    void checkpointDatafiles(std::int64_t sequence, const std::string& time, std::int64_t change);
    std::vector<std::pair<int, std::string>> validArchiveDests();

    DatabaseEntry entry_;
    std::string thisHost_;  // the client's host
    HostFs fs_;
    FileAccess access_;
    Database db_;
    SqlContext functionContext_;
};

// The lines of ORA-01034 for a statement against an instance that is not started, as the
// release writes them (11g and later add the process and session lines).
std::vector<std::string> notAvailableLines(int majorVersion);

// LOG_ARCHIVE_FORMAT's default on Unix: from 10g on "%t_%s_%r.dbf", with the incarnation's
// RESETLOGS_ID; before 10g, which has only %s, %S, %t and %T, "%t_%s.dbf": the names of an
// earlier incarnation's archives are taken again when the sequences start anew at 1.
std::string defaultArchiveFormat(int majorVersion);
// The COMPATIBLE `simctl create-*` writes into a release's new database's parameter file, as its
// database creation assistant does.
std::string defaultCompatible(int majorVersion);
// COMPATIBLE of an instance whose parameter file names none: the release's documented default
// (8.1.0 for 9i, 10.0.0 for 10g, 11.0.0 for 11.1, 11.2.0 for 11.2).
std::string compatibleWhenUnset(const std::string& version);
// Whether a COMPATIBLE value is 10.0 or higher (a release's features from 10g on in use).
bool compatibleFrom10g(const std::string& compatible);

// The statement's first words, upper-cased, for dispatching.
std::vector<std::string> leadingWords(const std::string& statement, std::size_t count);

// --- shared by the files of the instance's operations

// The redo a statement such as an open, a checkpoint, a backup's begin or end or the start of an
// incarnation writes: the SCN moves on by as much. Oracle does not say by how much; any step
// keeps the order of the numbers.
inline constexpr std::int64_t kStatementChanges = 3;

// Parameters that only a restart changes.
bool isStatic(const std::string& name);
// "'a','b'" as v$parameter shows it: "a, b".
std::string normaliseValue(const std::string& raw);
// LOG_ARCHIVE_DEST_n for some n.
bool isNumberedDestination(const std::string& name);
// LOG_ARCHIVE_DEST and LOG_ARCHIVE_DUPLEX_DEST cannot be used with LOG_ARCHIVE_DEST_n or a
// recovery area: an instance whose parameters hold both does not start.
std::optional<std::string> archiveDestinationConflict(
    const std::map<std::string, std::string>& values);

// The lines of a file that could not be created: ORA-27038 when it exists already, else
// ORA-27040 with the reason (a missing folder, or one the instance's owner may not write).
std::vector<std::string> fileCreateError(const std::string& kind, const std::string& path,
                                         bool exists,
                                         FileAccessResult why = FileAccessResult::Missing);
// Why a file could not be opened or written, from the error that said so.
FileAccessResult failureOf(const std::exception& e);

// Password file form shared by simctl and the orapwd fake.
void writePasswordFile(const std::filesystem::path& file, const std::string& password,
                       const FileAccess* access = nullptr);
bool passwordFileAccepts(const std::filesystem::path& file, const std::string& password,
                         const FileAccess* access = nullptr);

// The user a database's instance runs as: its configured owner, else whoever runs the tool.
// An owner that names no user is an error (std::runtime_error).
FileOwner ownerOf(const DatabaseEntry& entry);

// Creates the state file with its empty dictionary tables, and the views that answer for them
// on a release that lacks some of their columns.
void createStateSchema(Database& db);
// The views that answer for the dictionary tables on a release (its first number) that lacks
// some of their columns (v_database -> v9_database on 9.2): the later columns are not there, so
// a query naming one gets ORA-00904 as on the release itself. For rewriteQuery.
std::map<std::string, std::string> releaseViews(int majorVersion);
// Whether the release has the dictionary view at all (the recycle bin's came with 10g).
bool releaseHasView(const std::string& table, int majorVersion);

struct CreateOptions {
    DatabaseEntry entry;
    std::string oracleHome;
    std::string version = "10.2.0.4.0";
    std::string base = "/u01";
    int archiveDests = 1;
    std::int64_t sequence = 10;  // current online sequence of a new primary
    std::string sysPassword = "sys";
    std::string systemPassword = "manager";
    std::optional<std::string> clock;  // fixed time for the new database's clock
    // LOG_ARCHIVE_FORMAT of the new primary's parameter file; empty: the release's default.
    std::string archiveFormat;
    // COMPATIBLE of the new primary's parameter file; empty: defaultCompatible() of the release.
    std::string compatible;
};

// A new primary: files on its host, state file, instance open read write.
void createPrimary(const CreateOptions& options, const std::string& thisHost);

// A standby of an existing primary. With files, its datafiles, parameter file, password
// file and a standby control file are copied onto its host; stage is "down", "nomount"
// or "mounted". Without files only the state and the Oracle home's dbs folder exist,
// for a caller that builds the standby itself.
void createStandby(const CreateOptions& options, OracleDatabase& primary, bool withFiles,
                   const std::string& stage, const std::string& thisHost);

}  // namespace sim
