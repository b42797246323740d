#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

namespace {

const QString kPorterax = QStringLiteral(DUPLANEXIS_STAGED_APP_DIR "/FILES/Porterax");
const QDateTime kSourceTime = QDateTime::fromString("2024-03-05T06:07:08Z", Qt::ISODate);

// A folder with a source file "src dir/arc 1.log" whose content and time are known.
class CopierFolder {
  public:
    CopierFolder() {
        QDir(dir_.path()).mkpath("src dir");
        write(source(), "archived redo");
        QFile file(source());
        file.open(QIODevice::ReadWrite);
        file.setFileTime(kSourceTime, QFileDevice::FileModificationTime);
        QFile::setPermissions(source(), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
    }

    QString path(const QString& name) const { return dir_.path() + "/" + name; }
    QString source() const { return path("src dir/arc 1.log"); }

    static void write(const QString& path, const QByteArray& content) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    static QByteArray read(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
    // Every name in the tree, hidden ones included, so a left-over temporary file shows.
    QStringList names() const {
        QStringList all;
        for (const QString& folder : {QString("."), QString("src dir"), QString("dst")})
            for (const QString& name :
                 QDir(path(folder))
                     .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name))
                all << folder + "/" + name;
        return all;
    }

  private:
    QTemporaryDir dir_;
};

struct Outcome {
    int exitCode;
    QProcess::ExitStatus status;
};

// Starts the copier with `arguments` as its argument list (no shell) and waits for its end.
Outcome porterax(const QStringList& arguments) {
    QProcess process;
    process.start(kPorterax, arguments);
    EXPECT_TRUE(process.waitForFinished(60000)) << arguments.join(' ').toStdString();
    return {process.exitCode(), process.exitStatus()};
}

}  // namespace

TEST(Porterax, CopiesContentTimeAndPermissions) {
    CopierFolder folder;
    QDir().mkpath(folder.path("dst"));
    const QString target = folder.path("dst/arc 1.log");

    const Outcome run = porterax({folder.source() + ";" + target});

    EXPECT_EQ(run.status, QProcess::NormalExit);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(CopierFolder::read(target), "archived redo");
    EXPECT_EQ(QFileInfo(target).lastModified().toUTC(), kSourceTime);
    EXPECT_EQ(QFileInfo(target).permissions(), QFileInfo(folder.source()).permissions());
    EXPECT_EQ(folder.names(),
              QStringList({"./dst", "./src dir", "src dir/arc 1.log", "dst/arc 1.log"}));
}

TEST(Porterax, ReplacesAnExistingDestination) {
    CopierFolder folder;
    QDir().mkpath(folder.path("dst"));
    const QString target = folder.path("dst/arc 1.log");
    CopierFolder::write(target, "an older and longer content than the source");

    EXPECT_EQ(porterax({folder.source() + ";" + target}).exitCode, 0);
    EXPECT_EQ(CopierFolder::read(target), "archived redo");
    EXPECT_EQ(QFileInfo(target).lastModified().toUTC(), kSourceTime);
}

// The command line is one text split at ";": pieces after the second are ignored, and blanks
// belong to the paths whether the caller passed one argument or split the text at blanks.
TEST(Porterax, CommandLineForms) {
    struct Case {
        const char* what;
        QStringList (*arguments)(const CopierFolder&);
    };
    const Case cases[] = {
        {"one argument",
         [](const CopierFolder& f) { return QStringList{f.source() + ";" + f.path("dst/c 1")}; }},
        {"split at blanks",
         [](const CopierFolder& f) { return (f.source() + ";" + f.path("dst/c 1")).split(' '); }},
        {"three pieces",
         [](const CopierFolder& f) {
             return QStringList{f.source() + ";" + f.path("dst/c 1") + ";" + f.path("dst/c 2")};
         }},
    };
    for (const Case& c : cases) {
        CopierFolder folder;
        QDir().mkpath(folder.path("dst"));
        EXPECT_EQ(porterax(c.arguments(folder)).exitCode, 0) << c.what;
        EXPECT_EQ(CopierFolder::read(folder.path("dst/c 1")), "archived redo") << c.what;
        EXPECT_EQ(QDir(folder.path("dst")).entryList(QDir::Files | QDir::Hidden),
                  QStringList{"c 1"})
            << c.what;
    }
}

// A copy that cannot be made ends with a failure exit code, keeps the old destination and
// leaves no temporary file anywhere.
TEST(Porterax, FailuresLeaveTheDestinationAndNoTrace) {
    struct Case {
        const char* what;
        QStringList (*arguments)(const CopierFolder&);
    };
    const Case cases[] = {
        {"no ';'",
         [](const CopierFolder& f) {
             return QStringList{f.source(), f.path("dst/old")};
         }},
        {"no arguments", [](const CopierFolder&) { return QStringList{}; }},
        {"empty destination", [](const CopierFolder& f) { return QStringList{f.source() + ";"}; }},
        {"missing source",
         [](const CopierFolder& f) {
             return QStringList{f.path("src dir/none.log") + ";" + f.path("dst/old")};
         }},
        {"source is a folder",
         [](const CopierFolder& f) {
             return QStringList{f.path("src dir") + ";" + f.path("dst/old")};
         }},
        {"missing destination folder",
         [](const CopierFolder& f) { return QStringList{f.source() + ";" + f.path("none/old")}; }},
        {"destination is a folder",
         [](const CopierFolder& f) { return QStringList{f.source() + ";" + f.path("dst/sub")}; }},
    };
    for (const Case& c : cases) {
        CopierFolder folder;
        QDir().mkpath(folder.path("dst/sub"));
        CopierFolder::write(folder.path("dst/old"), "old content");
        const QStringList before = folder.names();

        const Outcome run = porterax(c.arguments(folder));

        EXPECT_EQ(run.status, QProcess::NormalExit) << c.what;
        EXPECT_NE(run.exitCode, 0) << c.what;
        EXPECT_EQ(CopierFolder::read(folder.path("dst/old")), "old content") << c.what;
        EXPECT_EQ(folder.names(), before) << c.what;
    }
}

// A copy large enough to take many kernel or buffer rounds arrives whole.
TEST(Porterax, CopiesALargeFileWhole) {
    CopierFolder folder;
    QDir().mkpath(folder.path("dst"));
    QByteArray content;
    for (int i = 0; content.size() < 9 * 1024 * 1024 + 17; ++i)
        content += QByteArray::number(i) + ',';
    CopierFolder::write(folder.source(), content);
    const QString target = folder.path("dst/big");

    EXPECT_EQ(porterax({folder.source() + ";" + target}).exitCode, 0);
    EXPECT_TRUE(CopierFolder::read(target) == content);
}
