#include "standby_engine/KeptArchives.h"

#include <cerrno>
#include <cstring>
#include <optional>

#include <QDir>
#include <QFileInfo>

#include "platform/BoundedCall.h"
#include "platform/FileOperations.h"
#include "platform/FileOwnership.h"
#include "platform/PeerPath.h"
#include "shared_state/Globals.h"
#include "standby_engine/DatabaseFiles.h"
#include "standby_engine/DestructiveGuards.h"
#include "standby_engine/archive_files.h"
#include "startup_config/ErrorLine.h"
#include "startup_config/modFileCopy.h"
#include "startup_config/modLOG.h"

namespace keptarchives {
namespace {

// Most names tried for one file in the kept folder (its own, then ".1" to ".99").
constexpr int kNamesTried = 100;

QString onMirror(const QString& path) { return platform::peer_path(g::Config.LOCAL_IP, path); }

QString errorText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// The answer of one bounded step: errno, or no answer in time.
std::optional<int> boundedStep(std::function<int()> step) {
    return platform::runBounded<int>(std::move(step));
}

// Makes the kept folder when it is missing, with the archive folder's owner, group and mode.
// Empty when the folder is there at the end, else why not.
QString makeKeptFolder(const QString& archiveFolder, const QString& kept) {
    const QString folder = onMirror(kept);
    const auto isFolder = [folder] {
        return platform::runBounded<bool>([folder] { return QFileInfo(folder).isDir(); });
    };
    const std::optional<bool> exists = isFolder();
    if (!exists) return "no answer from " + folder;
    if (*exists) return QString();
    const std::optional<platform::FileAttributes> attributes =
        dbfiles::attributesOf(onMirror(archiveFolder));
    if (!attributes) return "the owner of " + archiveFolder + " cannot be read";
    const std::optional<int> made =
        boundedStep([folder] { return platform::makeFolder(folder, 0700); });
    if (!made) return "no answer from " + folder;
    // Made meanwhile, or a file that takes the name (which is left as it is).
    if (*made == EEXIST) return isFolder().value_or(false) ? QString() : kept + " is no folder";
    if (*made != 0) return "cannot make " + kept + ": " + errorText(*made);
    const platform::FileAttributes given = *attributes;
    const std::optional<QString> missing = platform::runBounded<QString>(
        [folder, given] { return platform::giveAttributes(folder, given); });
    if (!missing) return "no answer from " + folder;
    if (!missing->isEmpty()) return "the folder " + kept + " " + *missing;
    return QString();
}

// Across filesystems: copied as the database's file (owner, group, mode and time kept), the copy
// checked by its size, and only then the original deleted. Empty when moved, else why not.
QString copyAcross(const QString& source, const QString& target) {
    QString failure;
    if (!modFileCopy::FileCopy(source, target, &failure)) return "copy failed: " + failure;
    const std::optional<qint64> original = archive_files::fileSize(source);
    if (!original || archive_files::fileSize(target) != original) {
        archive_files::deleteFile(target);
        return "the copy in " + target + " is not complete";
    }
    const archive_files::FileOutcome deleted = archive_files::deleteFile(source);
    if (!deleted.ok()) return "copied, but the original cannot be deleted";
    return QString();
}

// Moves one file into the kept folder under its own name or the first free one after it. The
// name it has there, or no value with `why` set.
std::optional<QString> moveOne(const QString& source, const QString& keptFolder,
                               const QString& name, QString& why) {
    for (int attempt = 0; attempt < kNamesTried; ++attempt) {
        const QString kept = attempt == 0 ? name : name + "." + QString::number(attempt);
        const QString target = keptFolder + "/" + kept;
        const std::optional<int> moved =
            boundedStep([source, target] { return platform::moveFile(source, target); });
        if (!moved) {
            why = "no answer from " + source;
            return std::nullopt;
        }
        if (*moved == 0) return kept;
        if (*moved == EEXIST) continue;
        if (*moved != EXDEV) {
            why = errorText(*moved);
            return std::nullopt;
        }
        // Another filesystem: a free name is found first, as the copy replaces what it finds.
        const std::optional<bool> taken = archive_files::isOrdinaryFile(target);
        if (!taken) {
            why = "no answer from " + target;
            return std::nullopt;
        }
        if (*taken) continue;
        why = copyAcross(source, target);
        if (why.isEmpty()) return kept;
        return std::nullopt;
    }
    why = "no free name for " + name + " in " + keptFolder;
    return std::nullopt;
}

}  // namespace

QString folderBeside(const QString& archiveFolder) {
    const QString folder = QDir::cleanPath(archiveFolder);
    if (!folder.startsWith('/') || folder == QLatin1String("/")) return QString();
    return folder + QStringLiteral("_not_applied");
}

Moved moveBeside(const QString& archiveFolder, const QStringList& names, const QString& procedure) {
    Moved result;
    result.folder = folderBeside(archiveFolder);
    if (names.isEmpty()) return result;
    if (result.folder.isEmpty()) {
        result.left = names;
        result.why = "no folder beside " + archiveFolder;
    } else {
        result.why = makeKeptFolder(QDir::cleanPath(archiveFolder), result.folder);
        // Kept where the primary's host sees them too, they would be in reach of its database.
        if (result.why.isEmpty() && guards::sameFileOnBothHosts(result.folder))
            result.why = result.folder + " is no folder of this host alone";
        if (!result.why.isEmpty()) result.left = names;
    }
    if (result.left.isEmpty()) {
        const QString from = onMirror(QDir::cleanPath(archiveFolder));
        const QString to = onMirror(result.folder);
        for (const QString& name : names) {
            QString why;
            const std::optional<QString> kept = moveOne(from + "/" + name, to, name, why);
            if (kept) {
                result.moved[name] = *kept;
                continue;
            }
            result.left << name;
            if (result.why.isEmpty()) result.why = why;
            logError(procedure, dxerr::kPermissionDenied,
                     "Not moved to " + result.folder + ": " + from + "/" + name + " (" + why + ")");
        }
    } else {
        logError(procedure, dxerr::kPermissionDenied,
                 "Not moved to " + result.folder + " (" + result.why +
                     "): " + printable(names.join(QStringLiteral(", "))));
    }
    return result;
}

bool keepOtherIncarnation(const QString& source, const QString& destination,
                          const QString& procedure) {
    const std::optional<bool> present = archive_files::isOrdinaryFile(destination);
    if (!present || !*present) return true;
    const std::optional<modTOOLS::LogHeader> there = archive_files::archiveHeader(destination);
    if (!there || !there->resetlogs) return true;
    const std::optional<modTOOLS::LogHeader> coming = archive_files::archiveHeader(source);
    if (!coming || !archive_files::ofAnotherIncarnation(there, coming->resetlogs)) return true;
    const QString folder = guards::localPathOf(guards::folderOf(destination));
    const QString name = archive_files::fileNameOf(destination);
    const Moved moved = moveBeside(folder, {name}, procedure);
    if (!moved.left.isEmpty()) {
        const QString text = "Not copied: " + destination +
                             " holds an archive of another incarnation (RESETLOGS SCN " +
                             QString::number(*there->resetlogs) +
                             "), which could not be moved to " + moved.folder + " (" + moved.why +
                             ")";
        logError(procedure, dxerr::kPermissionDenied, text);
        g::LastError = text;
        return false;
    }
    modLOG::LOG_FUNC("Archive of another incarnation (RESETLOGS SCN " +
                     QString::number(*there->resetlogs) + ") kept: " + destination + " moved to " +
                     moved.folder + "/" + moved.moved.begin()->second);
    return true;
}

}  // namespace keptarchives
