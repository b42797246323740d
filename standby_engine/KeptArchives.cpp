#include "standby_engine/KeptArchives.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>

#include <QDir>
#include <QFileInfo>

#include "platform/BoundedCall.h"
#include "platform/Clock.h"
#include "platform/FileOperations.h"
#include "platform/FileOwnership.h"
#include "platform/FileStatus.h"
#include "platform/PeerPath.h"
#include "shared_state/Globals.h"
#include "standby_engine/DatabaseFiles.h"
#include "standby_engine/DestructiveGuards.h"
#include "standby_engine/EngineValues.h"
#include "standby_engine/archive_files.h"
#include "startup_config/ErrorLine.h"
#include "startup_config/OperatorAlarm.h"
#include "startup_config/TextNumber.h"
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
                     "Not moved to " + result.folder + ": " + printable(from + "/" + name) + " (" +
                         why + ")");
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
        const QString text = (forCopy ? "Not copied: " : "Not deleted: ") + printable(name) +
                             " is of an earlier incarnation (" + how +
                             ") and could not be moved to " + moved.folder + " (" + moved.why + ")";
        logError(procedure, dxerr::kPermissionDenied, text);
        if (forCopy) g::LastError = text;
        return false;
    }
    modLOG::LOG_FUNC("Archive of an earlier incarnation kept (" + how + "): " + printable(name) +
                     " moved to " + moved.folder + "/" + printable(moved.moved.begin()->second));
    return true;
}

// A name of an archive of the current incarnation, as the primary's list or this host's own
// copies give them: from these the names the format gives that incarnation follow.
std::vector<std::pair<QString, double>> currentNames(const IncarnationFacts& facts) {
    std::vector<std::pair<QString, double>> names(facts.currentArchives.begin(),
                                                  facts.currentArchives.end());
    for (const auto& [name, copy] : facts.copies)
        if (facts.current && copy.resetlogsChange == *facts.current && copy.sequence > 0)
            names.emplace_back(name, copy.sequence);
    return names;
}

QString changeText(qint64 change) { return QString::number(change); }

// The stops of the copies at files whose incarnation nothing tells: each file (by its peer path,
// which names the host's tree) with when its stop was last logged. A file is forgotten once a
// copy passes it; at most kStopsKept are held, the oldest given up first.
std::map<QString, QDateTime>& stops() {
    static std::map<QString, QDateTime> held;
    return held;
}
constexpr std::size_t kStopsKept = 256;
// A stop that lasts is logged again at most this often.
constexpr qint64 kStopRepeatMs = 10 * 60 * 1000;

void reportStop(const QString& name, double sequence, const QString& how,
                const QString& procedure) {
    const QDateTime now = platform::clock().now();
    std::map<QString, QDateTime>& held = stops();
    const QString sequenceText = textnumber::numberText(sequence);
    const auto stop = held.find(onMirror(name));
    if (stop != held.end()) {
        if (stop->second.isValid() && stop->second <= now &&
            stop->second.msecsTo(now) < kStopRepeatMs)
            return;
        stop->second = now;
        modLOG::LOG_FUNC("Mirroring still stopped at sequence " + sequenceText + ": " +
                         printable(name) + " is there, of an incarnation not known");
        return;
    }
    if (held.size() >= kStopsKept) {
        const auto oldest =
            std::min_element(held.begin(), held.end(),
                             [](const auto& a, const auto& b) { return a.second < b.second; });
        held.erase(oldest);
    }
    held[onMirror(name)] = now;
    const QString kept = folderBeside(guards::folderOf(name));
    const QString text =
        "Mirroring stopped at sequence " + sequenceText + ": " + printable(name) +
        " is there already, of an incarnation not known (" + how +
        "): it is kept and not written over, and the mirror waits for that archive. If the file "
        "is not the primary's archive of sequence " +
        sequenceText + " of its current incarnation, move it into " +
        (kept.isEmpty() ? QStringLiteral("a folder of its own") : kept) +
        ": the next copy goes on. Else, or when you cannot tell, create the standby again from "
        "the running primary";
    logError(procedure, dxerr::kPermissionDenied, text);
    OperatorAlarm::raise(QStringLiteral("Mirroring stopped !!!"), text);
}

void reportGoingOn(const QString& name) {
    if (stops().erase(onMirror(name)) == 0) return;
    modLOG::LOG_FUNC("Mirroring goes on: " + printable(name) + " no longer stops the copies");
}

// What this host's database answers to whether it is a standby.
struct StandbyAnswer {
    bool answered = false;
    bool standby = false;
    QString text;  // as the log shows it
};

StandbyAnswer askStandby() {
    const std::shared_ptr<ResultTable> row = engine::runAsSys(
        DB_FUNC::DoSelect,
        QStringLiteral("select CONTROLFILE_TYPE as COL1, OPEN_MODE as COL2 from v$database;"),
        QStringLiteral("LOCAL"), QStringLiteral("takes_copies"));
    StandbyAnswer answer;
    if (!row) {
        answer.text = QStringLiteral("no answer");
        return answer;
    }
    const QString type = row->field(QStringLiteral("COL1"));
    answer.answered = true;
    answer.standby = type == QLatin1String("STANDBY");
    answer.text = answer.standby ? QStringLiteral("STANDBY")
                                 : "control file type " + printable(type) + ", open mode " +
                                       printable(row->field(QStringLiteral("COL2")));
    return answer;
}

// What the copies last found on this host (by the root of its tree): the state last logged,
// whether it took the copies, and the series of transport runs that copied while the database
// gave no answer, with its alarm once raised.
struct Seen {
    QString host;
    QString state;
    bool took = true;
    int silentRuns = 0;
    QDateTime silentSince;
    QString alarm;
};

Seen& seenHere() {
    static Seen seen;
    const QString host = onMirror(QStringLiteral("/"));
    if (seen.host != host) {
        seen = Seen();
        seen.host = host;
    }
    return seen;
}

QString timeText(const QDateTime& at) { return at.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")); }

// Why the copies stay out of the folders of a database that gives no answer: what this host
// stored of it. Empty when nothing holds them.
QString heldBy() {
    const std::optional<QString> stepped = modACC::steppedDown();
    if (!stepped)
        return QStringLiteral(
            "the configuration database cannot be read, which says whether this host's primary "
            "stepped down; copied again once it can be read");
    if (!stepped->isEmpty())
        return "this host's primary stepped down " + modACC::steppedDownShown(*stepped) +
               " and no standby has answered here since; it waits for its standby to be created "
               "again from the running primary";
    const QString stage = modACC::takeoverStage();
    if (modACC::activatedHere(stage))
        return "this host activated it (TAKEOVER " + printable(stage) +
               "); copied again once a standby is created here";
    return QString();
}

void endStepDown(const QString& procedure) {
    const std::optional<QString> stepped = modACC::steppedDown();
    if (!stepped || stepped->isEmpty()) return;
    modACC::storeSteppedDown(QDateTime());
    modLOG::LOG_FUNC(procedure +
                     ": this host's database answers as a standby: the step-down of "
                     "its primary " +
                     modACC::steppedDownShown(*stepped) +
                     " is over, and its archive folders take the copies also while it gives no "
                     "answer");
}

// One more transport run that copied while the database gave no answer: the third in a row
// raises the alarm.
void countSilentRun(Seen& seen, const QString& procedure) {
    if (seen.silentRuns >= kSilentRunsAlarmed) return;
    if (seen.silentRuns == 0) seen.silentSince = platform::clock().now();
    if (++seen.silentRuns < kSilentRunsAlarmed) return;
    seen.alarm = "This host's database (" + g::Config.LOCAL_SID + " on " + g::Config.LOCAL_IP +
                 ") has given no answer since " + timeText(seen.silentSince) + ", " +
                 QString::number(kSilentRunsAlarmed) +
                 " copy runs in a row: the standby is not mounted. The primary's archives are "
                 "copied into its archive folders, but none is applied. Start its instance and "
                 "mount the database as a standby (\"startup nomount\", then \"alter database "
                 "mount standby database\"): its recovery then applies what was received";
    logError(procedure, dxerr::kUnexpected, seen.alarm);
    OperatorAlarm::raise(QStringLiteral("MIRROR database not mounted !!!"), seen.alarm);
}

// The database answered: a series of runs without an answer ends, its alarm said over once.
void endSilence(Seen& seen, const QString& procedure, const QString& answer) {
    if (seen.silentRuns == 0) return;
    if (!seen.alarm.isEmpty()) {
        modLOG::LOG_FUNC(procedure + ": this host's database answers again (" + answer +
                         "), silent since " + timeText(seen.silentSince) +
                         ": the alarm that its standby is not mounted is over");
        if (g::LastError == seen.alarm) g::LastError.clear();
    }
    seen.silentRuns = 0;
    seen.alarm.clear();
}

// Logs the state the copies found, once for each.
void logState(Seen& seen, const QString& procedure, const StandbyAnswer& answer,
              const QString& held, bool takes) {
    const QString state = answer.answered ? answer.text : held.isEmpty() ? answer.text : held;
    if (state == seen.state) return;
    const bool first = seen.state.isEmpty();
    const bool tookBefore = seen.took;
    seen.state = state;
    seen.took = takes;
    const QString none = procedure +
                         ": nothing is copied into this host's archive folders, which its own "
                         "database may write to: ";
    if (!takes)
        modLOG::LOG_FUNC(none + (answer.answered
                                     ? "it is no standby (" + answer.text +
                                           "); it waits for its standby to be created again "
                                           "from the running primary"
                                     : "its database gives no answer, and " + held));
    else if (!answer.answered)
        modLOG::LOG_FUNC(procedure +
                         ": this host's database gives no answer (its instance down or not "
                         "mounted): the archives are copied into its folders all the same, and "
                         "applied once it is mounted as a standby");
    else if (!first)
        modLOG::LOG_FUNC(procedure + (tookBefore
                                          ? QStringLiteral(": this host's database answers as a "
                                                           "standby again")
                                          : QStringLiteral(": this host's database is a "
                                                           "standby: archives are copied "
                                                           "again")));
}

}  // namespace

std::optional<FileStamp> stampAt(const QString& path, platform::Links links) {
    const std::optional<std::optional<FileStamp>> read =
        platform::runBounded<std::optional<FileStamp>>([path, links]() -> std::optional<FileStamp> {
            const platform::FileStatus status = platform::fileStatus(path, links);
            if (!status.exists() || !status.isRegular) return std::nullopt;
            return FileStamp{status.size, status.modified.milliseconds()};
        });
    return read ? *read : std::nullopt;
}

std::optional<FileStamp> stampOf(const QString& name) {
    return stampAt(onMirror(name), platform::Links::NotFollowed);
}

std::optional<modACC::ArchiveCopy> IncarnationFacts::ownCopy(const QString& name) const {
    const auto copy = copies.find(name);
    if (copy == copies.end() || !stamp) return std::nullopt;
    const std::optional<FileStamp> found = stamp(name);
    if (!found || *found != FileStamp{copy->second.bytes, copy->second.modifiedMs})
        return std::nullopt;
    return copy->second;
}

Incarnation IncarnationFacts::of(const QString& name, QString* how) const {
    const auto told = [how](Incarnation found, const QString& text) {
        if (how) *how = text;
        return found;
    };
    if (!current)
        return told(Incarnation::Unknown,
                    QStringLiteral("neither database named its current incarnation"));
    if (namesCarryIncarnation) {
        const std::vector<std::pair<QString, double>> names = currentNames(*this);
        const bool named = std::any_of(names.begin(), names.end(), [&name](const auto& known) {
            return known.first == name || followsNamingOf(name, known.first, known.second);
        });
        if (named)
            return told(Incarnation::Current,
                        "its name carries the RESETLOGS_ID of the current incarnation, as "
                        "LOG_ARCHIVE_FORMAT names it");
    }
    if (onListingHost && currentArchives.count(name) > 0)
        return told(Incarnation::Current,
                    QStringLiteral("the primary's V$ARCHIVED_LOG lists it under its current "
                                   "incarnation: its archiver made it"));
    if (const std::optional<modACC::ArchiveCopy> copy = ownCopy(name))
        return told(copy->resetlogsChange == *current ? Incarnation::Current : Incarnation::Earlier,
                    "this host's program copied it for the incarnation of change " +
                        changeText(copy->resetlogsChange));
    const QString folder = guards::folderOf(name);
    for (const modACC::MirrorRebuilt& rebuiltFolder : rebuilt) {
        if (folder != QDir::cleanPath(rebuiltFolder.folder)) continue;
        return told(
            rebuiltFolder.resetlogsChange == *current ? Incarnation::Current : Incarnation::Earlier,
            "copied since this host's standby was created from the incarnation of "
            "change " +
                changeText(rebuiltFolder.resetlogsChange));
    }
    const auto own = ownArchives.find(name);
    if (own != ownArchives.end())
        return told(own->second == *current ? Incarnation::Current : Incarnation::Earlier,
                    "this host's database archived it in the incarnation of change " +
                        changeText(own->second));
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
            QStringLiteral("select to_char(RESETLOGS_CHANGE#) as COL1, (select VALUE from "
                           "v$parameter where NAME = 'log_archive_format') as COL2 from "
                           "v$database;"),
            side, QStringLiteral("incarnations"));
        if (!row) continue;
        row->moveFirst();
        bool isNumber = false;
        const qint64 change = row->field(QStringLiteral("COL1")).toLongLong(&isNumber);
        if (!isNumber) continue;
        facts.current = change;
        const QString format = row->field(QStringLiteral("COL2"));
        facts.namesCarryIncarnation = format.contains(QLatin1String("%r"), Qt::CaseInsensitive);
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
    facts.copies = modACC::archiveCopies();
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

bool clearForCopy(const QString& name, double sequence, const FactsSource& facts,
                  const QString& procedure) {
    const std::optional<bool> present = archive_files::isOrdinaryFile(onMirror(name));
    if (!present) {
        g::LastError = "Not copied: no answer from " + onMirror(name);
        logError(procedure, dxerr::kPathNotFound, g::LastError);
        return false;
    }
    QString how;
    const Incarnation found = *present ? facts().of(name, &how) : Incarnation::Current;
    if (found == Incarnation::Unknown) {
        reportStop(name, sequence, how, procedure);
        return false;
    }
    const bool clear = found == Incarnation::Current || keepEarlier(name, how, procedure, true);
    if (clear) reportGoingOn(name);
    return clear;
}

void recordCopy(const QString& name, qint64 resetlogsChange, double sequence,
                const QString& source) {
    const std::optional<FileStamp> written = stampOf(name);
    if (!written) return;
    modACC::storeArchiveCopy(name, modACC::ArchiveCopy{resetlogsChange, sequence, written->bytes,
                                                       written->modifiedMs, source});
}

void forgetCopiesGone() {
    QStringList gone;
    for (const auto& [name, copy] : modACC::archiveCopies()) {
        const std::optional<FileStamp> found = stampOf(name);
        if (!found || *found != FileStamp{copy.bytes, copy.modifiedMs}) gone << name;
    }
    modACC::forgetArchiveCopies(gone);
}

bool standbyTakesCopies(const QString& procedure, Asker asker) {
    const StandbyAnswer answer = askStandby();
    Seen& seen = seenHere();
    if (answer.standby) endStepDown(procedure);
    const QString held = answer.answered ? QString() : heldBy();
    const bool takes = answer.standby || (!answer.answered && held.isEmpty());
    logState(seen, procedure, answer, held, takes);
    if (answer.answered)
        endSilence(seen, procedure, answer.text);
    else if (takes && asker == Asker::Transport)
        countSilentRun(seen, procedure);
    return takes;
}

void endStepDownWhenStandby(const QString& procedure) {
    const StandbyAnswer answer = askStandby();
    if (answer.answered) endSilence(seenHere(), procedure, answer.text);
    if (answer.standby) endStepDown(procedure);
}

CleanUp cleanUpOf(const QString& name, const IncarnationFacts& facts, const QString& procedure) {
    QString how;
    const Incarnation found = facts.of(name, &how);
    if (found == Incarnation::Current) return CleanUp::Delete;
    if (found == Incarnation::Earlier) {
        keepEarlier(name, how, procedure, false);
        return CleanUp::Kept;
    }
    modLOG::LOG_DETAIL(procedure + ": not deleted, of an incarnation not known (" + how +
                       "): " + printable(name));
    return CleanUp::Unknown;
}

}  // namespace keptarchives
