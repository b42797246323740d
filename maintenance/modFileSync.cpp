/*
 * Mirrors the folders in the list read through OperatorTables::kFileSyncFolders from the primary
 * host onto the same paths on this host. FileSync runs only when ROLE is not PRIMARY and the job
 * is not already marked active. It turns the FILESYNC button green, reads the folder rows and
 * hands each one to syncFolder in its own trapStep call, with a 500 ms pause between folders
 * during which events are served. syncFolder refuses unsafe paths, skips a source that is missing
 * or empty, creates the target and runs rsync bounded by kFolderTimeoutMs. Each skip or failure is
 * written to the log and recorded with logError.
 */
#include "maintenance/modFileSync.h"

#include <QDir>
#include <QFileInfo>

#include "platform/BoundedCall.h"
#include "platform/Clock.h"
#include "platform/PeerPath.h"
#include "platform/ProgramFolder.h"
#include "shared_state/Globals.h"
#include "shared_state/frm_MAIN_State.h"
#include "startup_config/ErrorLine.h"
#include "startup_config/OperatorTables.h"
#include "startup_config/execShell.h"
#include "startup_config/modACC.h"
#include "startup_config/modLOG.h"
#include "startup_config/modTOOLS.h"

namespace modFileSync {
namespace {

// Procedure name given to logError and trapStep. kJob is the key that check_active and
// uncheck_active mark while the job runs.
const QString kName = QStringLiteral("modFileSync.FileSync()");
const QString kJob = QStringLiteral("FileSync");

// One copy log per SID and host name: the LOG subfolder path followed by LOCAL_SID, "-",
// LOCAL_HOST_NAME and "-filecopy.log". rsync appends to it through --log-file.
QString copyLogPath() {
    return platform::subFolder(QStringLiteral("LOG")) + g::Config.LOCAL_SID + "-" +
           g::Config.LOCAL_HOST_NAME + "-filecopy.log";
}

// Whether the primary's folder exists and holds something. A missing folder (a share not
// mounted, a host not reached) or an empty one would make rsync delete the mirror's copy.
bool sourceHasContent(const QString& source) {
    // The probe runs under runBounded because reading a path on another host can hang. If no
    // answer comes in time, value_or yields false and the folder is skipped as if it were missing.
    // Hidden and System entries count as content, so a folder that holds only dot-files is not
    // treated as empty.
    const auto answer = platform::runBounded<bool>([source] {
        const QFileInfo folder(source);
        if (!folder.isDir()) return false;
        return !QDir(source)
                    .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden |
                               QDir::System)
                    .isEmpty();
    });
    return answer.value_or(false);
}

void syncFolder(const QString& folder) {
    modLOG::LOG_FUNC("FileSync: " + folder);
    // Checked before any path reaches rsync. Otherwise --delete would act on a relative path, on
    // the root, or on a path that climbs out with "..".
    const QString why = refusal(folder);
    if (!why.isEmpty()) {
        modLOG::LOG_FUNC("FileSync: " + folder + " skipped: " + why);
        logError(kName, dxerr::kInvalidArgument, "FileSync " + folder + ": " + why);
        return;
    }
    const QString source = platform::peer_path(g::Config.REMOTE_IP, folder);
    if (!sourceHasContent(source)) {
        const QString why = QStringLiteral("the primary's folder is missing or empty");
        modLOG::LOG_FUNC("FileSync: " + folder + " skipped: " + why);
        logError(kName, dxerr::kPathNotFound, "FileSync " + folder + ": " + why);
        return;
    }
    const QString target = platform::peer_path(g::Config.LOCAL_IP, folder);
    QDir().mkpath(target);
    // A nonzero exit code is logged and also passed to logError as the error number. A zero code
    // logs nothing after the start line.
    const int code =
        execShell::ShellRun(rsyncCommand(source, target, copyLogPath()), kFolderTimeoutMs);
    if (code != 0) {
        modLOG::LOG_FUNC("FileSync: " + folder + " failed, rsync exit code " +
                         QString::number(code));
        logError(kName, code, "rsync " + folder + " exit code " + QString::number(code));
    }
}

}  // namespace

QStringList rsyncCommand(const QString& source, const QString& target, const QString& logPath) {
    // A trailing slash makes rsync copy the folder's contents into the target instead of nesting a
    // folder of the same name inside it. "/data" becomes "/data/"; "/data/" stays as it is.
    const auto folder = [](const QString& path) { return path.endsWith('/') ? path : path + '/'; };
    return {QStringLiteral("rsync"),
            QStringLiteral("-a"),
            QStringLiteral("-A"),
            QStringLiteral("-X"),
            QStringLiteral("--delete"),
            QStringLiteral("--timeout=300"),
            "--log-file=" + logPath,
            folder(source),
            folder(target)};
}

QString refusal(const QString& folder) {
    // Checks run in this order. "data/x" and the empty string are not full paths. "/" and "//"
    // split into no parts and count as the root. "/a/../etc" holds a ".." part.
    if (!folder.startsWith('/')) return QStringLiteral("not a full path");
    const QStringList parts = folder.split('/', Qt::SkipEmptyParts);
    if (parts.isEmpty()) return QStringLiteral("the root folder");
    for (const QString& part : parts)
        if (part == QLatin1String(".") || part == QLatin1String(".."))
            return QStringLiteral("a path with . or .. parts");
    return QString();
}

void FileSync() {
    // Both early returns leave the button colour and the active mark untouched.
    if (g::Config.ROLE == QLatin1String("PRIMARY")) return;
    if (modTOOLS::check_active(kJob)) return;
    UiButton& button = mainState().cmd_FILESYNC;
    button.setBackColor(UiButton::kGreen);
    modLOG::LOG_FUNC(QStringLiteral("FileSync started"));
    trapStep(kName, [] {
        g::SqlText = OperatorTables::kFileSyncFolders;
        const auto rows = modACC::ACC_RS_FILL(g::SqlText);
        for (rows->moveFirst(); !rows->eof(); rows->moveNext()) {
            const QString folder = rows->text(QStringLiteral("FOLDERNAME"));
            trapStep(kName, [&] { syncFolder(folder); });
            platform::clock().serveEventsFor(500);
        }
    });
    modLOG::LOG_FUNC(QStringLiteral("FileSync stopped"));
    // Cleared after the outer trapStep call returns. A later FileSync checks this mark through
    // check_active.
    modTOOLS::uncheck_active(kJob);
    button.setBackColor(UiButton::kWhite);
}

}  // namespace modFileSync
