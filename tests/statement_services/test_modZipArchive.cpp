#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include "startup_config/modLOG.h"
#include "statement_services/modZipArchive.h"
#include "tests/support/TestProgramFolder.h"

namespace {

using modZipArchive::UnzipArchiveLog;
using modZipArchive::ZipArchiveLog;

// What a zip file holds: entry names with their contents.
using Entries = std::vector<std::pair<QString, QByteArray>>;

Entries readZip(const QString& path) {
    Entries entries;
    zip_t* archive = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, nullptr);
    if (!archive) return entries;
    for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
        zip_stat_t stat;
        zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &stat);
        QByteArray content(static_cast<qsizetype>(stat.size), '\0');
        zip_file_t* file = zip_fopen_index(archive, static_cast<zip_uint64_t>(i), 0);
        zip_fread(file, content.data(), stat.size);
        zip_fclose(file);
        entries.emplace_back(QString::fromUtf8(stat.name), content);
    }
    zip_discard(archive);
    return entries;
}

// Writes a zip with the given entries, stored without compression.
void writeZip(const QString& path, const Entries& entries) {
    zip_t* archive =
        zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, nullptr);
    ASSERT_NE(archive, nullptr);
    for (const auto& [name, content] : entries) {
        zip_source_t* source = zip_source_buffer(archive, content.constData(),
                                                 static_cast<zip_uint64_t>(content.size()), 0);
        const zip_int64_t index = zip_file_add(archive, name.toUtf8().constData(), source, 0);
        ASSERT_GE(index, 0) << name.toStdString();
        zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
    }
    ASSERT_EQ(zip_close(archive), 0);
}

void writeFile(const QString& path, const QByteArray& content) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
}

QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// An archived log: a header, then a mix of repetitive and random bytes.
QByteArray archivedLog() {
    QByteArray content = "Seq# 0000001231";
    content += QByteArray(100000, 'r');
    QRandomGenerator random(42);
    for (int i = 0; i < 50000; ++i) content += static_cast<char>(random.bounded(256));
    return content;
}

class ZipTest : public ::testing::Test {
  protected:
    ZipTest() {
        QDir().mkpath(primary());
        QDir().mkpath(mirror());
    }
    QString primary() const { return folder.path() + "/primary/arch"; }
    QString mirror() const { return folder.path() + "/mirror/arch"; }
    QString errors() const { return TestProgramFolder::readLog(modLOG::errorLogPath()); }

    TestProgramFolder folder;
};

TEST_F(ZipTest, RoundTripRestoresTheFileWithItsTime) {
    const QString log = primary() + "/ORCL_1231.001";
    const QByteArray content = archivedLog();
    writeFile(log, content);
    const QDateTime written = QDateTime::currentDateTime().addDays(-3);
    {
        QFile file(log);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(written, QFileDevice::FileModificationTime));
    }

    ASSERT_EQ(ZipArchiveLog(log), 1);
    // Beside the file, named like it with ".zip", holding the file alone under its own name.
    const QString zipFile = log + ".zip";
    const Entries entries = readZip(zipFile);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].first, "ORCL_1231.001");
    EXPECT_LT(QFileInfo(zipFile).size(), content.size());  // really compressed

    // The mirror copies the zip into its own archive folder and unpacks it there.
    const QString copied = mirror() + "/ORCL_1231.001.zip";
    ASSERT_TRUE(QFile::copy(zipFile, copied));
    ASSERT_EQ(UnzipArchiveLog(copied, mirror()), 1);
    const QString restored = mirror() + "/ORCL_1231.001";
    EXPECT_EQ(readFile(restored), content);
    // Zip times are kept to two seconds.
    EXPECT_LE(std::abs(QFileInfo(restored).lastModified().secsTo(written)), 2);
    EXPECT_EQ(errors(), "");
}

TEST_F(ZipTest, AnExistingArchiveIsReplaced) {
    const QString log = primary() + "/x.001";
    writeZip(log + ".zip", {{"stale.001", "old"}, {"x.001", "old"}});
    writeFile(log, "new content");
    ASSERT_EQ(ZipArchiveLog(log), 1);
    EXPECT_EQ(readZip(log + ".zip"), Entries({{"x.001", "new content"}}));

    // An empty file is a file too.
    writeFile(log, "");
    ASSERT_EQ(ZipArchiveLog(log), 1);
    EXPECT_EQ(readZip(log + ".zip"), Entries({{"x.001", ""}}));
}

TEST_F(ZipTest, NothingToZip) {
    for (const QString& path : {primary() + "/missing.001", primary()}) {
        SCOPED_TRACE(path.toStdString());
        EXPECT_EQ(ZipArchiveLog(path), 0);
        EXPECT_FALSE(QFile::exists(path + ".zip"));
    }
    EXPECT_TRUE(errors().contains("modZipArchive.ZipArchiveLog() -  - "));
}

// A zip from elsewhere may carry more than the archive: only the expected entry comes out, and
// nothing lands outside the target folder.
TEST_F(ZipTest, UnzipTakesOnlyTheExpectedEntry) {
    const QString zipFile = mirror() + "/x.001.zip";
    writeZip(zipFile, {{"../escaped.001", "bad"},
                       {"other.001", "other"},
                       {"sub/x.001", "nested"},
                       {"x.001", "archive"}});
    ASSERT_EQ(UnzipArchiveLog(zipFile, mirror()), 1);
    EXPECT_EQ(readFile(mirror() + "/x.001"), "archive");
    EXPECT_EQ(QDir(mirror()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList({"x.001", "x.001.zip"}));
    EXPECT_FALSE(QFile::exists(folder.path() + "/mirror/escaped.001"));
}

TEST_F(ZipTest, UnzipRefusals) {
    const QString zipFile = mirror() + "/x.001.zip";
    writeZip(zipFile, {{"other.001", "other"}, {"../x.002", "bad"}});
    writeFile(mirror() + "/x.001", "kept");

    struct Case {
        const char* what;
        QString zip;
        QString entry;
    } cases[] = {
        {"expected entry missing", zipFile, ""},
        {"entry outside the folder", zipFile, "../x.002"},
        {"zip file without .zip", mirror() + "/x.001", ""},
        {"no zip at all", mirror() + "/none.zip", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(UnzipArchiveLog(c.zip, mirror(), c.entry), 0);
    }
    EXPECT_EQ(readFile(mirror() + "/x.001"), "kept");
    EXPECT_FALSE(QFile::exists(folder.path() + "/mirror/x.002"));
    EXPECT_TRUE(errors().contains("modZipArchive.UnzipArchiveLog() -  - "));
}

// The unpacked file appears with the owner, group and mode it is given (those of the file that
// was zipped: the database's instance reads it as its owner), never as the program's own.
TEST_F(ZipTest, UnzipGivesTheUnpackedFileItsOwnerGroupAndMode) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root: the file is given to another user";
    const QString zipFile = mirror() + "/x.001.zip";
    writeZip(zipFile, {{"x.001", "archive"}});
    writeFile(mirror() + "/x.001", "root's older file");
    const mode_t programMask = ::umask(077);
    const int unpacked =
        UnzipArchiveLog(zipFile, mirror(), QString(), platform::FileAttributes{4321, 4322, 0640});
    ::umask(programMask);

    ASSERT_EQ(unpacked, 1);
    EXPECT_EQ(readFile(mirror() + "/x.001"), "archive");
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(mirror() + "/x.001").constData(), &st), 0);
    EXPECT_EQ(st.st_uid, 4321u);
    EXPECT_EQ(st.st_gid, 4322u);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// A damaged archive (its checksum no longer matches) leaves the earlier file as it was.
TEST_F(ZipTest, DamagedEntryWritesNothing) {
    const QString zipFile = mirror() + "/x.001.zip";
    const QByteArray content(5000, 'a');
    writeZip(zipFile, {{"x.001", content}});
    QByteArray bytes = readFile(zipFile);
    const qsizetype at = bytes.indexOf(content);
    ASSERT_GE(at, 0);
    bytes[at + 100] = 'b';
    writeFile(zipFile, bytes);
    writeFile(mirror() + "/x.001", "earlier");

    EXPECT_EQ(UnzipArchiveLog(zipFile, mirror()), 0);
    EXPECT_EQ(readFile(mirror() + "/x.001"), "earlier");
    EXPECT_EQ(QDir(mirror()).entryList(QDir::Files), QStringList({"x.001", "x.001.zip"}));
}

}  // namespace
