// Standby creation: the whole standby database built on the mirror host from the running primary
// or from a backup set, and the temp files of a standby opened read only.

#include <cmath>
#include <map>
#include <optional>

#include <QStringList>

#include "platform/Clock.h"
#include "platform/EventPump.h"
#include "platform/OperatorPrompt.h"
#include "platform/PeerPath.h"
#include "shared_state/Globals.h"
#include "shared_state/frm_MAIN_State.h"
#include "standby_engine/BackupChooser.h"
#include "standby_engine/BackupSet.h"
#include "standby_engine/DatabaseFiles.h"
#include "standby_engine/DestructiveGuards.h"
#include "standby_engine/EngineValues.h"
#include "standby_engine/KeptArchives.h"
#include "standby_engine/PasswordFile.h"
#include "standby_engine/archive_files.h"
#include "standby_engine/mirror.h"
#include "standby_engine/modBACKUP_RESTORE.h"
#include "standby_engine/modORAERROR.h"
#include "standby_engine/primary.h"
#include "startup_config/ErrorLine.h"
#include "startup_config/OperatorAlarm.h"
#include "startup_config/TextNumber.h"
#include "startup_config/modACC.h"
#include "startup_config/modFileCopy.h"
#include "startup_config/modLOG.h"
#include "startup_config/modTOOLS.h"
#include "statement_services/DB_FUNC.h"
#include "statement_services/OpenMode.h"

namespace mirror {
namespace {

const QString kCreateName = QStringLiteral("mirror.mirror_create()");
const QString kTempfilesName = QStringLiteral("mirror.mirror_create_tempfiles()");
const QString kJob = QStringLiteral("create");
const QString kJobLog = QStringLiteral("mirror_create");
const QString kRemote = QStringLiteral("REMOTE");
const QString kLocal = QStringLiteral("LOCAL");
// Statements of one step go in one script, one to a line (LF, as every file written here).
const QString kNewLine = QStringLiteral("\n");

// How often the wait for the backup chooser looks whether it delivered or closed.
constexpr int kChooserPollMs = 200;

QString onMirror(const QString& path) { return platform::peer_path(g::Config.LOCAL_IP, path); }
QString onPrimary(const QString& path) { return platform::peer_path(g::Config.REMOTE_IP, path); }

std::shared_ptr<ResultTable> runSql(const QString& statement, const QString& side,
                                    const QString& tag) {
    return engine::runAsSys(DB_FUNC::DoSelect, statement, side, tag);
}

// The COL1 (and COL2) texts of a result, in its order.
QStringList column(const std::shared_ptr<ResultTable>& rows, const QString& name) {
    QStringList values;
    if (!rows) return values;
    for (rows->moveFirst(); !rows->eof(); rows->moveNext()) values << rows->field(name);
    return values;
}

bool askYes(const QString& question, const QString& title) {
    return platform::operatorPrompt().ask(question, title, false);
}

QString title() { return "Duplanexis " + g::Config.LOCAL_SID; }

// The parameter file as a startup statement names it: this host's file by its peer path, as a
// quoted literal.
QString parameterFileLiteral() { return guards::sqlLiteral(onMirror(g::Config.INIT_ORA)); }

const QString kAllFilesQuery =
    QStringLiteral("select NAME as COL1, 'DUMMY' as COL2 from v$datafile ") +
    QStringLiteral("UNION SELECT name as COL1, 'DUMMY' as COL2 FROM v$tempfile ") +
    QStringLiteral("UNION SELECT name as COL1, 'DUMMY' as COL2 FROM v$controlfile ");
const QString kRedoMembersPiece =
    QStringLiteral("UNION SELECT MEMBER as COL1, 'DUMMY' as COL2 FROM v$logfile ");

struct Datafile {
    QString tablespace;
    QString path;
};

// One creation: its steps share the datafile list, the chosen set and the activation watch.
class Creation {
  public:
    void run();

  private:
    void makeFolders();
    bool chooseSource();
    void recreateInstanceFiles();
    bool deleteOldFiles();
    void readDatafiles();
    void copyOnline();
    void emptyArchiveFolders();
    bool emptyArchiveFolder(const QString& folder, const keptarchives::IncarnationFacts& facts);
    void copyFromBackup();
    void copyParameterFile();
    void placeStandbyControlFiles();
    void placeBackupControlFiles();
    void startMounted();
    bool followsPrimaryIncarnation();
    void resumeMirroring(bool follows);
    bool stopped() const { return watch_.interrupted(QStringLiteral("mirror_create")); }
    void giveUp(const QString& why);

    guards::ActivationWatch watch_;
    bool fromBackup_ = false;
    QString setFolder_;
    std::vector<Datafile> datafiles_;
};

void Creation::giveUp(const QString& why) {
    modLOG::LOG_FUNC("mirror_create : " + why);
    if (!why.isEmpty()) g::LastError = "mirror_create : " + why;
    frm_MAIN_State& main = mainState();
    main.cmd_CREATE_MIRROR.setBackColor(UiButton::kWhite);
    main.cmd_SWITCH_LOG.setBackColor(UiButton::kWhite);
    if (main.lbl_PROCESS.caption() == kJob) modTOOLS::uncheck_active(kJob);
}

// Step 6: the folder of every file of the primary exists on the mirror (made directly, no
// shell), each folder made owned as the primary's. A name that is no absolute path inside the
// host's tree makes no folder.
void Creation::makeFolders() {
    const auto rows =
        runSql(kAllFilesQuery + kRedoMembersPiece, kRemote, QStringLiteral("mirror_create"));
    for (const QString& file : column(rows, QStringLiteral("COL1"))) {
        trapStep(kCreateName, [&] {
            if (!archive_files::isUsableArchiveName(file))
                throw DxError(dxerr::kInvalidArgument, "Not a database file path: " + file);
            modLOG::LOG_FUNC(onMirror(guards::folderOf(file)) + "/");
            if (!dbfiles::makeFolder(guards::folderOf(file), kCreateName))
                throw DxError(dxerr::kPathNotFound,
                              "Cannot make " + onMirror(guards::folderOf(file)) + "/");
        });
    }
}

// The question whether to copy from a backup set, and the set, before anything is destroyed:
// closing the chooser without a choice ends the creation with the mirror as it was.
bool Creation::chooseSource() {
    fromBackup_ = askYes(QStringLiteral("create mirror from backup"),
                         "Duplanexis create " + g::Config.LOCAL_SID);
    if (!fromBackup_) return true;
    g::chosen_backup_folder.clear();
    BackupChooser& chooser = backupChooser();
    chooser.show();
    while (g::chosen_backup_folder.isEmpty() && chooser.isOpen()) {
        platform::pumpEvents();
        platform::clock().serveEventsFor(kChooserPollMs);
    }
    setFolder_ = g::chosen_backup_folder;
    if (setFolder_.isEmpty()) return false;
    modLOG::LOG_FUNC("create mirror from backup: " + setFolder_);
    if (!setFolder_.endsWith('/')) setFolder_ += '/';
    return true;
}

// Step 8: the password file made anew with the SYS password of the settings, belonging to the
// instance's owner (who reads it); the admin folders exist. orapwd is of the standby's release,
// which a physical standby shares with its primary: it takes the password on its command line up
// to 10g and on its input from 11g on. The old password file stays until the new one is there.
// The instance service has no counterpart here.
void Creation::recreateInstanceFiles() {
    modLOG::LOG_FUNC("mirror delete and create service : " + g::Config.LOCAL_SID);
    modLOG::LOG_FUNC(QStringLiteral("oradim: no instance service on this system, step skipped"));
    platform::pumpEvents();
    platform::clock().serveEventsFor(2000);
    const auto release =
        runSql(QStringLiteral("select VERSION as COL1, 'DUMMY' as COL2 from v$instance"), kRemote,
               QStringLiteral("mirror_create"));
    const QString version = release ? release->field(QStringLiteral("COL1")) : QString();
    trapStep(kCreateName, [&] { passwordfile::remake(version, kCreateName, kJobLog); });
    const QString admin = guards::folderOf(guards::folderOf(g::Config.INIT_ORA));
    for (const char* sub : {"bdump", "cdump", "create", "pfile", "udump"})
        trapStep(kCreateName, [&] { dbfiles::makeFolder(admin + "/" + sub, kCreateName); });
    modLOG::LOG_DETAIL(QStringLiteral("func mirror_create -> "));
}

// Step 10: the mirror's old datafiles, temp files and control files go, once the mirror's
// instance is proven down and none of them is the primary's own file.
bool Creation::deleteOldFiles() {
    const QStringList files = column(
        runSql(kAllFilesQuery, kRemote, QStringLiteral("mirror_create")), QStringLiteral("COL1"));
    if (stopped()) return false;
    if (!guards::proveLocalInstanceDown(kCreateName)) {
        g::LastError = "mirror_create : " + g::LastError;
        return false;
    }
    for (const QString& file : files) {
        if (!archive_files::isUsableArchiveName(file) || guards::sameFileOnBothHosts(file)) {
            logError(kCreateName, dxerr::kInvalidArgument,
                     "Refused: " + file + " is no file of the mirror alone");
            g::LastError = "mirror_create : refused, " + file + " is no file of the mirror alone";
            return false;
        }
    }
    for (const QString& file : files) {
        const QString path = onMirror(file);
        modLOG::LOG_FUNC("Delete " + path);
        trapStep(kCreateName, [&] {
            const archive_files::FileOutcome deleted = archive_files::deleteFile(path);
            if (!deleted.ok() && deleted.error != ENOENT)
                throw DxError(dxerr::kPermissionDenied, "Cannot delete " + path);
        });
    }
    return true;
}

void Creation::readDatafiles() {
    const auto rows = runSql(QStringLiteral("select T.NAME as COL1, F.NAME as COL2 ") +
                                 "from v$datafile F, v$tablespace T " +
                                 "where F.TS# = T.TS# order by T.NAME, F.NAME",
                             kRemote, QStringLiteral("mirror_create"));
    if (!rows) return;
    for (rows->moveFirst(); !rows->eof(); rows->moveNext())
        datafiles_.push_back(
            {rows->field(QStringLiteral("COL1")), rows->field(QStringLiteral("COL2"))});
}

// Step 13: each datafile copied while its tablespace is in backup mode on the primary; the
// backup mode always ends again, also when the copy failed or the creation stops.
void Creation::copyOnline() {
    for (const Datafile& file : datafiles_) {
        const QString tablespace = guards::tablespaceName(file.tablespace);
        modLOG::LOG_FUNC("begin backup : " + file.path);
        runSql("alter tablespace " + tablespace + " end backup; " + kNewLine + "alter tablespace " +
                   tablespace + " begin backup;",
               kRemote, QStringLiteral("mirror_create"));
        platform::pumpEvents();
        modLOG::LOG_FUNC("Copy DATAFILE: " + file.path);
        const bool go = !stopped() && archive_files::isUsableArchiveName(file.path);
        if (go) modFileCopy::FileCopy(onPrimary(file.path), onMirror(file.path));
        platform::pumpEvents();
        runSql("alter tablespace " + tablespace + " end backup;", kRemote,
               QStringLiteral("mirror_create3"));
        modLOG::LOG_FUNC("end backup : " + file.path);
        if (!go) return;
    }
}

// The mirror's archive folders are emptied after an online copy: their archives are older than
// the new datafiles. The folders are those of the primary's archives of its current incarnation,
// every destination's; a name that gives no usable folder empties nothing. Only a file known to be
// of the primary's current incarnation is deleted; every other one (an old primary's own archives,
// which may hold writes the new primary never received, or a file whose incarnation nothing tells)
// is moved into the kept folder beside it, and the log says so. Each folder left empty is recorded:
// every file in it from now on is this host's copy of the primary's current incarnation. A folder
// that could not be emptied is not, and the alarm says so.
void Creation::emptyArchiveFolders() {
    trapStep(kCreateName, [] { modACC::storeMirrorRebuilt({}); });
    const auto rows = runSql("select NAME as COL1, SEQUENCE# as COLn2 from V$ARCHIVED_LOG where " +
                                 engine::currentIncarnation() + " order by SEQUENCE# desc;",
                             kRemote, QStringLiteral("DeleteArcFiles"));
    if (!rows || stopped()) return;
    std::map<QString, double> current;
    QStringList folders;
    for (rows->moveFirst(); !rows->eof(); rows->moveNext()) {
        const QString name = rows->field(QStringLiteral("COL1"));
        if (!archive_files::isUsableArchiveName(name)) continue;
        if (!folders.contains(guards::folderOf(name))) folders << guards::folderOf(name);
        if (const auto sequence = textnumber::numberOf(rows->field(QStringLiteral("COL2"))))
            current[name] = *sequence;
    }
    const keptarchives::IncarnationFacts facts = keptarchives::learnIncarnations(current);
    std::vector<modACC::MirrorRebuilt> emptied;
    for (const QString& folder : folders)
        if (emptyArchiveFolder(folder, facts) && facts.current)
            emptied.push_back(modACC::MirrorRebuilt{folder, *facts.current});
    trapStep(kCreateName, [&] { modACC::storeMirrorRebuilt(emptied); });
    trapStep(kCreateName, [] { keptarchives::forgetCopiesGone(); });
}

// Empties one archive folder as above; true when it is empty at the end.
bool Creation::emptyArchiveFolder(const QString& folder,
                                  const keptarchives::IncarnationFacts& facts) {
    QStringList copies;
    QStringList others;
    for (const QString& name : guards::filesInFolder(folder)) {
        const QString archive = archive_files::archiveOfZipCopy(name);
        const QString path = folder + "/" + (archive.isEmpty() ? name : archive);
        (facts.of(path) == keptarchives::Incarnation::Current ? copies : others) << name;
    }
    if (!copies.isEmpty()) guards::deleteFilesInFolder(folder, kCreateName, copies);
    const keptarchives::Moved kept = keptarchives::moveBeside(folder, others, kCreateName);
    if (!kept.moved.empty())
        modLOG::LOG_FUNC("mirror_create : " + QString::number(kept.moved.size()) +
                         " files not known to be of the primary's incarnation kept in " +
                         kept.folder);
    const QStringList left = guards::filesInFolder(folder);
    if (left.isEmpty() && kept.left.isEmpty() && facts.current) return true;
    QStringList shown;
    for (const QString& name : left.mid(0, 5)) shown << printable(name);
    if (left.size() > 5) shown << "and " + QString::number(left.size() - 5) + " more";
    const QString text =
        "mirror_create : " + printable(folder) + " is not empty" +
        (left.isEmpty() ? QString() : " (" + shown.join(QStringLiteral(", ")) + ")") +
        (kept.why.isEmpty() ? QString() : ": " + kept.why) +
        (facts.current ? QString() : QStringLiteral(": the primary named no incarnation")) +
        ". The incarnation of its files stays unknown: the clean-up deletes none of them. Move "
        "them out of the folder and create the standby again, or delete them by hand once you "
        "know them to be applied archives of the primary's current incarnation";
    logError(kCreateName, dxerr::kPermissionDenied, text);
    OperatorAlarm::raise(QStringLiteral("Archive folder not emptied !!!"), text);
    return false;
}

void Creation::copyFromBackup() {
    for (const Datafile& file : datafiles_) {
        const QString source = backupset::filePath(setFolder_, file.path);
        modLOG::LOG_FUNC("Copy BackupFILE: " + source);
        platform::pumpEvents();
        if (stopped()) return;
        if (!source.isEmpty()) modFileCopy::FileCopy(source, onMirror(file.path));
        platform::pumpEvents();
    }
}

void Creation::copyParameterFile() {
    if (!askYes(QStringLiteral("Copy init.ora from PRIMARY to MIRROR?"), title())) return;
    modLOG::LOG_FUNC("Copy INIT.ORA: " + g::Config.INIT_ORA);
    if (guards::sameFileOnBothHosts(g::Config.INIT_ORA)) {
        logError(kCreateName, dxerr::kInvalidArgument,
                 "Refused: " + g::Config.INIT_ORA + " is the primary's own file");
        return;
    }
    modFileCopy::FileCopy(onPrimary(g::Config.INIT_ORA), onMirror(g::Config.INIT_ORA));
}

// Step 16: a fresh standby control file of the primary in place of every control file. An older
// temporary file is deleted first, so that only the one this statement made is copied.
void Creation::placeStandbyControlFiles() {
    modLOG::LOG_FUNC(QStringLiteral("create standby controlfile"));
    const QString temporary = guards::temporaryStandbyControlFile();
    const QString fetched = onPrimary(temporary);
    archive_files::deleteFile(fetched);
    runSql(
        "alter database create standby controlfile as " + guards::sqlLiteral(temporary) + " REUSE",
        kRemote, QStringLiteral("mirror_create4"));
    if (!archive_files::isOrdinaryFile(fetched).value_or(false)) {
        logError(kCreateName, dxerr::kFileNotFound,
                 "The standby control file was not made: " + fetched);
        return;
    }
    const std::vector<QString> files = primary::control_files;
    for (int i = 0; i < std::min<int>(primary::control_file_count, files.size()); ++i) {
        modLOG::LOG_FUNC("CTL: " + files[i]);
        if (stopped()) return;
        modFileCopy::FileCopy(fetched, onMirror(files[i]));
    }
    archive_files::deleteFile(fetched);
}

void Creation::placeBackupControlFiles() {
    modLOG::LOG_FUNC(QStringLiteral("Copy standby controlfiles from backup"));
    const std::vector<QString> files = primary::control_files;
    for (int i = 0; i < std::min<int>(primary::control_file_count, files.size()); ++i) {
        modLOG::LOG_FUNC("CTL: " + files[i]);
        const QString source = backupset::standbyControlFilePath(setFolder_, files[i]);
        modLOG::LOG_FUNC("Copy BackupCTL: " + source);
        platform::pumpEvents();
        if (stopped()) return;
        if (!source.isEmpty()) modFileCopy::FileCopy(source, onMirror(files[i]));
        platform::pumpEvents();
    }
}

void Creation::startMounted() {
    modLOG::LOG_FUNC(QStringLiteral("try startup mirror MOUNTED "));
    trapStep(kCreateName, [] {
        runSql("startup nomount pfile=" + parameterFileLiteral() + ";" + kNewLine +
                   "alter database mount standby database;" + kNewLine +
                   "select OPEN_MODE as COL1, 'DUMMY' as COL2 from v$database;",
               kLocal, QStringLiteral("mCreate_startup"));
    });
    const auto mode =
        runSql(QStringLiteral("select OPEN_MODE as COL1, 'DUMMY' as COL2 from v$database;"), kLocal,
               QStringLiteral("mCreate_OpenMode"));
    if (mode) mainState().lbl_mirror_open_mode.setCaption(mode->field(QStringLiteral("COL1")));
    runSql(QStringLiteral("create spfile from pfile;"), kLocal, QStringLiteral("mCreate_OpenMode"));
    platform::clock().serveEventsFor(5000);
    platform::pumpEvents();
    modTOOLS::uncheck_active(kJob);
}

// The RESETLOGS SCN of a side's database: the incarnation its control file belongs to; none
// without an answer.
std::optional<QString> incarnationOf(const QString& side) {
    const auto rows = runSql(
        QStringLiteral("select RESETLOGS_CHANGE# as COLn1, 'DUMMY' as COL2 from v$database;"), side,
        QStringLiteral("mCreate_incarnation"));
    if (!rows) return std::nullopt;
    const QString change = rows->field(QStringLiteral("COL1"));
    if (!textnumber::numberOf(change)) return std::nullopt;
    return change;
}

// A standby follows only the incarnation its control file is of: after an activation or an open
// with RESETLOGS on the primary, the logs start at 1 again under other names, and a standby made
// from a backup set taken before can apply none of them. Said at once (error log, function log,
// LastError, mail), not found at the next failover. True unless the two are known to differ.
bool Creation::followsPrimaryIncarnation() {
    const std::optional<QString> mirror = incarnationOf(kLocal);
    const std::optional<QString> primary = incarnationOf(kRemote);
    if (!mirror || !primary || *mirror == *primary) return true;
    const QString text =
        "mirror_create : the standby is of another incarnation than the primary "
        "(RESETLOGS_CHANGE# " +
        *mirror + " here, " + *primary +
        " on the primary): it can apply none of the primary's archives. Create "
        "it again from the running primary, or from a backup set taken since "
        "the primary's last RESETLOGS (activation)";
    logError(kCreateName, dxerr::kUnexpected, text);
    OperatorAlarm::raise(QStringLiteral("MIRROR not following the PRIMARY !!!"), text);
    return false;
}

void Creation::resumeMirroring(bool follows) {
    frm_MAIN_State& main = mainState();
    modACC::ACC_READ_CONFIG();
    main.T_SWITCH_LOG_TIMER.setEnabled(true);
    main.Timer1.setEnabled(true);
    main.cmd_MIRROR_ACTIVATE.setEnabled(true);
    main.cmd_READ_ONLY.setEnabled(true);
    modTOOLS::uncheck_active(QString());
    modORAERROR::zip_alert_log();
    g::Config.RecoveryDelay = QStringLiteral("0");
    mirror_check_LogGap();
    if (!askYes(QStringLiteral("Perform full recovery?"), title())) {
        main.chk_recover.setValue(0);
        main.cmd_RECOVER_TO.setEnabled(true);
    }
    mirror_recover_time();
    primary::primary_switch_log();
    primary::primary_open_mode();
    // The creation is complete only with its temp files: a standby that could not open read
    // only (it needs more recovery) has none yet, and the operator adds them later. A standby of
    // another incarnation is never complete.
    if (mirror_create_tempfiles()) {
        if (follows) modLOG::LOG_FUNC(QStringLiteral("mirror created sucsessfully !"));
    } else if (follows) {
        const QString line = QStringLiteral(
            "mirror_create : the standby is mounted without its temp files; add them with "
            "\"create tempfiles\" once it opens read only");
        modLOG::LOG_FUNC(line);
        g::LastError = line;
    }
    modACC::ACC_READ_CONFIG();
}

void Creation::run() {
    if (engine::onPrimaryHost() || modTOOLS::check_active(kJob)) return;
    if (!askYes(QStringLiteral("(re)create mirror?"), title())) {
        modTOOLS::uncheck_active(kJob);
        return;
    }
    if (guards::refuseSameHost(kCreateName)) return giveUp(QString());
    // The lists are read here under this job's own claim: the guarded reader would find the
    // marker taken and leave them as they were.
    trapStep(kCreateName, [] { primary::fillParameterLists(); });

    frm_MAIN_State& main = mainState();
    main.T_SWITCH_LOG_TIMER.setEnabled(false);
    main.lbl_last_copied_log.setCaption(QStringLiteral("0"));
    main.lbl_mirror_last_arc.setCaption(QStringLiteral("0"));
    main.lbl_primary_last_arc.setCaption(QStringLiteral("0"));
    modLOG::LOG_FUNC(QStringLiteral("mirror_create : "));
    main.cmd_CREATE_MIRROR.setBackColor(UiButton::kGreen);
    main.lbl_mirror_open_mode.setCaption(QStringLiteral("---"));
    platform::pumpEvents();

    makeFolders();
    if (!chooseSource()) return giveUp(QStringLiteral("cancelled, no backup chosen"));
    if (stopped()) return giveUp(QString());
    // From here on the creation goes ahead: a new standby replaces whatever this host activated,
    // and a creation that stops half-way leaves a database that is no standby, which must not
    // count as this host's own activation, nor the activation recorded for a takeover. One
    // cancelled before leaves the database and the rows.
    trapStep(kCreateName, [] {
        modACC::storeTakeover(QString());
        modACC::storeActivationRecord(std::nullopt);
    });
    modLOG::LOG_FUNC(QStringLiteral("mirror shutdown "));
    runSql(QStringLiteral("shutdown abort;"), kLocal, QStringLiteral("mCreate_shutdown"));
    if (askYes(QStringLiteral("(re)create new SID?"), title())) recreateInstanceFiles();
    runSql(QStringLiteral("alter system switch logfile"), kRemote, QStringLiteral("mirror_create"));
    if (!deleteOldFiles()) return giveUp(QString());
    readDatafiles();
    if (fromBackup_) {
        // The archive folder stays as it is: nothing is recorded of its files.
        trapStep(kCreateName, [] { modACC::storeMirrorRebuilt({}); });
        copyFromBackup();
    } else {
        copyOnline();
        emptyArchiveFolders();
    }
    if (stopped()) return giveUp(QString());
    copyParameterFile();
    if (fromBackup_)
        placeBackupControlFiles();
    else
        placeStandbyControlFiles();
    if (stopped()) return giveUp(QString());
    startMounted();
    // Mounted as a standby, the database is no old primary's any more: a step-down stored before
    // is over, and its archive folders take the copies also while it gives no answer.
    trapStep(kCreateName, [] { keptarchives::endStepDownWhenStandby(kCreateName); });
    mirror_last_arc(QStringLiteral("NO"));
    platform::pumpEvents();
    if (main.lbl_mirror_open_mode.caption() == openmode::kMounted)
        resumeMirroring(followsPrimaryIncarnation());
    main.cmd_CREATE_MIRROR.setBackColor(UiButton::kWhite);
    main.cmd_SWITCH_LOG.setBackColor(UiButton::kWhite);
    modBACKUP_RESTORE::copy_controlfiles();
}

// A failure of the temp-file step: error log, function log and LastError.
void reportTempfileFailure(const QString& text) {
    logError(kTempfilesName, dxerr::kFileNotFound, text);
    modLOG::LOG_FUNC("Create tempfiles : " + text);
    g::LastError = "mirror_create_tempfiles : " + text;
}

// What a run that did not succeed said: its error lines, or that it gave no answer.
QString failureOf(const engine::CheckedRun& run) {
    return run.answered ? run.errors.join(' ') : QStringLiteral("no answer within the time limit");
}

// The temp files the mirror lists already, read from the open database (a standby that did not
// open read only cannot take temp files either); nothing when the list could not be read.
std::optional<QStringList> mirrorTempfiles() {
    const engine::CheckedRun list = engine::runCheckedAsSys(
        DB_FUNC::DoSelect,
        QStringLiteral("select FILE_NAME as COL1, 'DUMMY' as COL2 from dba_temp_files"), kLocal,
        QStringLiteral("create_tempfiles3"));
    if (!list.succeeded()) {
        reportTempfileFailure("the mirror's temp files could not be read: " + failureOf(list));
        return std::nullopt;
    }
    return column(list.rows, QStringLiteral("COL1"));
}

// Adds one temp file of the primary to the mirror, into its own tablespace, with its size in
// whole MiB rounded up. True when the statement completed without an error.
bool addTempfile(const QString& tablespace, const QString& name, const QString& bytesText) {
    const double megabytes = std::ceil(textnumber::toNumber(bytesText) / 1024 / 1024);
    const engine::CheckedRun added = engine::runCheckedAsSys(
        DB_FUNC::DoSelect,
        "alter tablespace " + guards::tablespaceName(tablespace) + " add tempfile " +
            guards::sqlLiteral(name) + " size " + textnumber::numberText(megabytes) + "M;",
        kLocal, QStringLiteral("create_tempfiles2"));
    if (!added.succeeded()) reportTempfileFailure(name + " not added: " + failureOf(added));
    return added.succeeded();
}

// The primary's temp files added to the mirror opened read only, each one the mirror's control
// file does not list yet: Oracle refuses a name it lists already (ORA-01537), whether its file
// exists or not. True when both lists were read and every missing temp file was added.
bool addTempfiles() {
    if (engine::onPrimaryHost()) return false;
    modLOG::LOG_FUNC(QStringLiteral("Create tempfiles"));
    // Whoever holds the marker gives it up: the read-only open claims it with its own name.
    const QString holder = mainState().lbl_PROCESS.caption();
    if (!holder.isEmpty()) modLOG::LOG_FUNC("Create tempfiles : busy marker taken from " + holder);
    modTOOLS::uncheck_active(holder);
    mirror_to_read_only();
    const engine::CheckedRun list = engine::runCheckedAsSys(
        DB_FUNC::DoSelect,
        // The size as text with all its digits: as a number it would show as 3.4360E+10.
        QStringLiteral("select T.NAME as COL1, F.NAME as COL2, ") +
            "to_char(F.CREATE_BYTES) as COLn3 from v$tempfile F, v$tablespace T " +
            "where F.TS# = T.TS#",
        kRemote, QStringLiteral("create_tempfiles"));
    bool made = list.succeeded();
    if (!made)
        reportTempfileFailure("the primary's temp files could not be read: " + failureOf(list));
    const std::optional<QStringList> present = made ? mirrorTempfiles() : std::nullopt;
    if (made && present && list.rows) {
        const auto& rows = list.rows;
        for (rows->moveFirst(); !rows->eof(); rows->moveNext()) {
            const QString name = rows->field(QStringLiteral("COL2"));
            if (present->contains(name)) {
                modLOG::LOG_FUNC("Create tempfiles : " + name + " is listed already");
                continue;
            }
            bool added = false;
            trapStep(kTempfilesName, [&] {
                added = addTempfile(rows->field(QStringLiteral("COL1")), name,
                                    rows->field(QStringLiteral("COL3")));
            });
            made = made && added;
        }
    }
    made = made && present.has_value();
    platform::clock().serveEventsFor(5000);
    platform::pumpEvents();
    mirror_back_to_standby();
    return made;
}

}  // namespace

void mirror_create() {
    trapStep(kCreateName, [] { Creation().run(); });
}

bool mirror_create_tempfiles() {
    bool made = false;
    trapStep(kTempfilesName, [&] { made = addTempfiles(); });
    return made;
}

}  // namespace mirror
