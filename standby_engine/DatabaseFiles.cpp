#include "standby_engine/DatabaseFiles.h"

#include <cerrno>
#include <vector>

#include <QStringList>

#include "platform/BoundedCall.h"
#include "platform/FileOperations.h"
#include "platform/FileStatus.h"
#include "platform/PeerPath.h"
#include "shared_state/Globals.h"
#include "startup_config/ErrorLine.h"

namespace dbfiles {
namespace {

// One folder to make: on this host, its model on the primary.
struct FolderStep {
    QString here;
    QString onPrimary;
};

// The attributes a new folder takes: its model's, else the Oracle home's owner and group.
std::optional<platform::FileAttributes> modelFor(
    const FolderStep& step, const std::optional<platform::FileAttributes>& home) {
    const platform::FileStatus model = platform::fileStatus(step.onPrimary);
    if (model.exists() && model.isFolder)
        return platform::FileAttributes{model.uid, model.gid, model.mode};
    if (!home) return std::nullopt;
    return platform::FileAttributes{home->uid, home->gid, kFolderMode};
}

struct Made {
    bool exists = false;
    QString failure;  // a folder made without its owner, and why
};

// Runs on a bounded worker: owns its steps.
Made makeSteps(const std::vector<FolderStep>& steps, const QString& oracleHome) {
    const std::optional<platform::FileAttributes> home = platform::fileAttributes(oracleHome);
    Made made;
    for (const FolderStep& step : steps) {
        if (platform::fileStatus(step.here).exists()) continue;
        const int error = platform::makeFolder(step.here, 0700);
        if (error != 0 && error != EEXIST) return made;
        const std::optional<platform::FileAttributes> model = modelFor(step, home);
        const QString missing =
            model ? platform::giveAttributes(step.here, *model) : QStringLiteral("has no model");
        if (!missing.isEmpty() && made.failure.isEmpty())
            made.failure = "The folder " + step.here + " " + missing;
    }
    made.exists = true;
    return made;
}

}  // namespace

std::optional<platform::FileAttributes> attributesOf(const QString& path) {
    return platform::runBounded<std::optional<platform::FileAttributes>>(
               [path] { return platform::fileAttributes(path); })
        .value_or(std::nullopt);
}

bool makeFolder(const QString& folder, const QString& procedure) {
    std::vector<FolderStep> steps;
    QString walked;
    for (const QString& piece : folder.split('/', Qt::SkipEmptyParts)) {
        walked += "/" + piece;
        steps.push_back({platform::peer_path(g::Config.LOCAL_IP, walked),
                         platform::peer_path(g::Config.REMOTE_IP, walked)});
    }
    const QString home = platform::peer_path(g::Config.LOCAL_IP, g::Config.ORA_HOME);
    const std::optional<Made> made =
        platform::runBounded<Made>([steps, home] { return makeSteps(steps, home); });
    if (!made) {
        logError(procedure, dxerr::kPathNotFound, "No answer: " + folder);
        return false;
    }
    if (!made->failure.isEmpty()) logError(procedure, dxerr::kPermissionDenied, made->failure);
    return made->exists;
}

bool giveToOracleOwner(const QString& path, unsigned mode, const QString& procedure) {
    const QString home = platform::peer_path(g::Config.LOCAL_IP, g::Config.ORA_HOME);
    const std::optional<QString> missing = platform::runBounded<QString>([path, home, mode] {
        const std::optional<platform::FileAttributes> owner = platform::fileAttributes(home);
        if (!owner) return QStringLiteral("has no owner: the Oracle home %1 is missing").arg(home);
        return platform::giveAttributes(path, {owner->uid, owner->gid, mode});
    });
    if (missing && missing->isEmpty()) return true;
    logError(procedure, dxerr::kPermissionDenied,
             missing ? "The file " + path + " " + *missing : "No answer: " + path);
    return false;
}

}  // namespace dbfiles
