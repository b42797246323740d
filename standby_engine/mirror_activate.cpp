// Standby activation: the standby becomes an open read-write database on copies of the
// primary's control files.

#include <QFileInfo>

#include "platform/BoundedCall.h"
#include "platform/Clock.h"
#include "platform/EventPump.h"
#include "platform/OperatorPrompt.h"
#include "platform/PeerPath.h"
#include "shared_state/Globals.h"
#include "shared_state/frm_MAIN_State.h"
#include "standby_engine/DestructiveGuards.h"
#include "standby_engine/EngineValues.h"
#include "standby_engine/archive_files.h"
#include "standby_engine/mirror.h"
#include "standby_engine/modBACKUP_RESTORE.h"
#include "standby_engine/primary.h"
#include "startup_config/ErrorLine.h"
#include "startup_config/modFileCopy.h"
#include "startup_config/modLOG.h"
#include "startup_config/modTOOLS.h"
#include "statement_services/DB_FUNC.h"
#include "statement_services/OpenMode.h"

namespace mirror {
namespace {

const QString kName = QStringLiteral("mirror.mirror_activate()");
const QString kJob = QStringLiteral("activate");
const QString kLocal = QStringLiteral("LOCAL");
using openmode::kReadWrite;

QString onMirror(const QString& path) { return platform::peer_path(g::Config.LOCAL_IP, path); }

void paintButton(unsigned color) {
    mainState().cmd_MIRROR_ACTIVATE.setBackColor(color);
    platform::pumpEvents();
}

// The size of a file of this host, or nothing when it is missing or does not answer.
std::optional<qint64> sizeOf(const QString& path) {
    const std::optional<qint64> size = platform::runBounded<qint64>([path] {
        const QFileInfo info(path);
        return info.isFile() ? info.size() : qint64{-1};
    });
    if (!size || *size < 0) return std::nullopt;
    return size;
}

// Step 7: each standby control file saved as "_old_stb" and deleted only once its copy is there
// with the same size. A repeated pass keeps the first pass's copies: they hold the only saved
// standby control files. False when a copy could not be verified: then nothing is replaced.
bool saveStandbyControlFiles(const std::vector<QString>& files, bool firstPass) {
    for (const QString& file : files) {
        const QString path = onMirror(file);
        const QString saved = path + "_old_stb";
        if (firstPass) {
            modFileCopy::FileCopy(path, saved);
            const std::optional<qint64> original = sizeOf(path);
            const std::optional<qint64> copy = sizeOf(saved);
            if (original && (!copy || *copy != *original)) {
                logError(kName, dxerr::kPermissionDenied, "The copy " + saved + " is not verified");
                g::LastError =
                    "mirror_activate : " + file + " could not be saved, nothing replaced";
                return false;
            }
        } else if (!sizeOf(saved)) {
            logError(kName, dxerr::kFileNotFound, "No saved standby control file " + saved);
            g::LastError = "mirror_activate : " + file + " has no saved copy, nothing replaced";
            return false;
        }
        modFileCopy::TryKill(path);
    }
    return true;
}

// The files this step deletes or replaces are the mirror's alone.
bool refusesFiles(const std::vector<QString>& files) {
    if (guards::refuseSameHost(kName)) return true;
    for (const QString& file : files) {
        if (!archive_files::isUsableArchiveName(file) || guards::sameFileOnBothHosts(file)) {
            logError(kName, dxerr::kInvalidArgument,
                     "Refused: " + file + " is no file of the mirror alone");
            g::LastError = "mirror_activate : refused, " + file + " is no file of the mirror alone";
            return true;
        }
    }
    return false;
}

// The copies of the primary's control files the activation puts in place are made at the
// program's start; a start that found another job running skipped them. Missing ones are made now,
// under this job's claim, while the primary's files can still be read.
void completeControlFileCopies(const std::vector<QString>& files) {
    for (const QString& file : files) {
        if (sizeOf(onMirror(file) + "_cpy")) continue;
        modLOG::LOG_FUNC("mirror_activate : no copy of " + file + ", copying the control files");
        modBACKUP_RESTORE::copyControlFilesNow();
        return;
    }
}

// Steps 6 to 11 of one pass; true when the read-back open mode is READ WRITE.
bool activateOnce(bool firstPass) {
    frm_MAIN_State& main = mainState();
    // The list is read at the program's start, which skips it while another job runs: without
    // it no control file would be replaced and the standby could not be opened.
    if (primary::control_file_count == 0) trapStep(kName, [] { primary::fillParameterLists(); });
    const std::vector<QString> files(
        primary::control_files.begin(),
        primary::control_files.begin() +
            std::min<int>(primary::control_file_count, primary::control_files.size()));
    // Without the list no control file could be replaced and the open would fail on a standby
    // already shut down: the standby is left as it is, still a recovering standby.
    if (files.empty()) {
        logError(kName, dxerr::kFileNotFound, "The primary's control files are not known");
        g::LastError = "mirror_activate : the primary's control files are not known, nothing done";
        return false;
    }
    if (refusesFiles(files)) return false;
    completeControlFileCopies(files);
    engine::runAsSys(DB_FUNC::DoSelect,
                     QStringLiteral("alter database recover cancel;\n") +
                         engine::standbyRecovery() + "\n" +
                         "alter database recover cancel;\nshutdown abort;",
                     kLocal, QStringLiteral("mirror_activate_shutdown"));
    // The control files are replaced only under an instance that is proven down.
    if (!guards::proveLocalInstanceDown(kName)) {
        g::LastError = "mirror_activate : " + g::LastError;
        return false;
    }
    if (!saveStandbyControlFiles(files, firstPass)) return false;
    for (const QString& file : files)
        modFileCopy::FileCopy(onMirror(file) + "_cpy", onMirror(file));
    engine::runAsSys(DB_FUNC::DoSelect2,
                     "startup mount pfile=" + guards::sqlLiteral(onMirror(g::Config.INIT_ORA)) +
                         ";\n" + "alter database recover until cancel;\n" +
                         "alter database recover cancel;\n" + "alter database open resetlogs;\n" +
                         "alter database activate standby database;",
                     kLocal, QStringLiteral("mirror_activate"));
    platform::clock().sleep(15000);
    const auto mode = engine::runAsSys(
        DB_FUNC::DoSelect,
        QStringLiteral("select OPEN_MODE as COL1, 'DUMMY' as COL2 from v$database;"), kLocal,
        QStringLiteral("ma_OpenMode"));
    if (mode) main.lbl_mirror_open_mode.setCaption(mode->field(QStringLiteral("COL1")));
    return main.lbl_mirror_open_mode.caption() == kReadWrite;
}

// The mirror's archive folder as a local path of this host; empty before any archive was seen.
QString archiveFolder() {
    return newest_archive_file.isEmpty()
               ? QString()
               : guards::localPathOf(guards::folderOf(newest_archive_file));
}

// Steps 13 to 15 after a successful pass. Step 14 empties the archive folder of the archives
// that were there before the activation only: the open database archives its new incarnation
// into the same folder (and the partner may force log switches meanwhile), and those archives
// are the new mirror's to copy.
void cleanUp(const QStringList& oldArchives) {
    frm_MAIN_State& main = mainState();
    const std::vector<QString> files = primary::control_files;
    for (int i = 0; i < std::min<int>(primary::control_file_count, files.size()); ++i)
        modFileCopy::TryKill(onMirror(files[i]) + "_cpy");
    const QString folder = archiveFolder();
    if (!folder.isEmpty()) {
        const int deleted = guards::deleteFilesInFolder(folder, kName, oldArchives);
        if (deleted >= 0)
            modLOG::LOG_FUNC("mirror_activate : " + QString::number(deleted) +
                             " archives from before the activation deleted in " + folder);
    }
    modLOG::LOG_FUNC("mirror_activate : " + main.lbl_mirror_open_mode.caption());
    paintButton(UiButton::kWhite);
    modTOOLS::uncheck_active(kJob);
}

void activate(const QString& ask) {
    frm_MAIN_State& main = mainState();
    for (bool firstPass = true;; firstPass = false) {
        if (engine::onPrimaryHost()) return;
        if (main.lbl_mirror_open_mode.caption() == kReadWrite) return;
        if (ask == QLatin1String("YES")) {
            const bool yes = platform::operatorPrompt().ask(
                QStringLiteral("Activate mirror?"), "Duplanexis " + g::Config.LOCAL_SID, false);
            // Whatever the answer, the marker is emptied: a marker left by a job that never
            // freed it is cleared this way. Only a Yes takes it over for the activation.
            if (yes) guards::noteMarkerTakenForActivation(kJob);
            modTOOLS::uncheck_active(kJob);
            paintButton(UiButton::kWhite);
            if (!yes) return;
        }
        if (modTOOLS::check_active(kJob)) return;
        paintButton(UiButton::kGreen);
        modLOG::LOG_FUNC(QStringLiteral("mirror_activate : "));
        main.T_SWITCH_LOG_TIMER.setEnabled(false);
        main.cmd_MIRROR_ACTIVATE.setEnabled(false);
        main.cmd_READ_ONLY.setEnabled(false);
        const QStringList oldArchives =
            archiveFolder().isEmpty() ? QStringList() : guards::filesInFolder(archiveFolder());
        if (activateOnce(firstPass)) return cleanUp(oldArchives);
        modLOG::LOG_FUNC("mirror_activate : not activated, open mode " +
                         main.lbl_mirror_open_mode.caption());
        if (g::LastError.isEmpty() || !g::LastError.startsWith("mirror_activate"))
            g::LastError =
                "mirror_activate : not activated, open mode " + main.lbl_mirror_open_mode.caption();
    }
}

}  // namespace

void mirror_activate(const QString& ask) {
    trapStep(kName, [&] { activate(ask); });
}

}  // namespace mirror
