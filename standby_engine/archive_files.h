#pragma once

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QString>

#include "platform/BoundedCall.h"
#include "platform/FileOperations.h"
#include "platform/FileStatus.h"
#include "startup_config/ErrorLine.h"
#include "startup_config/modTOOLS.h"
#include "statement_services/modZipArchive.h"

// What the archive transport and the archive clean-up share: numbers read from status labels,
// archive names as Oracle gives them, and the file operations on either host's archive folders.
// Every operation on a peer path runs bounded in time, so a hung mount of the other host never
// freezes the window thread; each worker owns copies of everything it touches.
namespace archive_files {

// An archive name that can be used as a path on either host: absolute, and without "." or ".."
// pieces, so the peer path built from it stays inside that host's tree. The name is always
// used literally; "*" and "?" in it are ordinary characters.
inline bool isUsableArchiveName(const QString& name) {
    if (!name.startsWith('/')) return false;
    const QStringList pieces = name.split('/');
    return std::none_of(pieces.begin(), pieces.end(), [](const QString& piece) {
        return piece == QLatin1String(".") || piece == QLatin1String("..");
    });
}

// The part of an archive name after its last "/".
inline QString fileNameOf(const QString& name) { return name.mid(name.lastIndexOf('/') + 1); }

// A name Oracle made up for an archive in the recovery area ("o1_mf_<thread>_<sequence>_<unique
// part>_.arc", in a folder per day), not one LOG_ARCHIVE_FORMAT gives: a recovery that looks
// for the next archive by name never finds it.
inline bool isRecoveryAreaName(const QString& name) {
    static const QRegularExpression generated(QStringLiteral("^o1_mf_\\d+_\\d+_\\w+_\\.arc$"),
                                              QRegularExpression::CaseInsensitiveOption);
    return generated.match(fileNameOf(name)).hasMatch();
}

// How the archives of one thread and incarnation are named: a known archive's name cut around
// the run of digits that holds its sequence (LOG_ARCHIVE_FORMAT's %s or %S). The parts around it
// (the thread, and from 10g on the incarnation's RESETLOGS_ID, %r) are the same for every
// archive of that incarnation: an archive of another incarnation, which may carry the same
// sequence, does not follow the naming.
struct ArchiveNaming {
    QString prefix;
    QString suffix;
    int width = 0;  // the known archive's zero-padded digits; 0 when it is not padded

    // The sequence of an archive named this way; none for a name that is not.
    std::optional<double> sequenceOf(const QString& name) const {
        if (name.size() <= prefix.size() + suffix.size() || !name.startsWith(prefix) ||
            !name.endsWith(suffix))
            return std::nullopt;
        const QString digits = name.mid(prefix.size(), name.size() - prefix.size() - suffix.size());
        for (const QChar c : digits)
            if (c < QLatin1Char('0') || c > QLatin1Char('9')) return std::nullopt;
        return digits.toDouble();
    }
    // The name of the archive of `sequence`, zero-padded as the known one (never cut).
    QString nameFor(double sequence) const {
        return prefix + QString::number(sequence, 'f', 0).rightJustified(width, '0') + suffix;
    }
};

// Each way `name`, the archive of `sequence`, can be cut: one for every run of digits whose value
// is `sequence` (the thread's number may equal it too), in the order of the runs.
inline std::vector<ArchiveNaming> namingsOf(const QString& name, double sequence) {
    static const QRegularExpression runs(QStringLiteral("[0-9]+"));
    std::vector<ArchiveNaming> namings;
    for (auto found = runs.globalMatch(name); found.hasNext();) {
        const QRegularExpressionMatch run = found.next();
        if (run.captured().toDouble() != sequence) continue;
        const bool padded = run.capturedLength() > 1 && run.captured().startsWith('0');
        namings.push_back({name.left(run.capturedStart()), name.mid(run.capturedEnd()),
                           padded ? static_cast<int>(run.capturedLength()) : 0});
    }
    return namings;
}

// Of `namings`, the one that most of `names` follow; of equals the last, as Oracle's own default
// LOG_ARCHIVE_FORMAT ("%t_%s_%r.dbf") puts the sequence after the thread. None without namings.
inline std::optional<ArchiveNaming> likeliestNaming(const std::vector<ArchiveNaming>& namings,
                                                    const QStringList& names) {
    std::optional<ArchiveNaming> best;
    qsizetype bestCount = -1;
    for (const ArchiveNaming& naming : namings) {
        const qsizetype count = std::count_if(names.begin(), names.end(), [&](const QString& n) {
            return naming.sequenceOf(n).has_value();
        });
        if (count >= bestCount) {
            best = naming;
            bestCount = count;
        }
    }
    return best;
}

// Orders archive file names as Oracle numbers them: a run of digits counts by its value, any
// other character by itself. So "1_10_600.dbf" comes after "1_9_600.dbf", and of two archives
// of one thread and incarnation the higher sequence comes last. Names equal in this order are
// ordered as plain text. Negative, zero or positive as `a` comes before, with or after `b`.
inline int compareArchiveNames(const QString& a, const QString& b) {
    const auto isDigit = [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); };
    const auto digitsEnd = [&isDigit](const QString& text, qsizetype at) {
        while (at < text.size() && isDigit(text[at])) ++at;
        return at;
    };
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < a.size() && j < b.size()) {
        if (isDigit(a[i]) && isDigit(b[j])) {
            const qsizetype endA = digitsEnd(a, i);
            const qsizetype endB = digitsEnd(b, j);
            while (i < endA - 1 && a[i] == QLatin1Char('0')) ++i;
            while (j < endB - 1 && b[j] == QLatin1Char('0')) ++j;
            // Without leading zeros the longer number is the larger; of equal length the text
            // order is the number order.
            if (endA - i != endB - j) return endA - i < endB - j ? -1 : 1;
            const int number =
                QStringView(a).mid(i, endA - i).compare(QStringView(b).mid(j, endB - j));
            if (number != 0) return number < 0 ? -1 : 1;
            i = endA;
            j = endB;
        } else if (a[i] != b[j]) {
            return a[i] < b[j] ? -1 : 1;
        } else {
            ++i;
            ++j;
        }
    }
    if (i < a.size() || j < b.size()) return i < a.size() ? 1 : -1;
    return a.compare(b);
}

// The archive file name whose zip copy `fileName` would be; empty for a name without ".zip".
inline QString archiveOfZipCopy(const QString& fileName) {
    return fileName.endsWith(QLatin1String(".zip")) && fileName.size() > 4 ? fileName.chopped(4)
                                                                           : QString();
}

// The header of an archive file (a path of either host): for a zipped copy (".zip"), the header
// of the archive inside it. Read on the caller's thread without a time bound, for code already
// running bounded; nothing when it cannot be read.
inline std::optional<modTOOLS::LogHeader> readArchiveHeader(const QString& path) {
    const QString zipped = archiveOfZipCopy(fileNameOf(path));
    if (zipped.isEmpty()) return modTOOLS::readLogHeader(path);
    const std::optional<QByteArray> start =
        modZipArchive::ZipCopyHead(path, zipped, modTOOLS::kLogHeaderBytes);
    if (!start || start->isEmpty()) return std::nullopt;
    return modTOOLS::logHeaderOf(*start);
}
// The same, bounded in time: nothing when it cannot be read or does not answer.
inline std::optional<modTOOLS::LogHeader> archiveHeader(const QString& path) {
    const std::optional<std::optional<modTOOLS::LogHeader>> read =
        platform::runBounded<std::optional<modTOOLS::LogHeader>>(
            [path] { return readArchiveHeader(path); });
    return read ? *read : std::nullopt;
}
// The outcome of one bounded file operation: errno of the failure, or a time-out.
struct FileOutcome {
    bool answered = false;
    int error = 0;
    bool ok() const { return answered && error == 0; }
};

inline FileOutcome bounded(std::function<int()> work) {
    const std::optional<int> error = platform::runBounded<int>(std::move(work));
    return error ? FileOutcome{true, *error} : FileOutcome{};
}

// Gives `target` the modification time of `source` to the nanosecond; the access time stays.
// A link named as the target is changed itself, never the file it points at.
inline FileOutcome takeModificationTime(const QString& source, const QString& target) {
    return bounded([source, target] {
        const platform::FileStatus original = platform::fileStatus(source);
        if (!original.exists()) return original.error;
        return platform::setModificationTime(target, original.modified);
    });
}

// Creates the folder and its missing parents directly (no shell).
inline FileOutcome makeFolder(const QString& folder) {
    return bounded([folder] { return QDir().mkpath(folder) ? 0 : EACCES; });
}

// The size of the file `path`, or nothing when it is no file or does not answer.
inline std::optional<qint64> fileSize(const QString& path) {
    const std::optional<qint64> size = platform::runBounded<qint64>([path] {
        const QFileInfo info(path);
        return info.isFile() ? info.size() : qint64{-1};
    });
    if (!size || *size < 0) return std::nullopt;
    return size;
}

// True when `path` is an ordinary file: a regular file that is not hidden (no leading ".").
inline std::optional<bool> isOrdinaryFile(const QString& path) {
    return platform::runBounded<bool>([path] {
        const QFileInfo info(path);
        return info.isFile() && !info.isSymLink() && !info.fileName().startsWith('.');
    });
}

// Deletes exactly this one file: a literal path, never a pattern.
inline FileOutcome deleteFile(const QString& path) {
    return bounded([path] { return platform::removeFile(path); });
}

// Removes the folder when it is empty. A plain file, a symbolic link or a folder that still
// holds entries is left alone (the failure is the outcome).
inline FileOutcome removeEmptyFolder(const QString& path) {
    return bounded([path] { return platform::removeEmptyFolder(path); });
}

// True when `folder` is the root of a filesystem: it lies on another device than its parent
// (a mount point, the automounter's host folder) or is "/" itself.
inline std::optional<bool> isFilesystemRoot(const QString& folder) {
    return platform::runBounded<bool>([folder] {
        const platform::FileStatus self = platform::fileStatus(folder);
        if (!self.exists()) return false;
        const platform::FileStatus parent = platform::fileStatus(folder + QStringLiteral("/.."));
        if (!parent.exists()) return false;
        return self.device != parent.device || self.inode == parent.inode;
    });
}

// One entry of a folder listing.
struct Entry {
    QString name;
    QDateTime modified;
    bool isFolder = false;
};

struct Listing {
    int error = 0;  // ENOENT when the folder is missing, EACCES when it cannot be read
    std::vector<Entry> entries;
};

// The entries of a folder in name order (the listing order a reader can rely on), hidden ones
// (leading ".") left out; `filesOnly` keeps only ordinary files (regular, no symbolic link). No
// value when the folder does not answer in time.
inline std::optional<Listing> listFolder(const QString& folder, bool filesOnly) {
    return platform::runBounded<Listing>([folder, filesOnly] {
        Listing listing;
        const QFileInfo self(folder);
        if (!self.isDir()) {
            listing.error = ENOENT;
            return listing;
        }
        if (!self.isReadable()) {
            listing.error = EACCES;
            return listing;
        }
        const QDir::Filters filters = filesOnly ? QDir::Files : QDir::AllEntries;
        for (const QFileInfo& info :
             QDir(folder).entryInfoList(filters | QDir::NoDotAndDotDot, QDir::Name)) {
            if (filesOnly && (info.isSymLink() || info.fileName().startsWith('.'))) continue;
            listing.entries.push_back({info.fileName(), info.lastModified(), info.isDir()});
        }
        return listing;
    });
}

// ---- zip copies ---------------------------------------------------------------------------------

// The zip copy of an archive, as the primary's zip service writes it beside the archive and the
// mirror keeps its copy beside the unpacked one: the archive's path with ".zip" appended.
inline QString zipCopyOf(const QString& archivePath) {
    return archivePath + QStringLiteral(".zip");
}

// What a look at a file named as an archive's zip copy found.
struct ZipCopyLook {
    bool answered = false;
    // The first bytes of its entry when it is an ordinary file that is the archive's zip copy
    // (one entry, named as the archive); none for anything else.
    std::optional<QByteArray> head;
};

inline ZipCopyLook lookAtZipCopy(const QString& zipPath, const QString& archiveFileName,
                                 qint64 headBytes) {
    const std::optional<std::optional<QByteArray>> head =
        platform::runBounded<std::optional<QByteArray>>(
            [zipPath, archiveFileName, headBytes]() -> std::optional<QByteArray> {
                const QFileInfo info(zipPath);
                if (!info.isFile() || info.isSymLink()) return std::nullopt;
                return modZipArchive::ZipCopyHead(zipPath, archiveFileName, headBytes);
            });
    if (!head) return {};
    return {true, *head};
}

// The outcome of deleting an archive's zip copy.
struct ZipCopyRemoval {
    bool answered = false;
    bool removed = false;  // a zip copy was there and is gone
    int error = 0;         // the system's error number when one was there and stays
};

// Every deletion of a zip copy goes through this one rule: `zipPath` is deleted only when it is
// the zip copy of the archive `archiveFileName`, an ordinary file holding exactly that one entry
// under that name; a file of that name that is anything else (not a zip, other or further
// entries) is left alone. Runs on the caller's thread without a time bound, for code already
// running bounded.
inline ZipCopyRemoval removeZipCopyNow(const QString& zipPath, const QString& archiveFileName) {
    ZipCopyRemoval removal{true, false, 0};
    const QFileInfo info(zipPath);
    if (!info.isFile() || info.isSymLink() ||
        !modZipArchive::ZipCopyHead(zipPath, archiveFileName, 0))
        return removal;
    removal.error = platform::removeFile(zipPath);
    removal.removed = removal.error == 0;
    return removal;
}
// The same, bounded in time.
inline ZipCopyRemoval removeZipCopy(const QString& zipPath, const QString& archiveFileName) {
    const std::optional<ZipCopyRemoval> done = platform::runBounded<ZipCopyRemoval>(
        [zipPath, archiveFileName] { return removeZipCopyNow(zipPath, archiveFileName); });
    return done.value_or(ZipCopyRemoval{});
}

}  // namespace archive_files
