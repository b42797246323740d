#include "standby_engine/KeptArchives.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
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
#include "standby_engine/EngineValues.h"
#include "standby_engine/archive_files.h"
#include "startup_config/ErrorLine.h"
#include "startup_config/modFileCopy.h"
#include "startup_config/modLOG.h"
#include "statement_services/DB_FUNC.h"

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

// Whether `name` is named as `known`, the archive of `sequence`, names its archives: the same
// folder, and the file name cut around the sequence's digits alike.
bool followsNamingOf(const QString& name, const QString& known, double sequence) {
    if (guards::folderOf(name) != guards::folderOf(known)) return false;
    const QString file = archive_files::fileNameOf(name);
    for (const archive_files::ArchiveNaming& naming :
         archive_files::namingsOf(archive_files::fileNameOf(known), sequence))
        if (naming.sequenceOf(file)) return true;
    return false;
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

namespace {

// Moves an earlier incarnation's file `name` (a local path) into the kept folder beside its
// folder; false, with an error line (and LastError for a copy that stops), when it stays.
bool keepEarlier(const QString& name, const QString& how, const QString& procedure, bool forCopy) {
    const Moved moved =
        moveBeside(guards::folderOf(name), {archive_files::fileNameOf(name)}, procedure);
    if (!moved.left.isEmpty()) {
        const QString text = (forCopy ? "Not copied: " : "Not deleted: ") + name +
                             " is of an earlier incarnation (" + how +
                             ") and could not be moved to " + moved.folder + " (" + moved.why + ")";
        logError(procedure, dxerr::kPermissionDenied, text);
        if (forCopy) g::LastError = text;
        return false;
    }
    modLOG::LOG_FUNC("Archive of an earlier incarnation kept (" + how + "): " + name +
                     " moved to " + moved.folder + "/" + moved.moved.begin()->second);
    return true;
}

}  // namespace

Incarnation IncarnationFacts::of(const QString& name, QString* how) const {
    const auto told = [how](Incarnation found, const QString& text) {
        if (how) *how = text;
        return found;
    };
    if (namesCarryIncarnation && current) {
        const bool listed = currentArchives.count(name) > 0;
        const bool named =
            listed || std::any_of(currentArchives.begin(), currentArchives.end(),
                                  [&name](const auto& archive) {
                                      return followsNamingOf(name, archive.first, archive.second);
                                  });
        if (named)
            return told(Incarnation::Current,
                        "its name carries the RESETLOGS_ID of the primary's current incarnation");
    }
    if (rebuilt && current && guards::folderOf(name) == QDir::cleanPath(rebuilt->folder)) {
        const QString since =
            "copied since this host's standby was created from the incarnation "
            "of change " +
            QString::number(rebuilt->resetlogsChange);
        return told(
            rebuilt->resetlogsChange == *current ? Incarnation::Current : Incarnation::Earlier,
            since);
    }
    const auto own = ownArchives.find(name);
    if (own != ownArchives.end() && current)
        return told(own->second == *current ? Incarnation::Current : Incarnation::Earlier,
                    "this host's database archived it in the incarnation of change " +
                        QString::number(own->second));
    return told(Incarnation::Unknown,
                QStringLiteral("no view of either database and no record of this host tells its "
                               "incarnation"));
}

IncarnationFacts learnIncarnations(const std::map<QString, double>& currentArchives,
                                   bool askPrimary) {
    IncarnationFacts facts;
    facts.currentArchives = currentArchives;
    QStringList sides{QStringLiteral("LOCAL")};
    if (askPrimary) sides.prepend(QStringLiteral("REMOTE"));
    for (const QString& side : sides) {
        const std::shared_ptr<ResultTable> row = engine::runAsSys(
            DB_FUNC::DoSelect,
            QStringLiteral("select to_char(D.RESETLOGS_CHANGE#) as COL1, I.VERSION as COL2 from "
                           "v$database D, v$instance I;"),
            side, QStringLiteral("incarnations"));
        if (!row) continue;
        row->moveFirst();
        bool isNumber = false;
        const qint64 change = row->field(QStringLiteral("COL1")).toLongLong(&isNumber);
        if (!isNumber) continue;
        facts.current = change;
        facts.namesCarryIncarnation =
            row->field(QStringLiteral("COL2")).section('.', 0, 0).trimmed().toInt() >= 10;
        break;
    }
    const std::shared_ptr<ResultTable> own = engine::runAsSys(
        DB_FUNC::DoSelect,
        QStringLiteral("select A.NAME as COL1, to_char(A.RESETLOGS_CHANGE#) as COL2 from "
                       "v$archived_log A, v$database D where D.CONTROLFILE_TYPE = 'CURRENT' and "
                       "A.NAME is not null order by A.RECID;"),
        QStringLiteral("LOCAL"), QStringLiteral("own_archives"));
    if (own)
        for (own->moveFirst(); !own->eof(); own->moveNext()) {
            bool isNumber = false;
            const qint64 change = own->field(QStringLiteral("COL2")).toLongLong(&isNumber);
            if (isNumber) facts.ownArchives[own->field(QStringLiteral("COL1"))] = change;
        }
    facts.rebuilt = modACC::mirrorRebuilt();
    return facts;
}

FactsSource factsOnce(const std::map<QString, double>& currentArchives, bool askPrimary) {
    auto learnt = std::make_shared<std::optional<IncarnationFacts>>();
    return [learnt, currentArchives, askPrimary]() -> const IncarnationFacts& {
        if (!*learnt) *learnt = learnIncarnations(currentArchives, askPrimary);
        return **learnt;
    };
}

bool clearForCopy(const QString& name, const FactsSource& facts, const QString& procedure) {
    const std::optional<bool> present = archive_files::isOrdinaryFile(onMirror(name));
    if (!present) {
        g::LastError = "Not copied: no answer from " + onMirror(name);
        logError(procedure, dxerr::kPathNotFound, g::LastError);
        return false;
    }
    if (!*present) return true;
    QString how;
    const Incarnation found = facts().of(name, &how);
    if (found == Incarnation::Current) return true;
    if (found == Incarnation::Unknown) {
        const QString text = "Not copied: " + name + " is there already, of an incarnation " +
                             "not known (" + how + "): it is kept and not written over";
        logError(procedure, dxerr::kPermissionDenied, text);
        modLOG::LOG_FUNC(text);
        g::LastError = text;
        return false;
    }
    return keepEarlier(name, how, procedure, true);
}

bool deletableByCleanUp(const QString& name, const IncarnationFacts& facts,
                        const QString& procedure) {
    QString how;
    const Incarnation found = facts.of(name, &how);
    if (found == Incarnation::Current) return true;
    if (found == Incarnation::Earlier)
        keepEarlier(name, how, procedure, false);
    else
        modLOG::LOG_DETAIL(procedure + ": not deleted, of an incarnation not known (" + how +
                           "): " + name);
    return false;
}

}  // namespace keptarchives
