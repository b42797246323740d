#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <vector>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "shared_state/Globals.h"
#include "shared_state/frm_MAIN_State.h"
#include "standby_engine/mirror.h"
#include "standby_engine/primary.h"
#include "statement_services/modZipArchive.h"
#include "tests/standby_engine/archive_test_support.h"
#include "tests/support/FakeClock.h"
#include "tests/support/ReplacedFile.h"

// The archive clean-up of both hosts against the simulated pair. The primary's archives 5 to 9
// completed on the days below; with the host's clock at 17.05.2024 14:00 and 7 days of age,
// 5 to 8 are old enough. The mirror holds copies of all five.
using namespace archive_test;

namespace {

const std::map<int, QString> kCompleted = {{5, "2024-05-01 10:00:00"},
                                           {6, "2024-05-02 10:00:00"},
                                           {7, "2024-05-03 10:00:00"},
                                           {8, "2024-05-09 10:00:00"},
                                           {9, "2024-05-16 10:00:00"}};

class CleanArcTest : public ::testing::Test {
  protected:
    void SetUp() override {
        clock.set(QDateTime(QDate(2024, 5, 17), QTime(14, 0, 0)));
        prepareMirrorHost(pair);
        mainState().chk_SqlLog.setValue(1);
        g::Config.MIRROR_CLEAN_ARC_MINUTES = "7";
        g::Config.PRIMARY_CLEAN_ARC_MINUTES = "7";
        for (const auto& [sequence, completed] : kCompleted) {
            ASSERT_FALSE(pair.simctl({"sql", "PRIM",
                                      QString("update v_archived_log set COMPLETION_TIME = '%1' "
                                              "where \"SEQUENCE#\" = %2")
                                          .arg(completed)
                                          .arg(sequence)})
                             .startsWith("FAILED"));
        }
        for (int sequence = 5; sequence <= 9; ++sequence) copyToMirror(archiveName(sequence));
    }

    void copyToMirror(const QString& name) {
        QDir().mkpath(QFileInfo(onMirror(pair, name)).path());
        ASSERT_TRUE(QFile::copy(onPrimary(pair, name), onMirror(pair, name)));
    }

    // Gives the primary's archives other names (the list and the files on both hosts).
    void rename(const std::function<QString(int)>& nameOf) {
        for (int sequence = 5; sequence <= 9; ++sequence) {
            const QString to = nameOf(sequence);
            ASSERT_FALSE(pair.simctl({"sql", "PRIM",
                                      QString("update v_archived_log set NAME = '%1' where "
                                              "\"SEQUENCE#\" = %2")
                                          .arg(to)
                                          .arg(sequence)})
                             .startsWith("FAILED"));
            for (const QString& ip : {QString(SimPair::kPrimaryIp), QString(SimPair::kMirrorIp)}) {
                const QString target = pair.hostPath(ip, to);
                QDir().mkpath(QFileInfo(target).path());
                ASSERT_TRUE(QFile::rename(pair.hostPath(ip, archiveName(sequence)), target));
            }
        }
    }

    std::vector<int> present(
        const QString& ip,
        const std::function<QString(int)>& nameOf = [](int s) { return archiveName(s); }) const {
        std::vector<int> found;
        for (int sequence = 5; sequence <= 9; ++sequence)
            if (QFile::exists(pair.hostPath(ip, nameOf(sequence)))) found.push_back(sequence);
        return found;
    }

    // The mirror's standby has applied the archives up to `sequence` and none after (its log
    // history ends there): the clean-up asks it, whatever the status label shows.
    void standbyAppliedUpTo(int sequence) const {
        ASSERT_FALSE(
            pair.simctl(
                    {"sql", "STBY",
                     QString("delete from v_log_history where \"SEQUENCE#\" > %1").arg(sequence)})
                .startsWith("FAILED"));
    }

    // Both clean-ups with every archive old enough and applied on the mirror.
    void cleanEverythingOnBothHosts() {
        mainState().lbl_mirror_last_arc.setCaption("9");
        g::Config.PRIMARY_CLEAN_ARC_MINUTES = "0";
        g::Config.MIRROR_CLEAN_ARC_MINUTES = "0";
        primary::primary_clean_arc();
        mirror::mirror_clean_arc();
    }

    QString sqlTrace() const { return TestProgramFolder::readFile(modLOG::sqlTraceLogPath()); }

    SimPair pair;
    FakeClock clock;
};

struct AgeCase {
    const char* name;
    const char* age;
    std::vector<int> kept;
    int errorLines;
};

void PrintTo(const AgeCase& c, std::ostream* os) { *os << c.name; }

class PrimaryAgeTest : public CleanArcTest, public ::testing::WithParamInterface<AgeCase> {};

TEST_P(PrimaryAgeTest, DeletesThePrimarysArchivesOlderThanTheAge) {
    g::Config.PRIMARY_CLEAN_ARC_MINUTES = GetParam().age;
    primary::primary_clean_arc();
    EXPECT_EQ(present(SimPair::kPrimaryIp), GetParam().kept);
    EXPECT_EQ(present(SimPair::kMirrorIp), (std::vector<int>{5, 6, 7, 8, 9}));
    EXPECT_EQ(errorLog().size(), GetParam().errorLines) << errorLog().join('\n').toStdString();
    const QStringList log = functionLog();
    EXPECT_EQ(log.filter("clear_arc"),
              QStringList({"primary_clear_arc : starting", "primary_clear_arc : stopped"}));
    EXPECT_EQ(mainState().lbl_PROCESS.caption(), "");
}

INSTANTIATE_TEST_SUITE_P(PrimaryCleanArc, PrimaryAgeTest,
                         ::testing::Values(AgeCase{"SevenDays", "7", {9}, 0},
                                           AgeCase{"ZeroDays", "0", {}, 0},
                                           AgeCase{"FractionOfADay", "0.25", {}, 0},
                                           AgeCase{"AgeNoNumber", "a week", {5, 6, 7, 8, 9}, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CleanArcTest, BoundMovesToTheLastArchiveFoundAndTheNextRunListsFromThere) {
    ASSERT_TRUE(QFile::remove(onPrimary(pair, archiveName(8))));
    primary::primary_clean_arc();
    EXPECT_EQ(present(SimPair::kPrimaryIp), (std::vector<int>{9}));
    // 8 was gone already: the bound stays at the last archive really found.
    EXPECT_EQ(g::primary_last_cleaned_seq, 7);
    EXPECT_TRUE(
        sqlTrace().contains("COMPLETION_TIME < TO_DATE('10.05.2024 14:00:00') and "
                            "SEQUENCE# >= 0 and RESETLOGS_CHANGE# = (select RESETLOGS_CHANGE# "
                            "from v$database) order by SEQUENCE#"))
        << sqlTrace().toStdString();

    primary::primary_clean_arc();
    EXPECT_TRUE(sqlTrace().contains("SEQUENCE# >= 7 and RESETLOGS_CHANGE#"));
    EXPECT_EQ(g::primary_last_cleaned_seq, 7);
    EXPECT_EQ(g::mirror_last_cleaned_seq, 0);
}

TEST_F(CleanArcTest, ArchiveNamesAreLiteralPathsNotPatterns) {
    ASSERT_FALSE(pair.simctl({"sql", "PRIM",
                              "update v_archived_log set NAME = '/u01/arch/ORCL/1_*' where "
                              "\"SEQUENCE#\" = 5"})
                     .startsWith("FAILED"));
    primary::primary_clean_arc();
    // No file is named "1_*": nothing is deleted for it, and its pattern reached no other file.
    EXPECT_EQ(present(SimPair::kPrimaryIp), (std::vector<int>{5, 9}));
    EXPECT_EQ(g::primary_last_cleaned_seq, 8);
}

// What the standby answers decides, not the status label, which may hold a value of an earlier
// read: one below what the standby applied since, or one of a standby that stood further before
// it was replaced.
TEST_F(CleanArcTest, MirrorKeepsEveryArchiveItHasNotApplied) {
    mainState().lbl_mirror_last_arc.setCaption("4");
    mirror::mirror_clean_arc();
    EXPECT_EQ(present(SimPair::kMirrorIp), (std::vector<int>{9}));
    EXPECT_EQ(g::mirror_last_cleaned_seq, 8);

    for (int sequence = 5; sequence <= 8; ++sequence) copyToMirror(archiveName(sequence));
    g::mirror_last_cleaned_seq = 0;
    ASSERT_NO_FATAL_FAILURE(standbyAppliedUpTo(6));
    mainState().lbl_mirror_last_arc.setCaption("12");
    mirror::mirror_clean_arc();
    EXPECT_EQ(present(SimPair::kMirrorIp), (std::vector<int>{7, 8, 9}));
    EXPECT_EQ(present(SimPair::kPrimaryIp), (std::vector<int>{5, 6, 7, 8, 9}));
    EXPECT_EQ(g::mirror_last_cleaned_seq, 6);
    EXPECT_TRUE(errorLog().isEmpty()) << errorLog().join('\n').toStdString();

    // Without an applied sequence the standby names now nothing is deleted, said once.
    ASSERT_FALSE(pair.simctl({"fault", "STBY", "down"}).startsWith("FAILED"));
    mirror::mirror_clean_arc();
    mirror::mirror_clean_arc();
    EXPECT_EQ(present(SimPair::kMirrorIp), (std::vector<int>{7, 8, 9}));
    EXPECT_EQ(functionLog()
                  .filter("mirror.mirror_clean_arc(): this host's database names no applied "
                          "sequence")
                  .size(),
              1)
        << functionLog().join('\n').toStdString();
    EXPECT_TRUE(errorLog().isEmpty()) << errorLog().join('\n').toStdString();
    EXPECT_EQ(functionLog().filter("clear_arc").size(), 8);
}

// The primary's control file reuses the records of archives older than its keep time (7 days):
// they are never listed again. The mirror deletes such archives by their header: older than
// the age and applied.
TEST_F(CleanArcTest, MirrorDeletesArchivesWhoseRecordsWereReusedByTheirHeader) {
    // Three new archives at 17.05. reuse the records of 5, 6 and 7.
    ASSERT_FALSE(pair.simctl({"switch", "PRIM", "3"}).startsWith("FAILED"));
    const auto age = [&](const QString& path, const QString& when) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(QDateTime::fromString(when, "yyyy-MM-dd HH:mm:ss"),
                                     QFileDevice::FileModificationTime));
    };
    const auto placeOldFiles = [&] {
        for (int sequence : {5, 6, 7}) {
            if (!QFile::exists(onMirror(pair, archiveName(sequence))))
                copyToMirror(archiveName(sequence));
            age(onMirror(pair, archiveName(sequence)), kCompleted.at(sequence));
        }
    };
    placeOldFiles();
    age(onMirror(pair, archiveName(8)), kCompleted.at(8));
    // Not applied yet, and no archive at all: both stay, however old.
    copyToMirror(archiveName(10));
    age(onMirror(pair, archiveName(10)), "2024-05-02 10:00:00");
    QFile note(onMirror(pair, "/u01/arch/ORCL/notes.txt"));
    ASSERT_TRUE(note.open(QIODevice::WriteOnly));
    note.close();
    age(note.fileName(), "2024-05-02 10:00:00");
    mainState().lbl_mirror_last_arc.setCaption("9");

    // Ten days: no record is old enough, the folder is the newest archive's.
    g::Config.MIRROR_CLEAN_ARC_MINUTES = "10";
    mirror::mirror_last_copied_log();
    mirror::mirror_clean_arc();
    EXPECT_EQ(present(SimPair::kMirrorIp), (std::vector<int>{8, 9}));

    // Seven days: 8 by its record, 5 to 7 by their header in the listed archive's folder.
    placeOldFiles();
    mirror::newest_archive_file.clear();
    g::Config.MIRROR_CLEAN_ARC_MINUTES = "7";
    mirror::mirror_clean_arc();
    EXPECT_EQ(present(SimPair::kMirrorIp), (std::vector<int>{9}));
    EXPECT_TRUE(QFile::exists(onMirror(pair, archiveName(10))));
    EXPECT_TRUE(QFile::exists(note.fileName()));
    EXPECT_EQ(present(SimPair::kPrimaryIp), (std::vector<int>{5, 6, 7, 8, 9}));
    EXPECT_TRUE(TestProgramFolder::readFile(modLOG::detailLogPath())
                    .contains("mirror_clean_arc: archive without a record deleted: " +
                              onMirror(pair, archiveName(5))));
    EXPECT_TRUE(errorLog().isEmpty()) << errorLog().join('\n').toStdString();
}

// A zip copy (the primary's zip of an archive, the mirror's copy of it) goes with its archive
// on either host, also when the archive is gone already; one whose archive is not listed goes
// once it is older than the age, on the mirror only when the archive it holds is applied.
// Anything else named like a zip copy stays.
TEST_F(CleanArcTest, ZipCopiesGoWithTheirArchives) {
    const QString primaryHost = SimPair::kPrimaryIp;
    const QString mirrorHost = SimPair::kMirrorIp;
    const QString old = "2024-05-02 10:00:00";
    const QString recent = "2024-05-16 10:00:00";
    const auto age = [](const QString& path, const QString& when) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(QDateTime::fromString(when, "yyyy-MM-dd HH:mm:ss"),
                                     QFileDevice::FileModificationTime));
    };
    // The zip copy of archive `name` on a host, holding the archive `content` under that name;
    // the archive itself stays only when it is `content`.
    const auto zipCopy = [&](const QString& ip, const QString& name, const QString& content,
                             const QString& when = QString()) {
        const QString path = pair.hostPath(ip, name);
        if (name != content) {
            ASSERT_TRUE(QFile::copy(pair.hostPath(ip, content), path));
        }
        ASSERT_EQ(modZipArchive::ZipArchiveLog(path), 1);
        if (name != content) {
            ASSERT_TRUE(QFile::remove(path));
        }
        if (!when.isEmpty()) age(path + ".zip", when);
    };
    zipCopy(primaryHost, archiveName(5), archiveName(5));
    zipCopy(primaryHost, archiveName(8), archiveName(8));
    ASSERT_TRUE(QFile::remove(onPrimary(pair, archiveName(8))));
    zipCopy(primaryHost, archiveName(9), archiveName(9));
    zipCopy(primaryHost, archiveName(3), archiveName(5), old);
    zipCopy(primaryHost, archiveName(4), archiveName(5), recent);
    // Named like zip copies, but none: a zip of another file, and no zip at all.
    const QString other = "/u01/arch/ORCL/other.dbf";
    zipCopy(primaryHost, other, archiveName(5));
    ASSERT_TRUE(
        QFile::rename(onPrimary(pair, other + ".zip"), onPrimary(pair, archiveName(2) + ".zip")));
    age(onPrimary(pair, archiveName(2) + ".zip"), old);
    {
        QFile notes(onPrimary(pair, archiveName(1) + ".zip"));
        ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
        notes.write("the DBA's notes");
    }
    age(onPrimary(pair, archiveName(1) + ".zip"), old);
    // A zip of the archive with a further entry beside it: no zip copy of that archive alone.
    zipCopy(primaryHost, archiveName(21), archiveName(5));
    ASSERT_TRUE(addZipEntry(onPrimary(pair, archiveName(21) + ".zip"), "notes.txt", "notes"));
    age(onPrimary(pair, archiveName(21) + ".zip"), old);
    zipCopy(mirrorHost, archiveName(5), archiveName(5));
    zipCopy(mirrorHost, archiveName(7), archiveName(7));
    zipCopy(mirrorHost, archiveName(3), archiveName(5), old);
    zipCopy(mirrorHost, archiveName(4), archiveName(8), old);
    ASSERT_NO_FATAL_FAILURE(standbyAppliedUpTo(6));

    primary::primary_clean_arc();
    mirror::mirror_clean_arc();

    const struct {
        const char* what;
        QString host;
        int sequence;
        bool left;
    } cases[] = {
        {"archive deleted by age", primaryHost, 5, false},
        {"archive listed, gone already", primaryHost, 8, false},
        {"archive younger than the age", primaryHost, 9, true},
        {"archive gone long ago, zip older than the age", primaryHost, 3, false},
        {"archive gone, zip younger than the age", primaryHost, 4, true},
        {"a zip of another file", primaryHost, 2, true},
        {"no zip", primaryHost, 1, true},
        {"a zip of the archive with a further entry", primaryHost, 21, true},
        {"archive applied and deleted", mirrorHost, 5, false},
        {"archive not applied", mirrorHost, 7, true},
        {"archive gone, holds an applied archive", mirrorHost, 3, false},
        {"archive gone, holds an archive not applied", mirrorHost, 4, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(QFile::exists(pair.hostPath(c.host, archiveName(c.sequence) + ".zip")), c.left)
            << c.what << " (" << c.host.toStdString() << ")";
    EXPECT_EQ(present(primaryHost), (std::vector<int>{9}));
    EXPECT_EQ(present(mirrorHost), (std::vector<int>{7, 8, 9}));
    EXPECT_TRUE(TestProgramFolder::readFile(modLOG::detailLogPath())
                    .contains("primary_clean_arc: zip copy deleted: " +
                              onPrimary(pair, archiveName(3) + ".zip")));
    EXPECT_TRUE(errorLog().isEmpty()) << errorLog().join('\n').toStdString();
}

// A file that no view and no record of this host tells to be of the primary's current incarnation
// (here named without its RESETLOGS_ID, as a 9.2 archive, and no standby creation of this host
// recorded the folder) is never deleted, however old and whatever sequence its header names; nor
// the zip copy of such a file on either host. The detail log says why, and one alarm for each
// folder.
TEST_F(CleanArcTest, AFileNotKnownToBeOfTheCurrentIncarnationIsNeverDeleted) {
    const auto old = [](const QString& path) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(QDateTime(QDate(2024, 5, 1), QTime(10, 0)),
                                     QFileDevice::FileModificationTime));
    };
    const QString unrecorded = onMirror(pair, "/u01/arch/ORCL/1_5.dbf");
    ASSERT_TRUE(QFile::copy(onPrimary(pair, archiveName(5)), unrecorded));
    old(unrecorded);
    const QString stray = onPrimary(pair, "/u01/arch/ORCL/1_5.dbf");
    ASSERT_TRUE(QFile::copy(onPrimary(pair, archiveName(5)), stray));
    ASSERT_EQ(modZipArchive::ZipArchiveLog(stray), 1);
    ASSERT_TRUE(QFile::remove(stray));
    old(stray + ".zip");
    mainState().lbl_mirror_last_arc.setCaption("9");
    mirror::mirror_last_copied_log();

    mirror::mirror_clean_arc();
    primary::primary_clean_arc();

    EXPECT_TRUE(QFile::exists(unrecorded));
    EXPECT_TRUE(QFile::exists(stray + ".zip"));
    const QString detail = TestProgramFolder::readFile(modLOG::detailLogPath());
    EXPECT_TRUE(
        detail.contains("mirror.mirror_clean_arc(): not deleted, of an incarnation not "
                        "known (no view of either database and no record of this host "
                        "tells its incarnation): /u01/arch/ORCL/1_5.dbf"))
        << detail.toStdString();
    EXPECT_EQ(present(SimPair::kMirrorIp), (std::vector<int>{9}));
    // One alarm for each folder that keeps such a file, naming it and the file.
    const QStringList errors = errorLog();
    ASSERT_EQ(errors.size(), 2) << errors.join('\n').toStdString();
    EXPECT_TRUE(errors[0].contains("mirror.mirror_clean_arc() -  - 70:Archives not cleaned in "
                                   "/u01/arch/ORCL on this host: 1 file(s) ") &&
                errors[0].contains("(1_5.dbf)"))
        << errors[0].toStdString();
    EXPECT_TRUE(errors[1].contains("primary.primary_clean_arc() -  - 70:Archives not cleaned in "
                                   "/u01/arch/ORCL on the primary host 10.0.0.1: 1 file(s) ") &&
                errors[1].contains("(1_5.dbf.zip)"))
        << errors[1].toStdString();
    // The next runs raise none again.
    mirror::mirror_clean_arc();
    primary::primary_clean_arc();
    EXPECT_EQ(errorLog().size(), 2);
}

TEST_F(CleanArcTest, SweepRemovesEmptiedDayFoldersAndKeepsTheRest) {
    const auto dayFolderName = [](int sequence) {
        return QString("/u01/fra/ORCL/ARCHIVELOG/%1/o1_mf_1_%2.arc")
            .arg(kCompleted.at(sequence).left(10).replace('-', '_'))
            .arg(sequence);
    };
    rename(dayFolderName);
    for (const QString& ip : {QString(SimPair::kPrimaryIp), QString(SimPair::kMirrorIp)}) {
        const QString area = pair.hostPath(ip, "/u01/fra/ORCL/ARCHIVELOG/");
        QDir().mkpath(area + "2024_04_30");
        QDir().mkpath(area + ".snapshot");
        QFile note(area + "notes.txt");
        ASSERT_TRUE(note.open(QIODevice::WriteOnly));
    }
    mainState().lbl_mirror_last_arc.setCaption("9");
    primary::primary_clean_arc();
    mirror::mirror_clean_arc();

    const auto left = [&](const QString& ip) {
        return QDir(pair.hostPath(ip, "/u01/fra/ORCL/ARCHIVELOG"))
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    };
    // Day folders emptied by this run stay until the next one; an older empty one goes now.
    for (const QString& ip : {QString(SimPair::kPrimaryIp), QString(SimPair::kMirrorIp)}) {
        EXPECT_EQ(present(ip, dayFolderName), std::vector<int>{9});
        EXPECT_EQ(left(ip), QStringList({".snapshot", "2024_05_01", "2024_05_02", "2024_05_03",
                                         "2024_05_09", "2024_05_16", "notes.txt"}));
    }
    primary::primary_clean_arc();
    mirror::mirror_clean_arc();
    for (const QString& ip : {QString(SimPair::kPrimaryIp), QString(SimPair::kMirrorIp)})
        EXPECT_EQ(left(ip), QStringList({".snapshot", "2024_05_09", "2024_05_16", "notes.txt"}));
    // Folders that still hold entries and plain files fail their removal without a line.
    EXPECT_TRUE(errorLog().isEmpty()) << errorLog().join('\n').toStdString();
}

TEST_F(CleanArcTest, NoSweepOnAFilesystemRoot) {
    const auto flatOnRoot = [](int sequence) { return QString("/arch/%1.arc").arg(sequence); };
    rename(flatOnRoot);
    for (const QString& ip : {QString(SimPair::kPrimaryIp), QString(SimPair::kMirrorIp)})
        QDir().mkpath(pair.hostPath(ip, "/mnt"));
    cleanEverythingOnBothHosts();

    for (const QString& ip : {QString(SimPair::kPrimaryIp), QString(SimPair::kMirrorIp)}) {
        EXPECT_TRUE(present(ip, flatOnRoot).empty());
        EXPECT_TRUE(QFileInfo(pair.hostPath(ip, "/mnt")).isDir());
        EXPECT_TRUE(QFileInfo(pair.hostPath(ip, "/arch")).isDir());
    }
}

TEST_F(CleanArcTest, FlatArchiveFolderIsNeverSweptAway) {
    // Every archive of a flat archive folder old enough: the folder itself must stay, since the
    // database writes its next archive there.
    const auto flat = [](int sequence) { return QString("/u01/arch/ORCL/%1.arc").arg(sequence); };
    rename(flat);
    cleanEverythingOnBothHosts();
    for (const QString& ip : {QString(SimPair::kPrimaryIp), QString(SimPair::kMirrorIp)}) {
        EXPECT_TRUE(present(ip, flat).empty());
        EXPECT_TRUE(QFileInfo(pair.hostPath(ip, "/u01/arch/ORCL")).isDir());
    }
}

TEST_F(CleanArcTest, NothingHappensOnThePrimaryHostOrWhileTheMarkerIsHeld) {
    mainState().lbl_mirror_last_arc.setCaption("9");
    // Both tasks due in the same minute: the second finds the first's marker.
    mainState().lbl_PROCESS.setCaption("clean arc");
    primary::primary_clean_arc();
    mirror::mirror_clean_arc();
    mainState().lbl_PROCESS.setCaption("");
    g::Config.ROLE = "PRIMARY";
    primary::primary_clean_arc();
    mirror::mirror_clean_arc();

    EXPECT_EQ(present(SimPair::kPrimaryIp), (std::vector<int>{5, 6, 7, 8, 9}));
    EXPECT_EQ(present(SimPair::kMirrorIp), (std::vector<int>{5, 6, 7, 8, 9}));
    EXPECT_TRUE(functionLog().filter("clear_arc").isEmpty());
}

}  // namespace

// With both addresses naming this host the primary's clean-up would delete the mirror's own
// archives, applied or not: both clean-ups refuse, whatever spelling makes the two the same.
TEST_F(CleanArcTest, BothRefuseWhenBothAddressesNameThisHost) {
    for (const char* remote : {SimPair::kMirrorIp, "::ffff:10.0.0.2"}) {
        g::Config.REMOTE_IP = remote;
        g::LastError.clear();
        cleanEverythingOnBothHosts();
        EXPECT_EQ(present(SimPair::kMirrorIp), (std::vector<int>{5, 6, 7, 8, 9})) << remote;
        EXPECT_EQ(present(SimPair::kPrimaryIp), (std::vector<int>{5, 6, 7, 8, 9})) << remote;
        EXPECT_TRUE(functionLog().filter("clear_arc").isEmpty()) << remote;
        EXPECT_TRUE(g::LastError.contains("name the same host")) << remote;
    }
    const QStringList errors = errorLog();
    ASSERT_EQ(errors.size(), 4) << errors.join('\n').toStdString();
    EXPECT_TRUE(
        errors[0].contains("primary.primary_clean_arc() -  - 5:LOCAL_IP '10.0.0.2' and "
                           "REMOTE_IP '10.0.0.2' name the same host"));
    EXPECT_TRUE(errors[1].contains("mirror.mirror_clean_arc() -  - 5:"));
    EXPECT_EQ(mainState().lbl_PROCESS.caption(), "");
}

// Both clean-ups on each way the archives are named (9.2; 10.2 with its default format, which
// carries the RESETLOGS_ID; 10.2 with one that does not), with two archive destinations, every
// archive old enough and applied. The primary deletes what its own list names under its current
// incarnation, zip copies included, on every release. The mirror deletes what this program copied
// into either folder itself; archives it has no record of (placed by hand, copied by an earlier
// version, a standby made from a backup set) are deleted only where their names tell their
// incarnation. Where nothing can tell, each folder raises one alarm, naming it and what to do.
namespace {

struct CleanCase {
    const char* name;
    const char* release;
    // LOG_ARCHIVE_FORMAT; none: the release's default. A 10.2 database names its archives
    // without %r only at a COMPATIBLE below 10.0, so one with such a format is kept at 9.2.
    const char* format;
    bool copiedByTheProgram;
};

void PrintTo(const CleanCase& c, std::ostream* os) { *os << c.name; }

QStringList cleanPairOptions(const CleanCase& c) {
    QStringList options{"--version", c.release, "--dests", "2"};
    if (c.format)
        options << "--archive-format" << c.format << "--compatible"
                << "9.2.0";
    return options;
}

class CleanByReleaseTest : public ::testing::TestWithParam<CleanCase> {
  protected:
    CleanByReleaseTest() : pair(cleanPairOptions(GetParam())) {}
    void SetUp() override {
        archive_test::prepareMirrorHost(pair);
        // Every archive completed before this clock's day.
        clock.set(QDateTime(QDate(2038, 1, 1), QTime(10, 0)));
        g::Config.PRIMARY_CLEAN_ARC_MINUTES = "0";
        g::Config.MIRROR_CLEAN_ARC_MINUTES = "0";
    }
    bool namesCarry() const {
        return !QString(GetParam().release).startsWith("9.") && !GetParam().format;
    }
    QString name(int sequence, const QString& folder) const {
        return QString("%1/ORCL/1_%2%3.dbf")
            .arg(folder)
            .arg(sequence)
            .arg(namesCarry() ? "_600000001" : "");
    }
    QStringList left(const QString& ip, const QString& folder) const {
        return QDir(pair.hostPath(ip, folder + "/ORCL")).entryList(QDir::Files, QDir::Name);
    }

    SimPair pair;
    FakeClock clock;
};

}  // namespace

TEST_P(CleanByReleaseTest, EachHostDeletesWhatItKnowsOfTheCurrentIncarnation) {
    const CleanCase& c = GetParam();
    const QStringList folders{"/u01/arch", "/u01/arch2"};
    frm_MAIN_State& main = mainState();
    if (c.copiedByTheProgram) {
        main.lbl_mirror_last_arc.setCaption("4");
        main.lbl_primary_last_arc.setCaption("9");
        mirror::copy_arc();
    } else {
        for (int sequence = 5; sequence <= 9; ++sequence)
            for (const QString& folder : folders) {
                const QString file = name(sequence, folder);
                QDir().mkpath(QFileInfo(onMirror(pair, file)).path());
                ASSERT_TRUE(QFile::copy(onPrimary(pair, file), onMirror(pair, file)));
            }
    }
    for (const QString& folder : folders) ASSERT_EQ(left(SimPair::kMirrorIp, folder).size(), 5);
    // The primary's zip service zipped archive 5.
    ASSERT_EQ(modZipArchive::ZipArchiveLog(onPrimary(pair, name(5, folders[0]))), 1);
    main.lbl_mirror_last_arc.setCaption("9");

    primary::primary_clean_arc();
    mirror::mirror_clean_arc();
    mirror::mirror_clean_arc();

    for (const QString& folder : folders) {
        // The archiver's newest archive stays: younger than the age it is not, but the bound
        // lists from the last one deleted on.
        EXPECT_TRUE(left(SimPair::kPrimaryIp, folder).isEmpty())
            << folder.toStdString() << ": "
            << left(SimPair::kPrimaryIp, folder).join(' ').toStdString();
        const bool mirrorCleaned = c.copiedByTheProgram || namesCarry();
        EXPECT_EQ(left(SimPair::kMirrorIp, folder).isEmpty(), mirrorCleaned)
            << folder.toStdString() << ": "
            << left(SimPair::kMirrorIp, folder).join(' ').toStdString();
        const QStringList alarms =
            errorLog().filter("Archives not cleaned in " + folder + "/ORCL on this host: ");
        EXPECT_EQ(alarms.size(), mirrorCleaned ? 0 : 1) << errorLog().join('\n').toStdString();
        if (!alarms.isEmpty()) {
            EXPECT_TRUE(alarms[0].contains(" 5 file(s) "));
            EXPECT_TRUE(alarms[0].contains("move them into " + folder + "/ORCL_not_applied"));
        }
    }
    EXPECT_FALSE(errorLog().join('\n').contains("primary_clean_arc"))
        << errorLog().join('\n').toStdString();
    if (!c.copiedByTheProgram && !namesCarry()) {
        EXPECT_TRUE(g::LastError.startsWith("Archives not cleaned in "))
            << g::LastError.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(
    CleanArc, CleanByReleaseTest,
    ::testing::Values(CleanCase{"Release9_CopiedHere", "9.2.0.8.0", nullptr, true},
                      CleanCase{"Release9_NoRecord", "9.2.0.8.0", nullptr, false},
                      CleanCase{"Release10_CopiedHere", "10.2.0.4.0", nullptr, true},
                      CleanCase{"Release10_NoRecord", "10.2.0.4.0", nullptr, false},
                      CleanCase{"Release10WithoutR_CopiedHere", "10.2.0.4.0", "%t_%s.dbf", true},
                      CleanCase{"Release10WithoutR_NoRecord", "10.2.0.4.0", "%t_%s.dbf", false}),
    [](const auto& info) { return std::string(info.param.name); });

// Before 10g only this program's records tell its copies of the current incarnation. Archives
// copied while a file that is no database stood at the configuration database's path are
// recorded once a good copy is renamed back (the minute's retry), and cleaned as usual.
TEST(CleanArcAfterABadConfigurationTest, CopiesMadeMeanwhileAreCleaned) {
    SimPair pair({"--version", "9.2.0.8.0"});
    prepareMirrorHost(pair);
    FakeClock clock;
    clock.set(QDateTime(QDate(2038, 1, 1), QTime(10, 0)));
    g::Config.MIRROR_CLEAN_ARC_MINUTES = "0";
    const auto way = std::find_if(
        fileReplacements().begin(), fileReplacements().end(), [](const FileReplacement& each) {
            return std::string(each.name) == "GarbageRenamedOverUntilAGoodCopyIs";
        });
    ASSERT_NE(way, fileReplacements().end());
    const std::function<void()> mend = way->replace(modACC::activeDatabasePath());
    frm_MAIN_State& main = mainState();
    main.lbl_mirror_last_arc.setCaption("4");
    main.lbl_primary_last_arc.setCaption("9");
    mirror::copy_arc();
    const QDir folder(onMirror(pair, "/u01/arch/ORCL"));
    ASSERT_EQ(folder.entryList(QDir::Files).size(), 5);

    mend();
    EXPECT_TRUE(modACC::retryStoredRows());
    main.lbl_mirror_last_arc.setCaption("9");
    mirror::mirror_clean_arc();
    EXPECT_EQ(folder.entryList(QDir::Files), QStringList()) << errorLog().join('\n').toStdString();
}
