#include "statement_services/modZipArchive.h"

#include <zip.h>

#include <memory>

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include "startup_config/ErrorLine.h"

namespace modZipArchive {
namespace {

// Deflate's fastest level. Redo compresses mostly through its runs of zeros and repeated block
// and record headers, which the fastest level finds as well as the slower ones: on redo-like
// data level 1 packs to 1/2.26 of the size against 1/2.45 at level 6, at four times the speed
// (about 90 MiB/s against 22 MiB/s here), and unpacks faster too. Zipping is the slowest step
// of the zipped transfer, so the fastest level ships the most archives per second unless the
// link is slower than a few MiB/s, where the 8 % more to copy would start to count.
constexpr zip_uint32_t kCompressionLevel = 1;
constexpr qint64 kReadChunk = 1 << 16;

// An open archive that is thrown away, unchanged on disk, unless it was closed on purpose.
struct ZipDiscard {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
using Archive = std::unique_ptr<zip_t, ZipDiscard>;

struct ZipFileClose {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};

// libzip's error of an open archive as a failure of the procedure.
[[noreturn]] void fail(zip_t* archive, const QString& what) {
    zip_error_t* error = zip_get_error(archive);
    throw DxError(zip_error_code_zip(error),
                  what + ": " + QString::fromUtf8(zip_error_strerror(error)));
}

Archive openArchive(const QString& path, int flags) {
    int code = 0;
    zip_t* archive = zip_open(QFile::encodeName(path).constData(), flags, &code);
    if (!archive) {
        zip_error_t error;
        zip_error_init_with_code(&error, code);
        const QString text = QString::fromUtf8(zip_error_strerror(&error));
        zip_error_fini(&error);
        throw DxError(code, "Cannot open " + path + ": " + text);
    }
    return Archive(archive);
}

// The entry's name must stay inside the target folder.
bool isPlainFileName(const QString& name) {
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains('/') && !name.contains('\\');
}

void addFile(zip_t* archive, const QFileInfo& source) {
    zip_source_t* data =
        zip_source_file(archive, QFile::encodeName(source.absoluteFilePath()).constData(), 0, -1);
    if (!data) fail(archive, "Cannot read " + source.absoluteFilePath());
    const zip_int64_t index = zip_file_add(archive, source.fileName().toUtf8().constData(), data,
                                           ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8);
    if (index < 0) {
        zip_source_free(data);
        fail(archive, "Cannot add " + source.fileName());
    }
    const zip_uint64_t entry = static_cast<zip_uint64_t>(index);
    if (zip_set_file_compression(archive, entry, ZIP_CM_DEFLATE, kCompressionLevel) != 0)
        fail(archive, QStringLiteral("Cannot set the compression"));
    const time_t modified = static_cast<time_t>(source.lastModified().toSecsSinceEpoch());
    if (zip_file_set_mtime(archive, entry, modified, 0) != 0)
        fail(archive, QStringLiteral("Cannot set the modification time"));
}

// Copies the entry into `target` through a temporary file that only replaces the target once
// the whole entry has been read and its checksum has matched, and has its owner, group and mode.
void extractEntry(zip_t* archive, zip_uint64_t index, const QString& target,
                  const std::optional<platform::FileAttributes>& attributes) {
    const std::unique_ptr<zip_file_t, ZipFileClose> entry(zip_fopen_index(archive, index, 0));
    if (!entry) fail(archive, QStringLiteral("Cannot open the entry"));
    QSaveFile output(target);
    if (!output.open(QIODevice::WriteOnly))
        throw DxError(dxerr::kPermissionDenied, "Cannot write " + target);
    QByteArray buffer(kReadChunk, '\0');
    for (;;) {
        const zip_int64_t got =
            zip_fread(entry.get(), buffer.data(), static_cast<zip_uint64_t>(buffer.size()));
        if (got < 0) {
            zip_error_t* error = zip_file_get_error(entry.get());
            throw DxError(zip_error_code_zip(error),
                          "Cannot read the entry: " + QString::fromUtf8(zip_error_strerror(error)));
        }
        if (got == 0) break;
        if (output.write(buffer.constData(), got) != got)
            throw DxError(dxerr::kPermissionDenied, "Cannot write " + target);
    }
    // The database's owner reads the archive: it must not appear as the program's own file.
    if (attributes) {
        const QString missing = platform::giveAttributes(output.handle(), *attributes);
        if (!missing.isEmpty())
            throw DxError(dxerr::kPermissionDenied, "The unpacked " + target + " " + missing);
    }
    if (!output.commit()) throw DxError(dxerr::kPermissionDenied, "Cannot write " + target);
}

void setModified(const QString& path, time_t modified) {
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite) ||
        !file.setFileTime(QDateTime::fromSecsSinceEpoch(modified),
                          QFileDevice::FileModificationTime))
        throw DxError(dxerr::kPermissionDenied, "Cannot set the modification time of " + path);
}

}  // namespace

int ZipArchiveLog(const QString& file) {
    int result = 0;
    trapStep(QStringLiteral("modZipArchive.ZipArchiveLog()"), [&] {
        const QFileInfo source(file);
        if (!source.isFile()) throw DxError(dxerr::kFileNotFound, "File not found: " + file);
        // libzip writes the archive to a temporary file and renames it over the old one only
        // when everything succeeded, so a failure leaves no half-written archive.
        Archive archive = openArchive(file + ".zip", ZIP_CREATE | ZIP_TRUNCATE);
        addFile(archive.get(), source);
        if (zip_close(archive.get()) != 0) fail(archive.get(), "Cannot write " + file + ".zip");
        (void)archive.release();
        result = 1;
    });
    return result;
}

int UnzipArchiveLog(const QString& zipFile, const QString& targetFolder, const QString& entryName,
                    const std::optional<platform::FileAttributes>& attributes) {
    int result = 0;
    trapStep(QStringLiteral("modZipArchive.UnzipArchiveLog()"), [&] {
        QString expected = entryName;
        if (expected.isEmpty()) {
            const QString zipName = QFileInfo(zipFile).fileName();
            if (zipName.endsWith(QLatin1String(".zip")))
                expected = zipName.left(zipName.size() - 4);
        }
        if (!isPlainFileName(expected))
            throw DxError(dxerr::kInvalidArgument, "No plain entry name for " + zipFile);

        Archive archive = openArchive(zipFile, ZIP_RDONLY);
        const zip_int64_t index = zip_name_locate(archive.get(), expected.toUtf8().constData(), 0);
        if (index < 0) throw DxError(dxerr::kFileNotFound, expected + " is not in " + zipFile);
        zip_stat_t stat;
        zip_stat_init(&stat);
        if (zip_stat_index(archive.get(), static_cast<zip_uint64_t>(index), 0, &stat) != 0)
            fail(archive.get(), "Cannot read " + zipFile);

        const QString target = targetFolder + "/" + expected;
        extractEntry(archive.get(), static_cast<zip_uint64_t>(index), target, attributes);
        if (stat.valid & ZIP_STAT_MTIME) setModified(target, stat.mtime);
        result = 1;
    });
    return result;
}

QByteArray entryStart(const QString& zipFile, qint64 bytes) {
    const QString zipName = QFileInfo(zipFile).fileName();
    if (!zipName.endsWith(QLatin1String(".zip")) || bytes <= 0) return {};
    const QString expected = zipName.left(zipName.size() - 4);
    if (!isPlainFileName(expected)) return {};
    int code = 0;
    const Archive archive(zip_open(QFile::encodeName(zipFile).constData(), ZIP_RDONLY, &code));
    if (!archive) return {};
    const zip_int64_t index = zip_name_locate(archive.get(), expected.toUtf8().constData(), 0);
    if (index < 0) return {};
    const std::unique_ptr<zip_file_t, ZipFileClose> entry(
        zip_fopen_index(archive.get(), static_cast<zip_uint64_t>(index), 0));
    if (!entry) return {};
    QByteArray start(bytes, '\0');
    qint64 got = 0;
    while (got < bytes) {
        const zip_int64_t read =
            zip_fread(entry.get(), start.data() + got, static_cast<zip_uint64_t>(bytes - got));
        if (read < 0) return {};
        if (read == 0) break;
        got += read;
    }
    start.truncate(got);
    return start;
}

}  // namespace modZipArchive
