#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <vector>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include "file_copier/Porterax.h"

namespace {

const QString kPorterax = QStringLiteral(DUPLANEXIS_STAGED_APP_DIR "/FILES/Porterax");
// The copier built for the tests only, which can stop itself at a step of the copy.
const QString kStoppablePorterax = QStringLiteral(DUPLANEXIS_STOPPABLE_COPIER);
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
Outcome runCopier(const QStringList& arguments) {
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

    const Outcome run = runCopier({folder.source() + ";" + target});

    EXPECT_EQ(run.status, QProcess::NormalExit);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(CopierFolder::read(target), "archived redo");
    EXPECT_EQ(QFileInfo(target).lastModified().toUTC(), kSourceTime);
    EXPECT_EQ(QFileInfo(target).permissions(), QFileInfo(folder.source()).permissions());
    EXPECT_EQ(folder.names(),
              QStringList({"./dst", "./src dir", "src dir/arc 1.log", "dst/arc 1.log"}));
}

// Owner, group and mode of a file.
struct Ownership {
    uid_t uid;
    gid_t gid;
    mode_t mode;
    bool operator==(const Ownership&) const = default;
};
void PrintTo(const Ownership& o, std::ostream* os) {
    *os << o.uid << ":" << o.gid << " " << std::oct << o.mode;
}
Ownership ownershipOf(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return {0, 0, 0};
    return {st.st_uid, st.st_gid, st.st_mode & 07777};
}
void setOwnership(const QString& path, const Ownership& o) {
    const QByteArray native = QFile::encodeName(path);
    ASSERT_EQ(::chown(native.constData(), o.uid, o.gid), 0) << native.data();
    ASSERT_EQ(::chmod(native.constData(), o.mode), 0) << native.data();
}

// As the program runs it (root, umask 077): the copy is the source's owner's and group's, with
// its mode and set-id bits, whoever owned the file it replaces; the database's instance, which
// runs as that owner, reads it as it read the source.
TEST(Porterax, KeepsTheSourcesOwnerGroupAndMode) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root: the source belongs to another user";
    CopierFolder folder;
    QDir().mkpath(folder.path("dst"));
    const QString target = folder.path("dst/arc 1.log");
    CopierFolder::write(target, "root's older copy");
    const Ownership source{4321, 4322, 02640};
    setOwnership(folder.source(), source);

    const mode_t programMask = ::umask(077);
    const Outcome run = runCopier({folder.source() + ";" + target});
    ::umask(programMask);

    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(CopierFolder::read(target), "archived redo");
    EXPECT_EQ(ownershipOf(target), source);
}

// A copier that may not give files away (not root) makes the copy all the same, with the
// source's group where it is one of its own, and says on stderr what it could not keep.
TEST(Porterax, WithoutRootKeepsWhatItMayAndSaysSo) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root: the copier is run as another user";
    CopierFolder folder;
    QDir().mkpath(folder.path("dst"));
    setOwnership(folder.path("."), {0, 0, 0755});
    setOwnership(folder.path("src dir"), {0, 0, 0755});
    setOwnership(folder.path("dst"), {4321, 4321, 0755});
    setOwnership(folder.source(), {4322, 4321, 0644});
    const QString target = folder.path("dst/arc 1.log");

    QProcess process;
    process.setChildProcessModifier([] {
        const gid_t group = 4321;
        if (::setgroups(1, &group) != 0 || ::setresgid(4321, 4321, 4321) != 0 ||
            ::setresuid(4321, 4321, 4321) != 0)
            ::_exit(99);
    });
    process.start(kPorterax, {folder.source() + ";" + target});
    ASSERT_TRUE(process.waitForFinished(60000));

    EXPECT_EQ(process.exitCode(), 0);
    EXPECT_EQ(CopierFolder::read(target), "archived redo");
    EXPECT_EQ(ownershipOf(target), (Ownership{4321, 4321, 0644}));
    EXPECT_EQ(QString::fromLocal8Bit(process.readAllStandardError()).trimmed(),
              "Porterax: the copy of '" + folder.source() +
                  "' lacks its source's owner 4322 (Operation not permitted)");
}

TEST(Porterax, ReplacesAnExistingDestination) {
    CopierFolder folder;
    QDir().mkpath(folder.path("dst"));
    const QString target = folder.path("dst/arc 1.log");
    CopierFolder::write(target, "an older and longer content than the source");

    EXPECT_EQ(runCopier({folder.source() + ";" + target}).exitCode, 0);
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
        EXPECT_EQ(runCopier(c.arguments(folder)).exitCode, 0) << c.what;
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

        const Outcome run = runCopier(c.arguments(folder));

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

    EXPECT_EQ(runCopier({folder.source() + ";" + target}).exitCode, 0);
    EXPECT_TRUE(CopierFolder::read(target) == content);
}

// ---- a source that changes during the copy
// --------------------------------------------------------

// The check made after the data moved: the size and modification time at the start against
// those at the end, and the bytes copied against the size at the start.
TEST(PorteraxSourceChange, OnlyASourceThatStoodStillMakesACopy) {
    const porterax::SourceState start{600, {1700000000, 123456789}};
    struct Case {
        const char* what;
        porterax::SourceState end;
        off_t copied;
        const char* reason;  // "" when the copy stands
    };
    const Case cases[] = {
        {"stood still", start, 600, ""},
        {"shrank", {148, start.modified}, 148, "its size went from 600 to 148 bytes"},
        {"grew", {900, start.modified}, 900, "its size went from 600 to 900 bytes"},
        {"rewritten within the same size", {600, {1700000000, 123456790}}, 600, "it was modified"},
        {"truncated and refilled to the same size and time", start, 148,
         "148 bytes were copied of 600"},
        {"more bytes than its size", start, 700, "700 bytes were copied of 600"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(porterax::sourceChange(start, c.end, c.copied), c.reason) << c.what;
}

// A file whose size the filesystem gives as 0 while it holds text (as a process-information
// file does) looks to the copier exactly like a source that grew during the copy: the program
// refuses it, keeps the destination and leaves nothing behind.
TEST(Porterax, RefusesASourceWhoseContentIsNotTheSizeItHadAtTheStart) {
    const QString source = "/proc/version";
    ASSERT_EQ(QFileInfo(source).size(), 0);
    ASSERT_FALSE(CopierFolder::read(source).isEmpty());
    CopierFolder folder;
    QDir().mkpath(folder.path("dst"));
    CopierFolder::write(folder.path("dst/old"), "old content");
    const QStringList before = folder.names();

    QProcess process;
    process.start(kPorterax, {source + ";" + folder.path("dst/old")});
    ASSERT_TRUE(process.waitForFinished(60000));

    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 1);
    EXPECT_TRUE(process.readAllStandardError().contains("changed during the copy"));
    EXPECT_EQ(CopierFolder::read(folder.path("dst/old")), "old content");
    EXPECT_EQ(folder.names(), before);
}

// ---- temporary files of killed copies
// -------------------------------------------------------------

namespace {

constexpr time_t kDay = 24 * 60 * 60;

// Gives `path` (a link itself, not its target) a modification time `age` before `now`.
void age(const QString& path, const struct timespec& now, time_t ageSeconds, long ageNs = 0) {
    struct timespec modified = now;
    modified.tv_sec -= ageSeconds;
    if (modified.tv_nsec < ageNs) {
        modified.tv_sec -= 1;
        modified.tv_nsec += 1000000000L;
    }
    modified.tv_nsec -= ageNs;
    const struct timespec times[2] = {modified, modified};
    ASSERT_EQ(
        ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW), 0)
        << path.toStdString();
}

struct timespec realNow() {
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return now;
}

}  // namespace

// Before copying, the copier removes the temporary files that killed copies left in the
// destination's folder: only its own names, only regular files, only older than a day, and
// never one a running copy holds.
TEST(Porterax, CopySweepsStaleTemporaryFilesOfItsFolderOnly) {
    CopierFolder folder;
    QDir().mkpath(folder.path("dst"));
    const struct timespec now = realNow();
    struct Entry {
        const char* name;
        time_t ageSeconds;
        bool removed;
    };
    const Entry entries[] = {
        {".arc 7.log.porterax-Ab12Cd", 2 * kDay, true},  // left by a killed copy
        {".arc 8.log.porterax-Xy34Zw", 3600, false},     // a copy still working
        {"arc 6.log", 30 * kDay, false},                 // an archive
        {".arc 5.log.porterax-Ab12C", 2 * kDay, false},  // not the copier's name
        {".arc 5.log.porterax-Ab_2Cd", 2 * kDay, false},
        {".porterax-Ab12Cd", 2 * kDay, false},
    };
    for (const Entry& entry : entries) {
        CopierFolder::write(folder.path("dst/") + entry.name, "part");
        age(folder.path("dst/") + entry.name, now, entry.ageSeconds);
    }
    // A folder and a link under the copier's name, and an old file a running copy holds.
    QDir().mkpath(folder.path("dst/.arc 4.log.porterax-Fo1der"));
    age(folder.path("dst/.arc 4.log.porterax-Fo1der"), now, 2 * kDay);
    ASSERT_TRUE(
        QFile::link(folder.path("dst/arc 6.log"), folder.path("dst/.arc 3.log.porterax-L1nk00")));
    age(folder.path("dst/.arc 3.log.porterax-L1nk00"), now, 2 * kDay);
    const QString held = folder.path("dst/.arc 2.log.porterax-He1d00");
    CopierFolder::write(held, "part");
    age(held, now, 2 * kDay);
    const int holder = ::open(QFile::encodeName(held).constData(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);

    EXPECT_EQ(runCopier({folder.source() + ";" + folder.path("dst/arc 1.log")}).exitCode, 0);
    ::close(holder);

    EXPECT_EQ(CopierFolder::read(folder.path("dst/arc 1.log")), "archived redo");
    for (const Entry& entry : entries)
        EXPECT_EQ(QFileInfo::exists(folder.path("dst/") + entry.name), !entry.removed)
            << entry.name;
    for (const char* kept :
         {".arc 4.log.porterax-Fo1der", ".arc 3.log.porterax-L1nk00", ".arc 2.log.porterax-He1d00"})
        EXPECT_TRUE(QFileInfo(folder.path("dst/") + kept).exists() ||
                    QFileInfo(folder.path("dst/") + kept).isSymLink())
            << kept;
    EXPECT_TRUE(QFileInfo::exists(folder.path("dst/arc 6.log")));
}

// A caller that sweeps the folder itself tells the copier so with a first word of its own; the
// request after it is read as ever, blanks and all.
TEST(Porterax, ToldNotToSweepLeavesTheFolderToTheCaller) {
    CopierFolder folder;
    QDir().mkpath(folder.path("dst"));
    const QString stale = folder.path("dst/.arc 7.log.porterax-Ab12Cd");
    CopierFolder::write(stale, "part");
    age(stale, realNow(), 2 * kDay);

    const QString request = folder.source() + ";" + folder.path("dst/arc 1.log");
    EXPECT_EQ(runCopier(QStringList{"--no-sweep"} + request.split(' ')).exitCode, 0);
    EXPECT_EQ(CopierFolder::read(folder.path("dst/arc 1.log")), "archived redo");
    EXPECT_TRUE(QFileInfo::exists(stale));

    EXPECT_EQ(runCopier({request}).exitCode, 0);
    EXPECT_FALSE(QFileInfo::exists(stale));
}

// "Older than a day" counts from the time given, to the nanosecond.
TEST(PorteraxSweep, ADayOldToTheNanosecond) {
    QTemporaryDir dir;
    const struct timespec now = {1700000000, 500};
    const QString exactlyADay = dir.path() + "/.a.porterax-Aaaaa1";
    const QString justOver = dir.path() + "/.b.porterax-Bbbbb2";
    CopierFolder::write(exactlyADay, "part");
    CopierFolder::write(justOver, "part");
    age(exactlyADay, now, kDay);
    age(justOver, now, kDay, 1);

    porterax::sweepStaleTemporaries(QFile::encodeName(dir.path()).toStdString(), now);

    EXPECT_TRUE(QFileInfo::exists(exactlyADay));
    EXPECT_FALSE(QFileInfo::exists(justOver));
}

// ---- a copy ended at any point
// -------------------------------------------------------------

namespace {

// Starts `copier` (no shell) with `argument` and DUPLANEXIS_COPIER_STOP_AT set to `step`, and
// waits until it has stopped or ended; its process id and how it came back.
struct Spawned {
    pid_t pid = -1;
    int status = 0;
};
Spawned spawnCopierToStopAt(const QString& copier, const char* step, const QString& argument) {
    std::vector<std::string> environment;
    for (char** variable = environ; *variable; ++variable) environment.emplace_back(*variable);
    environment.push_back(std::string("DUPLANEXIS_COPIER_STOP_AT=") + step);
    std::vector<char*> envp;
    for (std::string& variable : environment) envp.push_back(variable.data());
    envp.push_back(nullptr);
    std::string program = QFile::encodeName(copier).toStdString();
    std::string copyArgument = QFile::encodeName(argument).toStdString();
    char* argv[] = {program.data(), copyArgument.data(), nullptr};
    Spawned spawned;
    if (::posix_spawn(&spawned.pid, program.c_str(), nullptr, nullptr, argv, envp.data()) != 0)
        return {};
    if (::waitpid(spawned.pid, &spawned.status, WUNTRACED) != spawned.pid) return {};
    return spawned;
}

// Starts the test copier told to stop itself at `step`, and returns its process id once it has
// stopped there; -1 when it did not stop.
pid_t startCopierStoppedAt(const char* step, const QString& argument) {
    const Spawned spawned = spawnCopierToStopAt(kStoppablePorterax, step, argument);
    return spawned.pid > 0 && WIFSTOPPED(spawned.status) ? spawned.pid : -1;
}

// Ends a stopped copier at once, as a power cut or the kernel would; true when it died of it.
bool killCopier(pid_t pid) {
    ::kill(pid, SIGKILL);
    int status = 0;
    return ::waitpid(pid, &status, 0) == pid && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

// The copier's temporary files in `folder`.
QStringList temporaryFiles(const QString& folder) {
    return QDir(folder).entryList({".*.porterax-*"}, QDir::Files | QDir::Hidden);
}

}  // namespace

// A copy killed at any step leaves under the destination's name the old file (or none) or the
// whole new copy, never a part; what it leaves besides is one hidden temporary file, which a
// later copy into the folder sweeps once it is old. The copy is held at each step by the
// copier itself, so the kill lands exactly there.
TEST(Porterax, ACopyKilledAtAnyStepLeavesNoPartialFileUnderItsName) {
    QByteArray content;
    for (int i = 0; content.size() < 9 * 1024 * 1024; ++i) content += QByteArray::number(i) + ';';
    struct Case {
        const char* step;
        bool copyInPlace;  // the destination holds the whole copy after the kill
    };
    const Case cases[] = {
        {"created", false}, {"copying", false}, {"flushed", false}, {"renamed", true}};
    for (const Case& c : cases) {
        for (const bool hadOld : {false, true}) {
            SCOPED_TRACE(std::string(c.step) + (hadOld ? ", over an old file" : ", no old file"));
            CopierFolder folder;
            QDir().mkpath(folder.path("dst"));
            CopierFolder::write(folder.source(), content);
            const QString target = folder.path("dst/arc 1.log");
            if (hadOld) CopierFolder::write(target, "old content");

            const pid_t pid = startCopierStoppedAt(c.step, folder.source() + ";" + target);
            ASSERT_GT(pid, 0);
            const QStringList temporary = temporaryFiles(folder.path("dst"));
            ASSERT_EQ(temporary.size(), c.copyInPlace ? 0 : 1);
            if (std::string(c.step) == "copying") {
                // Stopped part-way: part of the data is in the temporary file.
                const qint64 part = QFileInfo(folder.path("dst/" + temporary[0])).size();
                EXPECT_GT(part, 0);
                EXPECT_LT(part, content.size());
            }
            ASSERT_TRUE(killCopier(pid));

            const QByteArray left = CopierFolder::read(target);
            if (c.copyInPlace)
                EXPECT_TRUE(left == content);
            else
                EXPECT_EQ(left, hadOld ? QByteArray("old content") : QByteArray("<missing>"));
            EXPECT_EQ(temporaryFiles(folder.path("dst")).size(), c.copyInPlace ? 0 : 1);

            // The next copy of the same archive goes through.
            EXPECT_EQ(runCopier({folder.source() + ";" + target}).exitCode, 0);
            EXPECT_TRUE(CopierFolder::read(target) == content);
        }
    }
}

// The copier as it ships reads no test variable: told to stop at a step every copy passes, it
// copies to the end.
TEST(Porterax, ShippedCopierIgnoresTheTestStop) {
    for (const char* step : {"created", "flushed", "renamed"}) {
        SCOPED_TRACE(step);
        CopierFolder folder;
        QDir().mkpath(folder.path("dst"));
        const QString target = folder.path("dst/arc 1.log");

        const Spawned spawned =
            spawnCopierToStopAt(kPorterax, step, folder.source() + ";" + target);

        ASSERT_GT(spawned.pid, 0);
        if (WIFSTOPPED(spawned.status)) killCopier(spawned.pid);
        EXPECT_TRUE(WIFEXITED(spawned.status) && WEXITSTATUS(spawned.status) == 0)
            << "status " << spawned.status;
        EXPECT_EQ(CopierFolder::read(target), "archived redo");
    }
}
