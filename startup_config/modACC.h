#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include "startup_config/AccRecordset.h"
#include "startup_config/SqliteDb.h"
#include "startup_config/SteppedDownRow.h"

// The windows the program can open first; the entry point picks one.
class FirstWindows {
  public:
    virtual ~FirstWindows() = default;
    virtual void showSetup() = 0;
    // Whether an operator can be shown a window: the setup wizard and the configuration-file
    // chooser wait for one, so without a display they are not opened.
    virtual bool hasDisplay() const { return true; }
    virtual void showMain() = 0;
    virtual void showCheckConfig() = 0;
    virtual void showSelectConfig() = 0;
    virtual void unloadMain() = 0;
    // "-install" (true) or "-uninstall" (false): registers or removes the system service of the
    // configuration ConfigFile names; returns the program's exit code.
    virtual int changeService(bool install) = 0;
};

// The configuration database: connection, queries, statements, defaults, compaction, and the
// program's entry point.
namespace modACC {

// The process-wide connection to the active configuration database. After a failed connect it
// is a connection that is not open, so every later query and statement fails with its own
// error line.
extern std::shared_ptr<SqliteDb> CfgConnection;
// A process-wide result variable some callers keep their query result in.
extern std::shared_ptr<AccRecordset> CfgRecordset;

// Path of the active configuration database: program folder + "/CONFIG/" + ConfigFile.
QString activeDatabasePath();

void ACC_Connect();
void ACC_Disconnect();
// Runs a query; a query that cannot run gives a result with no rows. Values from fields, the
// network or Oracle go in `params`, bound to the "?" of the query, never pasted into it. When
// given, `failure` receives why the query could not run (empty when it ran), so a caller can
// tell "no rows" from "not read". The error log gets the same failure at most once a minute.
std::shared_ptr<AccRecordset> ACC_RS_FILL(const QString& query, const QVariantList& params = {},
                                          QString* failure = nullptr);
// Runs one statement in its own transaction. When given, `failure` receives why it failed
// (empty when it ran); the error log gets the failure either way, with the statement, the same
// failure at most once a minute.
void ACC_Do(const QString& statement, const QVariantList& params = {}, QString* failure = nullptr);
// Stores one CONFIG row this host changes while it runs (ROLE, STEPDOWN_OWED, ...): a file at
// the database's path that reads `value` already is left as it is; otherwise the row is written
// to that file (the program's connection made anew when it is no longer on the file at the path:
// renamed over, deleted and written anew) and read back from it through a connection of its
// own. True when stored. When not (the file spoilt, missing, not writable), with an error line,
// the row is held in memory: the alarm is raised once for each value, and the write is tried
// again by retryStoredRows until it goes through; a later store of the same key replaces it.
bool storeConfigRow(const QString& key, const QString& value);
// The value of `key` held but not stored; none when none waits.
std::optional<QString> rowNotStored(const QString& key);
// The value of `key` as this host holds it: the one waiting to be stored, else what the file at
// the database's path reads (empty without the row, or when it cannot be read).
QString configRow(const QString& key);
// The same, but none when the file at the database's path cannot be read (and no value waits):
// for a row whose absence lets the program do more than its presence does.
std::optional<QString> readConfigRow(const QString& key);
// Connects the program anew to a configuration database put back at the path, then tries the
// write of each row and archive-copy record not stored again (the minute's tick of T_ROLE_STORE,
// each load); true when none is left waiting.
bool retryStoredRows();
// Forgets the rows and archive-copy records not stored (tests).
void forgetRowsNotStored();
// Connects the program anew when its open connection is no longer on the file at the database's
// path (a copy renamed over it, or the file deleted and written anew), so that what is read and
// written next is the file the next start reads; also when its last connection could not be
// opened (a file there that was no database), so that a good file put back is used again, said
// once in the function log. Each failure to open is logged at most once a minute for each kind.
// A connection closed on purpose (the compaction, the program's end) is left as it is, and so is
// one with no file at the path.
void reconnectWhenReplaced();
// Makes `role` the role this host holds (ConfigValues' ROLE) and stores it as the row ROLE. A
// role not stored is applied by every later load instead of the stored one. True when stored.
bool storeRole(const QString& role);
// The role this host holds but could not store; empty when none.
QString roleNotStored();
// The step-down this host owes its partner after a failover the old primary did not hear: the
// old primary's address, from the CONFIG row STEPDOWN_OWED; empty when none is owed (also for a
// configuration database without the row).
QString stepDownOwed();
// Why a step-down is owed: a takeover the old primary did not hear, or the minute's check of two
// primaries, which withdraws its own once the partner's database no longer serves.
enum class OwedFor { Takeover, TwoPrimaries };
// Stores the owed step-down (the old primary's address, or empty when none is owed any more)
// as the row STEPDOWN_OWED, and why as the row STEPDOWN_OWED_FOR ("TWO PRIMARIES" for the check,
// empty otherwise).
bool storeStepDownOwed(const QString& address, OwedFor why = OwedFor::Takeover);
OwedFor stepDownOwedFor();
// When an offer of the step-down last reached the partner, by this host's clock, from the row
// STEPDOWN_TOLD; invalid when none is stored. A partner's instance running since then was told.
QDateTime stepDownToldAt();
bool storeStepDownToldAt(const QDateTime& at);
// What this host's program stored when its takeover (the failover or the planned switch)
// activated this host's database, from the row ACTIVATION: the incarnation the activation
// began and the one it ended (the partner's database's then), as the database named them
// (RESETLOGS_CHANGE# and PRIOR_RESETLOGS_CHANGE#), when (the database's RESETLOGS_TIME, by its
// clock) and the partner it took over from. None when none is stored (no takeover activated this
// host's database, or the host stepped down or made a new standby since) or the row is no such
// record. Only a host that holds it for the incarnation its database is in knows it took over.
struct ActivationRecord {
    qint64 resetlogsChange = 0;
    qint64 priorResetlogsChange = 0;
    QString activatedAt;  // "yyyy-MM-dd HH:mm:ss"
    QString partner;
};
std::optional<ActivationRecord> activationRecord();
// Stores the record (none: clears it).
bool storeActivationRecord(const std::optional<ActivationRecord>& record);
// How far a takeover of the primary role came on this host, from the CONFIG row TAKEOVER; empty
// when none is under way (also for a configuration database without the row):
// - kTakeoverSwitch, stored before "SWITCH" goes to the primary: this host's database said it is
//   a standby (or one this host activated itself) and the primary may step down from now on;
// - kTakeoverSwitchActivated, stored by the activation of a takeover before it converts this
//   host's database into a primary one;
// - kTakeoverActivated, the same for an activation outside a takeover (the "activate mirror"
//   button).
// The two activated stages say that a database of this host that is no standby any more was
// activated by this host, not left by an old primary never rebuilt (activatedHere). The row is
// cleared once the role PRIMARY is stored (by the role switch, or by the retry of a role it could
// not store), when the host steps down, at a start as PRIMARY, when a new standby creation on
// this host goes ahead, and when the role tool changes the role.
QString takeoverStage();
// Stores the stage (empty: none under way) as the row TAKEOVER: held and written again like
// every row storeConfigRow cannot store at once.
bool storeTakeover(const QString& stage);
inline const QString kTakeoverSwitch = QStringLiteral("SWITCH");
inline const QString kTakeoverSwitchActivated = QStringLiteral("SWITCH ACTIVATED");
inline const QString kTakeoverActivated = QStringLiteral("ACTIVATED");
// Whether `stage` says this host's activation began to convert its database.
inline bool activatedHere(const QString& stage) {
    return stage == kTakeoverSwitchActivated || stage == kTakeoverActivated;
}
// The step-down of this host's primary on its partner's order ("SWITCH"), from the CONFIG row
// STEPPED_DOWN: when (by this host's clock) and the partner that ordered it, as
// "yyyy-MM-dd HH:mm:ss;partner". Stored by the step-down before it stores the role MIRROR, and
// cleared once this host's database answers as a standby (its standby creation mounted it, or it
// answers so to the copies): until then it is an old primary's database, which may archive into
// its archive folders itself, and the mirror copies nothing into them, whether it answers or not.
// Empty when none is stored (also for a configuration database without the row); none when the
// configuration database cannot be read.
std::optional<QString> steppedDown();
// Stores the step-down (an invalid time clears the row): held and written again like every row
// storeConfigRow cannot store at once. The row's key and the form of its value: SteppedDownRow.h.
bool storeSteppedDown(const QDateTime& at, const QString& partner = QString());
// What the failover needs of the primary, learnt from the primary's own answers and stored as
// CONFIG rows each time it names them, so that a program started while the primary's database is
// down still knows them (a configuration database without the rows knows neither; the first
// write adds them). A value that cannot be stored is held and written again like every row
// storeConfigRow cannot store at once.
// - PRIMARY_ARCHIVE_FOLDER: the folder of the primary's archives, a local path the mirror keeps
//   its copies under too; empty when none is stored.
QString primaryArchiveFolder();
bool storePrimaryArchiveFolder(const QString& folder);
// - PRIMARY_REDO_LOGS: the primary's online redo-log members, in the database's order, separated
//   by ";"; none when none is stored. A list with a member whose path holds ";" is not stored:
//   the row is emptied, with an error line, and the result is false.
QStringList primaryRedoLogFiles();
bool storePrimaryRedoLogFiles(const QStringList& members);
// - MIRROR_REBUILT: the archive folders this host's standby creation emptied, each with the
//   RESETLOGS_CHANGE# of the primary it made the standby from: every file in such a folder since
//   is this host's copy of an archive of that incarnation. None when no creation of this host
//   emptied a folder, or when this host's database has since begun an incarnation of its own.
//   One folder to a line ("change;folder"); a row of one line is the form of earlier releases.
struct MirrorRebuilt {
    QString folder;
    qint64 resetlogsChange = 0;
};
std::vector<MirrorRebuilt> mirrorRebuilt();
// Stores the folders (none: clears the row).
bool storeMirrorRebuilt(const std::vector<MirrorRebuilt>& rebuilt);
// The archives this host's own copies put into its archive folders (the transport, the gap
// repair, the rescue of the primary's last redo), kept in the table ARCHIVE_COPIES, which is made
// when first needed: each file by its local path, with the incarnation of the primary it was
// copied for (its RESETLOGS_CHANGE#) and the sequence, what the file was when written (its size
// and modification time, so that another file put under that name later is not taken for it) and
// what it was copied from (the primary's archive, or a redo member for the rescue).
struct ArchiveCopy {
    qint64 resetlogsChange = 0;
    double sequence = 0;
    qint64 bytes = 0;
    qint64 modifiedMs = 0;  // milliseconds since the epoch
    QString source;         // the primary's path of what was copied
};
// A copy the configuration database at the path cannot take (no file there, no database, no
// CONFIG table, not writable) is held in memory and stored with the next record, read or retry
// that finds a configuration database there again. Failures are logged at most once a minute for
// each kind.
// Every copy recorded, those held included; only those held when the table cannot be read (none
// when it is missing).
std::map<QString, ArchiveCopy> archiveCopies();
// Records (or replaces) the copy written at `name`, with the copies held. False when not stored:
// it is held.
bool storeArchiveCopy(const QString& name, const ArchiveCopy& copy);
// Forgets the copies at `names` (their files deleted, moved or replaced).
void forgetArchiveCopies(const QStringList& names);
// Stores the copies held; true when none is left (retryStoredRows calls it).
bool storeHeldArchiveCopies();
void forgetHeldArchiveCopies();
// Adds every missing CONFIG key that has a default.
void ACC_CheckConfig();
// Loads the CONFIG table into the settings record and applies the host's role. A CONFIG table
// that cannot be read (no open configuration database, a file that is no database, no CONFIG
// table) keeps the settings of the last load and applies the role again with them (the role
// held, when one could not be stored); with no settings held before (the start) it applies
// nothing. The error log says why. Then false: with `unreadable` the reason goes to the caller,
// who reports it (the start refuses to run); without, the load raises the alarm itself
// (function log, LastError, mail).
bool ACC_READ_CONFIG(QString* unreadable = nullptr);
// Loads the CONFIG table into the settings record only: no default is added, nothing is
// written back, no role is applied (no address script, no service row, no socket). False, with
// the reason in `unreadable`, when the table cannot be read.
bool ACC_READ_SETTINGS(QString* unreadable = nullptr);

// The role stage of a load: labels, timers, sockets, cluster address, services.
void applyRole(const QString& subnetMask, const QString& lanName);
// The address scripts in IP-SWITCH: "setip" / "unsetip" + LOCAL_SID + ".txt".
QString setipScriptPath();
QString unsetipScriptPath();
// This host's own database's open mode as it answers now ("READ WRITE", "MOUNTED", ...; empty
// when it gives none), whatever role this host holds. The main window installs the engine's read
// when it loads (the statement runner sits on a floor above); without one no database answers,
// and no cluster address is added.
void setOpenModeReader(std::function<QString()> reader);
// Runs the address script that adds (or releases) the cluster address and waits for its end
// (bounded), so that a look at this host's addresses afterwards finds what it did; the gratuitous
// ARP that announces an added address runs on without being waited for. An add of an address this
// host does not hold yet runs only while this host's own database answers READ WRITE (the cluster
// address draws the clients to it): otherwise nothing is added, the function log says why, and the
// result is false. Then a duplicate address detection (arping -D on the script's interface, bounded
// in time) asks whether another host answers for it: when one does, or when that cannot be told,
// nothing is added, `refused` is set, and the alarm with its error line is raised once per series
// of refusals (on the primary, another host answering is raised as two primaries). True when the
// address is on this host once the script has ended (for a script this program did not write, when
// it succeeded; for a release, always).
bool runAddressScript(bool add, bool* refused = nullptr);
// What the primary's minute check of the cluster address found: whether this host serves as the
// primary (ROLE PRIMARY, the address in its script, its own database READ WRITE) and, when it
// does, whether another host answered for the address.
struct AddressSeen {
    bool primaryServes = false;
    bool otherHostAnswers = false;
};
// The primary's minute check of the cluster address (the scheduler's tick): while this host's
// own database answers READ WRITE, an address this host lacks is added again as runAddressScript
// adds it (DxError when refused), and an address it holds is checked for another host answering
// for it too: two primaries (raiseTwoPrimaries), seen by the address until no other host
// answers. The series ends at once, with its next step, when the database answers another open
// mode or this host releases the address. A mirror checks nothing. What was found goes to
// `seen`, also when DxError is thrown.
void checkClusterAddress(AddressSeen* seen = nullptr);
// Two primaries show by two signs: another host answering for the cluster address, and the
// partner's database open READ WRITE as a primary's. Both feed one series: the alarm (the error
// line under `procedure` unless it is empty, LastError, the mail) and the page's next step,
// naming `other` as the second primary, go out once when the first sign is seen, and the alarm
// once more when the partner's sign first joins a series the address's began (it names the
// databases, and since when their writes may differ); each later sighting with a procedure is
// logged, at most once a minute.
enum class TwoPrimariesSign { Address, Partner };
void raiseTwoPrimaries(TwoPrimariesSign sign, const QString& procedure, const QString& text,
                       const QString& other);
// `sign` is no longer seen: once neither is, the series ends with its next step, `why` logged.
void twoPrimariesNotSeen(TwoPrimariesSign sign, const QString& why);
// Forgets the refusal and two-primaries series and the open-mode reader (tests).
void forgetClusterAddressState();
// Rewrites both address scripts from the given values.
void writeAddressScripts(const QString& subnetMask, const QString& lanName);
// The start and stop rules for one SERVICES row.
void startServiceRow(const QString& type, const QString& command);
void stopServiceRow(const QString& type, const QString& command);

// Compacts the active configuration database in place; true when it was compacted.
bool DBCompact(QString& path, const QString& password);

// Exit codes of a start that ended at once, having done nothing.
inline constexpr int kExitNothingDone = 1;  // the configuration's lock cannot be had
inline constexpr int kExitUsage = 2;        // a command line the program does not understand
// Exit code of a "-install" or "-uninstall" that failed ("FAILD !!!"); success exits with 0.
inline constexpr int kExitServiceCommandFailed = 3;
inline constexpr int kExitSetupNeedsDisplay = 4;        // no configuration and no display for setup
inline constexpr int kExitConfigurationInUse = 5;       // another process runs this configuration
inline constexpr int kExitNoSuchConfiguration = 6;      // the command line names no configuration
inline constexpr int kExitChoiceNeedsDisplay = 7;       // several configurations, no display
inline constexpr int kExitConfigurationUnreadable = 8;  // its settings cannot be read

// Exactly "-install" or "-uninstall": the command lines that register or remove the service.
bool isServiceCommand(const QString& commandLine);

// The entry point: switches the detail log on, settles the command line, counts the
// configuration databases and shows the first window. Before the main window loads a
// configuration (and applies its role), the lock of that configuration's database file is
// taken (<database>.lock beside it, held until the process ends). Returns 0 when the program
// goes on with a window shown; otherwise the exit code of a start that applied nothing and must
// end at once, the reason said on standard error and in the detail log: a command line not
// understood (with the usage), a ".mdb" line that names no configuration database of CONFIG,
// the configuration in use by another process (or its lock not to be had), no display for the
// setup wizard or the chooser, or, for exactly "-install" or "-uninstall" with one
// configuration, FirstWindows::changeService's exit code.
int Main(const QString& commandLine, FirstWindows& windows);

// The start of a configuration whose settings cannot be read (`reason`) is refused: the reason
// goes to standard error and the detail log; returns kExitConfigurationUnreadable.
int refuseUnreadableConfiguration(const QString& reason);

// Takes the lock of the configuration named by ConfigFile for this process (as Main does before
// the main window loads it): 0 when held, otherwise the exit code of a start that must do
// nothing, the reason written to the detail log.
int lockActiveConfiguration();

// The statement as the error log shows it: values filled in, and when it touches a key ending
// in PASS every value but the key names masked.
QString statementForLog(const QString& statement, const QVariantList& params);

}  // namespace modACC
