#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <functional>
#include <map>
#include <numeric>
#include <vector>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include "shared_state/Globals.h"
#include "shared_state/frm_MAIN_State.h"
#include "standby_engine/archive_files.h"
#include "standby_engine/mirror.h"
#include "standby_engine/mirror_transport.h"
#include "startup_config/modACC.h"
#include "statement_services/DB_FUNC.h"
#include "statement_services/modZipArchive.h"
#include "tests/standby_engine/MirrorSimTest.h"
#include "tests/standby_engine/archive_test_support.h"
#include "tests/support/FakeClock.h"

// The archive transport against the simulated pair: the primary holds archives 5 to 9, the
// mirror none yet. The primary's zip service is played by the test.
using namespace archive_test;

namespace {

QStringList copiedFiles() {
    QStringList lines;
    for (const QString& line : functionLog())
        if (line.startsWith("Copy to mirror : ")) lines << line;
    return lines;
}

QString copyLine(int sequence) {
    return "Copy to mirror : " + QFileInfo(archiveName(sequence)).fileName();
}

// A file's modification time to the nanosecond.
struct timespec modifiedAt(const QString& path) {
    struct stat attributes {};
    if (::stat(QFile::encodeName(path).constData(), &attributes) != 0) return {};
    return attributes.st_mtim;
}

bool sameTime(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// The primary's statements as its DBA would run them.
void onPrimaryDatabase(const QString& statement) {
    std::shared_ptr<ResultTable> table;
    QString text = statement;
    DB_FUNC::DoSelect2(text, "REMOTE", "SYS", table, "test");
}

// The primary's answer to a zip request, delivered by the event loop as the reply socket does.
void answerLater(const QString& reply) {
    QTimer::singleShot(0, [reply] { g::ZipReply = reply; });
}

class TransportTest : public ::testing::Test {
  protected:
    void SetUp() override {
        clock.set(QDateTime::currentDateTime());
        prepareMirrorHost(pair);
        mirror::sendZipRequest = [this](const QString& message) {
            requests << message;
            return primary(message);
        };
        UiButton& button = mainState().cmd_COPY_ARC;
        QObject::connect(&button, &UiButton::changed,
                         [this, &button] { buttonColors.push_back(button.backColor()); });
    }
    void TearDown() override { mirror::sendZipRequest = defaultSender; }

    void setPla(const QString& pla) { mainState().lbl_primary_last_arc.setCaption(pla); }

    bool onMirrorIntact(int sequence) const {
        const QByteArray copy = checksum(onMirror(pair, archiveName(sequence)));
        return !copy.isEmpty() && copy == checksum(onPrimary(pair, archiveName(sequence)));
    }
    std::vector<int> archivesOnMirror() const {
        std::vector<int> present;
        for (int sequence = 5; sequence <= 9; ++sequence)
            if (QFile::exists(onMirror(pair, archiveName(sequence)))) present.push_back(sequence);
        return present;
    }
    QStringList zipsOn(const QString& ip) const {
        return QDir(pair.hostPath(ip, "/u01/arch/ORCL")).entryList({"*.zip"}, QDir::Files);
    }
    // The time the requester waited, in ms of the test's clock.
    int zipWaitedMs() const { return std::accumulate(clock.sleeps.begin(), clock.sleeps.end(), 0); }

    const std::function<bool(const QString&)> defaultSender = mirror::sendZipRequest;
    SimPair pair;
    FakeClock clock;
    QStringList requests;
    std::function<bool(const QString&)> primary = [](const QString&) { return false; };
    std::vector<unsigned> buttonColors;
};

// ---- plain copy ---------------------------------------------------------------------------------

struct PlaCase {
    const char* name;
    const char* pla;
    std::vector<int> copied;
    int errorLines;
};

void PrintTo(const PlaCase& c, std::ostream* os) { *os << c.name; }

class PlaCapTest : public TransportTest, public ::testing::WithParamInterface<PlaCase> {};

TEST_P(PlaCapTest, CopiesListedArchivesUpToThePrimarysLastArchive) {
    const PlaCase& c = GetParam();
    setPla(c.pla);
    mirror::copy_arc();

    EXPECT_EQ(archivesOnMirror(), c.copied);
    QStringList expectedLines;
    for (int sequence : c.copied) {
        EXPECT_TRUE(onMirrorIntact(sequence)) << sequence;
        expectedLines << copyLine(sequence);
    }
    EXPECT_EQ(copiedFiles(), expectedLines);
    EXPECT_EQ(errorLog().size(), c.errorLines) << errorLog().join('\n').toStdString();
    // Nothing on the mirror yet and nothing applied: lca shows no sequence, and the copies move
    // it on.
    EXPECT_EQ(mainState().lbl_last_copied_log.caption(),
              c.copied.empty() ? QString() : QString::number(c.copied.back()));
    EXPECT_EQ(buttonColors, (std::vector<unsigned>{UiButton::kGreen, UiButton::kWhite}));
    EXPECT_EQ(mainState().lbl_PROCESS.caption(), "");
}

INSTANTIATE_TEST_SUITE_P(
    CopyArc, PlaCapTest,
    ::testing::Values(PlaCase{"PlaBelowTheList", "7", {5, 6, 7}, 0},
                      PlaCase{"PlaWithBlanks", " 9 ", {5, 6, 7, 8, 9}, 0},
                      PlaCase{"NoPrimaryValueYet", "0", {}, 0},
                      // Each listed row fails its comparison and writes its line.
                      PlaCase{"PlaNoNumber", "null", {}, 5}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TransportTest, NextRunStartsAfterTheNewestCopyWhoseTimeIsThePrimarys) {
    setPla("7");
    mirror::copy_arc();
    // The copier keeps the primary's modification time, so "newest" means newest archive.
    for (int sequence : {5, 6, 7})
        EXPECT_EQ(QFileInfo(onMirror(pair, archiveName(sequence))).lastModified(),
                  QFileInfo(onPrimary(pair, archiveName(sequence))).lastModified());

    setPla("9");
    mirror::copy_arc();
    EXPECT_EQ(copiedFiles(),
              QStringList({copyLine(5), copyLine(6), copyLine(7), copyLine(8), copyLine(9)}));
    EXPECT_EQ(mirror::newest_archive_file, onMirror(pair, archiveName(7)));

    EXPECT_EQ(mirror::mirror_last_copied_log(), "9");
    EXPECT_EQ(mirror::newest_archive_file, onMirror(pair, archiveName(9)));
}

// No archive on the mirror yet: the last copied sequence stands in as the last applied one less
// five, and shows nothing where that is no sequence (nothing applied, as on a primary that has
// just stepped down, or fewer than six).
TEST_F(TransportTest, LastCopiedFallBackShowsNoNumberThatIsNoSequence) {
    const struct {
        const char* applied;
        const char* lca;
    } cases[] = {{"", ""}, {"0", ""}, {"3", ""}, {"5", ""}, {"6", "1"}, {"120", "115"}};
    for (const auto& c : cases) {
        mainState().lbl_mirror_last_arc.setCaption(c.applied);
        mainState().lbl_last_copied_log.setCaption("42");
        EXPECT_EQ(mirror::mirror_last_copied_log(), c.lca) << c.applied;
        EXPECT_EQ(mainState().lbl_last_copied_log.caption(), c.lca) << c.applied;
    }
}

// A record that names no file (the primary's log was cleared, or a backup deleted the archive)
// is reported and passed; the archives after it still come.
TEST_F(TransportTest, ArchiveWithoutANameIsPassedOver) {
    ASSERT_FALSE(pair.simctl({"fault", "PRIM", "cleared-log", "7"}).startsWith("FAILED"));
    setPla("9");
    mirror::copy_arc();
    EXPECT_EQ(archivesOnMirror(), (std::vector<int>{5, 6, 8, 9}));
    EXPECT_EQ(copiedFiles(), QStringList({copyLine(5), copyLine(6), copyLine(8), copyLine(9)}));
    EXPECT_EQ(mainState().lbl_last_copied_log.caption(), "9");
    const QStringList errors = errorLog();
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(
        errors[0].contains("mirror.copy_arc() -  - 53:No archive to copy for sequence 7: null"));
}

// After an open with RESETLOGS (as after an activation) the primary's V$ARCHIVED_LOG still holds
// the earlier incarnation's records, with higher sequences than the new ones. Only the current
// incarnation's archives are the newest or copied.
TEST_F(TransportTest, OnlyTheCurrentIncarnationsArchivesAreCopied) {
    onPrimaryDatabase(
        "shutdown abort;\nstartup mount;\nalter database recover database until cancel;\n"
        "alter database recover cancel;\nalter database open resetlogs;");
    ASSERT_EQ(pair.show("PRIM", "incarnation"), "2");
    QDir().mkpath(pair.hostPath(SimPair::kPrimaryIp, "/u01/arch/ORCL/inc2"));
    onPrimaryDatabase("alter system set log_archive_dest_1='LOCATION=/u01/arch/ORCL/inc2';");
    ASSERT_FALSE(pair.simctl({"switch", "PRIM", "7"}).startsWith("FAILED"));
    const auto newName = [](int sequence) {
        return QString("/u01/arch/ORCL/inc2/1_%1_600000002.dbf").arg(sequence);
    };
    for (int sequence = 1; sequence <= 7; ++sequence) {
        QFile file(onPrimary(pair, newName(sequence)));
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(clock.now().addSecs(60 * (sequence - 10)),
                                     QFileDevice::FileModificationTime));
    }
    setPla("7");

    mirror::copy_arc();

    for (int sequence = 1; sequence <= 7; ++sequence)
        EXPECT_EQ(checksum(onMirror(pair, newName(sequence))),
                  checksum(onPrimary(pair, newName(sequence))))
            << sequence;
    EXPECT_TRUE(archivesOnMirror().empty());
    EXPECT_EQ(mirror::mirror_last_copied_log(), "7");
    EXPECT_EQ(mirror::newest_archive_file, onMirror(pair, newName(7)));
}

// The mirror's folder still holds an archive of the earlier incarnation, changed after all
// others (not emptied since the incarnation began, as a creation from a backup set leaves it).
// Its sequence counts in another series: the newest archive, and so the lower bound of the
// copy, is taken from the current incarnation's archives only, and all of them are copied.
TEST_F(TransportTest, AnArchiveOfAnEarlierIncarnationIsNeverTheNewest) {
    onPrimaryDatabase(
        "shutdown abort;\nstartup mount;\nalter database recover database until cancel;\n"
        "alter database recover cancel;\nalter database open resetlogs;");
    ASSERT_FALSE(pair.simctl({"switch", "PRIM", "7"}).startsWith("FAILED"));
    const auto name = [](int sequence, int incarnation) {
        return QString("/u01/arch/ORCL/1_%1_60000000%2.dbf").arg(sequence).arg(incarnation);
    };
    QDir().mkpath(onMirror(pair, "/u01/arch/ORCL"));
    ASSERT_TRUE(QFile::copy(onPrimary(pair, name(9, 1)), onMirror(pair, name(9, 1))));
    setPla("7");

    mirror::copy_arc();

    for (int sequence = 1; sequence <= 7; ++sequence)
        EXPECT_EQ(checksum(onMirror(pair, name(sequence, 2))),
                  checksum(onPrimary(pair, name(sequence, 2))))
            << sequence;
    EXPECT_EQ(mirror::mirror_last_copied_log(), "7");
    EXPECT_EQ(mirror::newest_archive_file, onMirror(pair, name(7, 2)));
}

// Archives the primary keeps in its fast recovery area carry names Oracle made up, which the
// mirror's recovery never finds: shipping stops there and says so (error line, LastError)
// instead of copying files that are never applied.
TEST_F(TransportTest, ArchiveInTheRecoveryAreaIsReportedNotShipped) {
    QDir().mkpath(onPrimary(pair, "/u01/fra"));
    onPrimaryDatabase(
        "alter system set db_recovery_file_dest = '/u01/fra';\n"
        "alter system set log_archive_dest_1 = '';");
    ASSERT_FALSE(pair.simctl({"switch", "PRIM", "2"}).startsWith("FAILED"));
    setPla("11");

    mirror::copy_arc();

    EXPECT_EQ(archivesOnMirror(), (std::vector<int>{5, 6, 7, 8, 9}));
    EXPECT_EQ(mainState().lbl_last_copied_log.caption(), "9");
    EXPECT_FALSE(QDir(onMirror(pair, "/u01/fra")).exists());
    const QStringList errors = errorLog();
    ASSERT_EQ(errors.size(), 1);
    const QString text =
        "Archive in the fast recovery area, not shipped: /u01/fra/ORCL/archivelog/";
    EXPECT_TRUE(errors[0].contains(" - mirror.copy_arc() -  - 5:" + text))
        << errors[0].toStdString();
    EXPECT_TRUE(g::LastError.startsWith(text)) << g::LastError.toStdString();
    EXPECT_TRUE(g::LastError.endsWith(
        "Set LOG_ARCHIVE_DEST_1 = 'LOCATION=<folder>' on the primary and the mirror."));
    EXPECT_EQ(mainState().lbl_PROCESS.caption(), "");
}

// Beside a destination of its own the recovery area's copy of each archive is passed over.
TEST_F(TransportTest, RecoveryAreaCopyBesideAFolderOfItsOwnIsPassedOver) {
    QDir().mkpath(onPrimary(pair, "/u01/fra"));
    onPrimaryDatabase(
        "alter system set db_recovery_file_dest = '/u01/fra';\n"
        "alter system set log_archive_dest_2 = 'LOCATION=USE_DB_RECOVERY_FILE_DEST';");
    ASSERT_FALSE(pair.simctl({"switch", "PRIM"}).startsWith("FAILED"));
    setPla("10");

    mirror::copy_arc();

    EXPECT_TRUE(onMirrorIntact(10));
    EXPECT_EQ(mainState().lbl_last_copied_log.caption(), "10");
    EXPECT_TRUE(errorLog().isEmpty()) << errorLog().join('\n').toStdString();
    EXPECT_FALSE(QDir(onMirror(pair, "/u01/fra")).exists());
}

// Archive names of up to 513 characters (V$ARCHIVED_LOG.NAME) are read whole: a 306-character
// one is listed, copied to the same path on the mirror and found there as the newest.
TEST_F(TransportTest, ArchivesWithALongPathAreCopiedWhole) {
    QString folder = "/u01/arch/ORCL";
    for (char part : {'d', 'e', 'f'}) folder += "/" + QString(90, QChar(part));
    const auto name = [&](int sequence) {
        return QString("%1/1_%2_600000001.dbf").arg(folder).arg(sequence);
    };
    ASSERT_EQ(name(10).size(), 306);
    QDir().mkpath(onPrimary(pair, folder));
    std::shared_ptr<ResultTable> table;
    QString statement = "alter system set log_archive_dest_1='LOCATION=" + folder + "';";
    DB_FUNC::DoSelect(statement, "REMOTE", "SYS", table, "test");
    ASSERT_FALSE(pair.simctl({"switch", "PRIM", "2"}).startsWith("FAILED"));
    ASSERT_TRUE(QFile::exists(onPrimary(pair, name(11))));
    setPla("11");

    mirror::copy_arc();

    for (int sequence : {10, 11})
        EXPECT_EQ(checksum(onMirror(pair, name(sequence))),
                  checksum(onPrimary(pair, name(sequence))))
            << sequence;
    EXPECT_EQ(mainState().lbl_last_copied_log.caption(), "11");
    EXPECT_TRUE(errorLog().isEmpty()) << errorLog().join('\n').toStdString();
    EXPECT_EQ(mirror::mirror_last_copied_log(), "11");
    EXPECT_EQ(mirror::newest_archive_file, onMirror(pair, name(11)));
}

TEST(CopyArcDestinations, EachDestinationsArchiveGoesToItsOwnPath) {
    SimPair pair({"--dests", "2"});
    FakeClock clock;
    clock.set(QDateTime::currentDateTime());
    prepareMirrorHost(pair);
    mainState().lbl_primary_last_arc.setCaption("6");
    mirror::copy_arc();
    for (const QString& folder : {QString("/u01/arch"), QString("/u01/arch2")})
        for (int sequence : {5, 6}) {
            const QString name = archiveName(sequence, folder);
            EXPECT_EQ(checksum(onMirror(pair, name)), checksum(onPrimary(pair, name)))
                << name.toStdString();
        }
    EXPECT_FALSE(QFile::exists(onMirror(pair, archiveName(7))));
    EXPECT_EQ(mainState().lbl_last_copied_log.caption(), "6");
}

TEST_F(TransportTest, FailedCopyStopsTheListAndTheNextRunFillsTheGap) {
    const QString seven = onPrimary(pair, archiveName(7));
    ASSERT_TRUE(QFile::rename(seven, seven + ".away"));
    setPla("9");
    mirror::copy_arc();

    EXPECT_EQ(archivesOnMirror(), (std::vector<int>{5, 6}));
    EXPECT_EQ(mainState().lbl_last_copied_log.caption(), "6");
    ASSERT_EQ(errorLog().size(), 1);
    // With the system's reason, as the copier gives it.
    const QString reason = "(Porterax: cannot open '" + seven + "': No such file or directory)";
    EXPECT_TRUE(errorLog()[0].contains(" - mirror.copy_arc() -  - 53:Archive not copied: " + seven +
                                       " to " + onMirror(pair, archiveName(7)) + " " + reason))
        << errorLog()[0].toStdString();
    EXPECT_EQ(g::LastError, "Archive not copied: " + onMirror(pair, archiveName(7)) + " " + reason);
    EXPECT_EQ(buttonColors.back(), UiButton::kWhite);
    EXPECT_EQ(mainState().lbl_PROCESS.caption(), "");

    ASSERT_TRUE(QFile::rename(seven + ".away", seven));
    mirror::copy_arc();
    EXPECT_EQ(archivesOnMirror(), (std::vector<int>{5, 6, 7, 8, 9}));
    for (int sequence : {7, 8, 9}) EXPECT_TRUE(onMirrorIntact(sequence)) << sequence;
    EXPECT_EQ(mainState().lbl_last_copied_log.caption(), "9");
}

// ---- what killed copies left behind
// --------------------------------------------------------------

namespace {

// Dates `path` `seconds` before the system's time, against which the sweep measures a day.
void ageOnDisk(const QString& path, qint64 seconds) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(-seconds),
                                 QFileDevice::FileModificationTime));
}

}  // namespace

// The copier's temporary files that killed copies left in the archive folder are swept by the
// transport before its first copy into the folder, not by every copy, and again an hour later;
// a file a day old at most is left alone.
TEST_F(TransportTest, StaleCopierFilesAreSweptBeforeTheFirstCopyAndHourly) {
    const QString folder = onMirror(pair, "/u01/arch/ORCL");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString stale = folder + "/.1_3_600000001.dbf.porterax-Ab12Cd";
    const QString recent = folder + "/.1_4_600000001.dbf.porterax-Cd34Ef";
    const QString staleLater = folder + "/.1_6_600000001.dbf.porterax-Ef56Gh";
    for (const QString& path : {stale, recent}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("part");
    }
    ageOnDisk(stale, 2 * 24 * 3600);
    ageOnDisk(recent, 3600);
    // The zip requests mark each archive's turn; the primary does not answer, so each archive is
    // copied plainly after the wait. Before archive 6 is copied, a stale file turns up.
    mainState().chkZIP.setValue(1);
    primary = [&](const QString& message) {
        if (message.contains("/1_6_")) {
            QFile file(staleLater);
            if (file.open(QIODevice::WriteOnly)) file.write("part");
            file.close();
            ageOnDisk(staleLater, 2 * 24 * 3600);
        }
        return false;
    };
    setPla("7");
    mirror::copy_arc();
    EXPECT_EQ(archivesOnMirror(), (std::vector<int>{5, 6, 7}));
    EXPECT_FALSE(QFile::exists(stale));
    EXPECT_TRUE(QFile::exists(recent));
    EXPECT_TRUE(QFile::exists(staleLater));

    // Within the hour the next cycle's copy leaves the folder alone; an hour on, it is swept.
    setPla("8");
    mirror::copy_arc();
    EXPECT_EQ(archivesOnMirror(), (std::vector<int>{5, 6, 7, 8}));
    EXPECT_TRUE(QFile::exists(staleLater));
    clock.set(clock.now().addSecs(3600));
    setPla("9");
    mirror::copy_arc();
    EXPECT_EQ(archivesOnMirror(), (std::vector<int>{5, 6, 7, 8, 9}));
    EXPECT_FALSE(QFile::exists(staleLater));
    EXPECT_TRUE(QFile::exists(recent));
    EXPECT_TRUE(errorLog().isEmpty()) << errorLog().join('\n').toStdString();
}

// ---- zip transfer -------------------------------------------------------------------------------

enum class Primary {
    ZipsAndAnswersOk,
    ZipsAndAnswersOkWithinAPass,
    AnswersNok,
    Unreachable,
    AnswersOkWithBrokenZip,
    // Its zip holds a further entry beside the archive: the archive is unpacked from it, but it
    // is no zip copy of the archive alone, and stays.
    AnswersOkWithAFurtherEntry,
    // Its answer is held up or lost: the mirror stops waiting, and the zip stays unfetched.
    ZipsButAnswersTooLate,
    // As above, but what lies under the zip's name is not the archive's zip.
    AnswersTooLateBesideAnotherFile
};

struct ZipCase {
    const char* name;
    Primary primary;
    int waits;
    int waitedMs;  // each wait ends when the answer is there, after 1000 ms at most
    bool unpacked;
    bool fellBack;
    // What is left on the primary under the archive's zip name.
    bool primaryZipLeft = false;
};

void PrintTo(const ZipCase& c, std::ostream* os) { *os << c.name; }

class ZipTransferTest : public TransportTest, public ::testing::WithParamInterface<ZipCase> {
  protected:
    bool play(const QString& message) {
        const QString archive = onPrimary(pair, message.section(';', 1, 1));
        switch (GetParam().primary) {
            case Primary::ZipsAndAnswersOk:
                answerLater(modZipArchive::ZipArchiveLog(archive) == 1 ? "OK" : "NOK");
                return true;
            case Primary::ZipsAndAnswersOkWithinAPass: {
                // The answer lands in the first event pass 300 ms after the request.
                const bool zipped = modZipArchive::ZipArchiveLog(archive) == 1;
                const QDateTime due = clock.now().addMSecs(300);
                QObject::connect(&lateAnswer, &QTimer::timeout, [this, due, zipped] {
                    if (clock.now() < due) return;
                    lateAnswer.stop();
                    g::ZipReply = zipped ? "OK" : "NOK";
                });
                lateAnswer.start(0);
                return true;
            }
            case Primary::AnswersNok:
                answerLater("NOK");
                return true;
            case Primary::Unreachable:
                return false;
            case Primary::AnswersOkWithBrokenZip: {
                QFile zip(archive + ".zip");
                if (zip.open(QIODevice::WriteOnly)) zip.write("PK\x03\x04 not a zip");
                answerLater("OK");
                return true;
            }
            case Primary::AnswersOkWithAFurtherEntry:
                answerLater(modZipArchive::ZipArchiveLog(archive) == 1 &&
                                    addZipEntry(archive + ".zip", "notes.txt", "the DBA's notes")
                                ? "OK"
                                : "NOK");
                return true;
            case Primary::ZipsButAnswersTooLate:
                return modZipArchive::ZipArchiveLog(archive) == 1;
            case Primary::AnswersTooLateBesideAnotherFile: {
                QFile zip(archive + ".zip");
                return zip.open(QIODevice::WriteOnly) && zip.write("the DBA's own notes") > 0;
            }
        }
        return false;
    }
    QTimer lateAnswer;
};

TEST_P(ZipTransferTest, ArchiveArrivesWholeBesideItsZipCopy) {
    const ZipCase& c = GetParam();
    primary = [this](const QString& message) { return play(message); };
    mainState().chkZIP.setValue(1);
    setPla("5");
    mirror::copy_arc();

    EXPECT_EQ(requests, QStringList({"ZIP;" + archiveName(5) + ";10.0.0.2"}));
    EXPECT_TRUE(onMirrorIntact(5));
    EXPECT_EQ(archivesOnMirror(), std::vector<int>{5});
    const QStringList log = functionLog();
    EXPECT_EQ(log.count("Wait for ZIP OK"), c.waits);
    EXPECT_EQ(zipWaitedMs(), c.waitedMs);
    EXPECT_EQ(log.count("PRIMARY ZIP OK"), c.unpacked || c.fellBack ? 1 : 0);
    EXPECT_EQ(log.count("UnZIP successfull"), c.unpacked ? 1 : 0);
    EXPECT_EQ(log.count("UnZIP failed"), c.fellBack ? 1 : 0);
    EXPECT_EQ(log.count(copyLine(5)), 1);
    // The primary's zip is fetched and deleted, or deleted once the mirror stopped waiting for
    // it; the mirror's copy of it stays beside the archive.
    const QStringList zipCopy{QFileInfo(archiveName(5)).fileName() + ".zip"};
    EXPECT_EQ(zipsOn(SimPair::kMirrorIp), c.unpacked || c.fellBack ? zipCopy : QStringList());
    EXPECT_EQ(zipsOn(SimPair::kPrimaryIp), c.primaryZipLeft ? zipCopy : QStringList());
    EXPECT_TRUE(QFile::exists(onPrimary(pair, archiveName(5))));
    EXPECT_EQ(g::ZipReply, "");
    EXPECT_EQ(mainState().lbl_last_copied_log.caption(), "5");
    // Unpacked or copied, the archive has the primary's time to the nanosecond.
    EXPECT_TRUE(sameTime(modifiedAt(onMirror(pair, archiveName(5))),
                         modifiedAt(onPrimary(pair, archiveName(5)))));
}

INSTANTIATE_TEST_SUITE_P(
    CopyArc, ZipTransferTest,
    ::testing::Values(
        ZipCase{"Zipped", Primary::ZipsAndAnswersOk, 1, 0, true, false},
        ZipCase{"ZippedAnswerWithinAPass", Primary::ZipsAndAnswersOkWithinAPass, 1, 300, true,
                false},
        ZipCase{"Refused", Primary::AnswersNok, 1, 0, false, false},
        ZipCase{"PrimaryUnreachable", Primary::Unreachable, 10, 10000, false, false},
        // What lies under the zip's name is no zip copy of the archive alone: it stays.
        ZipCase{"BrokenZip", Primary::AnswersOkWithBrokenZip, 1, 0, false, true, true},
        ZipCase{"ZipWithAFurtherEntry", Primary::AnswersOkWithAFurtherEntry, 1, 0, true, false,
                true},
        ZipCase{"AnsweredTooLate", Primary::ZipsButAnswersTooLate, 10, 10000, false, false},
        ZipCase{"AnsweredTooLateBesideAnotherFile", Primary::AnswersTooLateBesideAnotherFile, 10,
                10000, false, false, true}),
    [](const auto& info) { return std::string(info.param.name); });

// Zip entries keep their time to two seconds. Two archives made within one such slot must still
// arrive with the primary's exact times, so that the newest archive on the mirror is the later
// one.
TEST_F(TransportTest, ZippedArchivesOfOneTwoSecondSlotKeepTheirOrder) {
    const qint64 slotStart = (QDateTime::currentSecsSinceEpoch() - 3600) / 2 * 2;
    for (const auto& [sequence, ns] : {std::pair{5, 300000123L}, std::pair{6, 1700000456L}}) {
        const struct timespec modified = {static_cast<time_t>(slotStart + ns / 1000000000L),
                                          ns % 1000000000L};
        const struct timespec times[2] = {modified, modified};
        ASSERT_EQ(::utimensat(AT_FDCWD,
                              QFile::encodeName(onPrimary(pair, archiveName(sequence))).constData(),
                              times, 0),
                  0);
    }
    primary = [this](const QString& message) {
        const QString archive = onPrimary(pair, message.section(';', 1, 1));
        answerLater(modZipArchive::ZipArchiveLog(archive) == 1 ? "OK" : "NOK");
        return true;
    };
    mainState().chkZIP.setValue(1);
    setPla("6");
    mirror::copy_arc();

    EXPECT_EQ(functionLog().count("UnZIP successfull"), 2);
    for (int sequence : {5, 6}) {
        EXPECT_TRUE(onMirrorIntact(sequence)) << sequence;
        EXPECT_TRUE(sameTime(modifiedAt(onMirror(pair, archiveName(sequence))),
                             modifiedAt(onPrimary(pair, archiveName(sequence)))))
            << sequence;
    }
    EXPECT_EQ(mirror::mirror_last_copied_log(), "6");
    EXPECT_EQ(mirror::newest_archive_file, onMirror(pair, archiveName(6)));
    EXPECT_TRUE(errorLog().isEmpty()) << errorLog().join('\n').toStdString();
}

TEST_F(TransportTest, LateZipReplyDoesNotAnswerTheNextRequest) {
    mainState().chkZIP.setValue(1);
    setPla("6");
    // The first request goes unanswered within the ten waits; its answer lands while the
    // mirror connects for the second request, which the primary never zips.
    primary = [this](const QString&) {
        if (requests.size() == 2) g::ZipReply = "OK";
        return true;
    };
    mirror::copy_arc();

    ASSERT_EQ(requests.size(), 2);
    const QStringList log = functionLog();
    EXPECT_EQ(log.count("Wait for ZIP OK"), 20);
    EXPECT_EQ(log.count("PRIMARY ZIP OK"), 0);
    EXPECT_TRUE(onMirrorIntact(5));
    EXPECT_TRUE(onMirrorIntact(6));
    EXPECT_TRUE(errorLog().isEmpty()) << errorLog().join('\n').toStdString();
}

// Each copy records what it wrote, as this host's own word on the file's incarnation: the archive
// and, when it fetched one, its zip copy. A zip copy that lay in the mirror's folder already and
// that this copy did not fetch (the primary refused or did not answer, and the plain copy ran) is
// not recorded: nothing says which incarnation's archive it holds.
TEST_F(TransportTest, OnlyTheZipCopyThisCopyFetchedIsRecordedAsItsOwn) {
    const struct {
        const char* name;
        const char* reply;  // none: the primary does not answer
        bool zipRecorded;
    } cases[] = {{"zipped", "OK", true}, {"refused", "NOK", false}, {"no answer", nullptr, false}};
    int sequence = 5;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString archive = archiveName(sequence);
        const QString zip = archive + ".zip";
        QFile left(onMirror(pair, zip));
        ASSERT_TRUE(left.open(QIODevice::WriteOnly));
        left.write("a zip copy left by an earlier run");
        left.close();
        primary = [this, &c](const QString& message) {
            if (!c.reply) return false;
            const QString listed = onPrimary(pair, message.section(';', 1, 1));
            answerLater(QString(c.reply) == "OK" && modZipArchive::ZipArchiveLog(listed) != 1
                            ? "NOK"
                            : c.reply);
            return true;
        };
        mainState().chkZIP.setValue(1);
        setPla(QString::number(sequence));
        mirror::copy_arc();

        ASSERT_TRUE(onMirrorIntact(sequence));
        const std::map<QString, modACC::ArchiveCopy> copies = modACC::archiveCopies();
        EXPECT_EQ(copies.count(archive), 1U);
        EXPECT_EQ(copies.count(zip), c.zipRecorded ? 1U : 0U);
        ++sequence;
    }
}

// ---- instance owner
// ------------------------------------------------------------------------------

// The pair's instances run as their own user and the program as root with its umask 077: the
// archives copied plainly or unzipped, and the archive folder made for them, keep the primary's
// owner, group and mode, so that the standby's recovery can open them.
class OwnedTransportTest : public MirrorSimTest {
  protected:
    OwnedTransportTest() : MirrorSimTest(ownedPairOptions()) {}
    void SetUp() override {
        if (geteuid() != 0)
            GTEST_SKIP() << "needs root: the database's files belong to another user";
        previousUmask_ = ::umask(077);
        prepareMirrorHost(pair);
    }
    void TearDown() override {
        mirror::sendZipRequest = defaultSender_;
        if (geteuid() == 0) ::umask(previousUmask_);
    }

  private:
    const std::function<bool(const QString&)> defaultSender_ = mirror::sendZipRequest;
    mode_t previousUmask_ = 077;
};

TEST_F(OwnedTransportTest, CopiedAndUnzippedArchivesAreThePrimarysAndRecover) {
    const QString folder = QString(kArchiveFolder).chopped(1);
    ASSERT_TRUE(QDir(pair.hostPath(SimPair::kMirrorIp, folder)).removeRecursively());
    ASSERT_TRUE(simctl({"switch", "PRIM", "2"}));
    // The primary zips its new archives 10 and 11; the older ones travel plainly.
    mirror::sendZipRequest = [this](const QString& message) {
        const QString name = message.section(';', 1, 1);
        const bool zip = name == archiveName(10) || name == archiveName(11);
        answerLater(zip && modZipArchive::ZipArchiveLog(pair.hostPath(SimPair::kPrimaryIp, name)) ==
                                1
                        ? "OK"
                        : "NOK");
        return true;
    };
    frm_MAIN_State& window = mainState();
    window.chkZIP.setValue(1);
    window.lbl_primary_last_arc.setCaption("11");
    mirror::copy_arc();
    EXPECT_EQ(functionLog().count("UnZIP successfull"), 2);

    const Ownership made = ownershipOf(pair.hostPath(SimPair::kMirrorIp, folder));
    EXPECT_EQ(made.uid, kInstanceOwner);
    EXPECT_EQ(made.gid, kInstanceOwner);
    EXPECT_EQ(made.mode, ownershipOf(pair.hostPath(SimPair::kPrimaryIp, folder)).mode);
    for (int sequence = 5; sequence <= 11; ++sequence) {
        const Ownership copy = ownershipOf(onMirror(sequence));
        EXPECT_EQ(copy.uid, kInstanceOwner) << sequence;
        EXPECT_EQ(copy.gid, kInstanceOwner) << sequence;
        EXPECT_EQ(copy.mode, 0640u) << sequence;
    }
    // The standby's instance opens and applies them as their owner.
    window.chk_recover.setValue(1);
    mirror::mirror_recover();
    EXPECT_EQ(pair.show("STBY", "last_applied"), "11");
    EXPECT_TRUE(errorLog().isEmpty()) << errorLog().join('\n').toStdString();
}

// ---- guards -------------------------------------------------------------------------------------

TEST_F(TransportTest, NothingIsCopiedOnThePrimaryForAnUnknownOrActivatedMirrorOrABusyMarker) {
    setPla("9");
    frm_MAIN_State& window = mainState();
    int markerWrites = 0;
    QObject::connect(&window.lbl_PROCESS, &UiLabel::changed, [&] { ++markerWrites; });

    g::Config.ROLE = "PRIMARY";
    mirror::copy_arc();
    EXPECT_EQ(mirror::mirror_last_copied_log(), "");
    EXPECT_EQ(window.lbl_last_copied_log.caption(), "0");
    g::Config.ROLE = "MIRROR";

    window.lbl_mirror_open_mode.setCaption("0");
    mirror::copy_arc();
    EXPECT_EQ(markerWrites, 0);

    window.lbl_mirror_open_mode.setCaption("READ WRITE");
    mirror::copy_arc();
    EXPECT_EQ(window.lbl_PROCESS.caption(), "");
    EXPECT_TRUE(buttonColors.empty());

    window.lbl_mirror_open_mode.setCaption("MOUNTED");
    window.lbl_PROCESS.setCaption("recover");
    mirror::copy_arc();
    EXPECT_EQ(mirror::mirror_last_copied_log(), "");
    EXPECT_EQ(window.lbl_PROCESS.caption(), "recover");

    EXPECT_TRUE(archivesOnMirror().empty());
    EXPECT_TRUE(buttonColors.empty());
}

TEST_F(TransportTest, MarkerTakenWhileLcaIsReadEndsTheCopyWithAWhiteButton) {
    setPla("9");
    UiLabel& marker = mainState().lbl_PROCESS;
    QString lastSeen;
    bool taken = false;
    // Another job claims the marker the moment mirror_last_copied_log frees it.
    QObject::connect(&marker, &UiLabel::changed, [&] {
        if (!taken && lastSeen == "last copy" && marker.caption().isEmpty()) {
            taken = true;
            marker.setCaption("recover");
        }
        lastSeen = marker.caption();
    });
    mirror::copy_arc();

    EXPECT_TRUE(taken);
    EXPECT_TRUE(archivesOnMirror().empty());
    EXPECT_EQ(marker.caption(), "recover");
    EXPECT_EQ(buttonColors, (std::vector<unsigned>{UiButton::kGreen, UiButton::kWhite}));
}

// ---- mirror_last_copied_log
// -----------------------------------------------------------------------

struct MirrorFile {
    const char* name;
    int sequence;  // 0: no sequence tag
    qint64 ageSeconds;
};

struct NewestCase {
    const char* name;
    std::vector<MirrorFile> files;
    const char* mla;
    const char* lca;
    const char* newest;  // file named in newest_archive_file afterwards; "" when kept
};

void PrintTo(const NewestCase& c, std::ostream* os) { *os << c.name; }

class NewestArchiveTest : public TransportTest, public ::testing::WithParamInterface<NewestCase> {
  protected:
    void write(const MirrorFile& wanted) {
        const QString folder = onMirror(pair, "/u01/arch/ORCL");
        QDir().mkpath(folder);
        QFile file(folder + "/" + wanted.name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("\x01\x02\x03 redo header ");
        if (wanted.sequence != 0)
            file.write(QString("Seq# %1 ").arg(wanted.sequence, 10, 10, QChar('0')).toLatin1());
        ASSERT_TRUE(file.flush());
        ASSERT_TRUE(file.setFileTime(clock.now().addSecs(-wanted.ageSeconds),
                                     QFileDevice::FileModificationTime));
    }
};

TEST_P(NewestArchiveTest, ReadsTheSequenceOfTheNewestArchiveOnTheMirror) {
    const NewestCase& c = GetParam();
    for (const MirrorFile& file : c.files) write(file);
    mainState().lbl_mirror_last_arc.setCaption(c.mla);
    mirror::newest_archive_file = "kept";

    EXPECT_EQ(mirror::mirror_last_copied_log(), c.lca);
    EXPECT_EQ(mainState().lbl_last_copied_log.caption(), c.lca);
    const QString newest = QString(c.newest);
    EXPECT_EQ(mirror::newest_archive_file,
              newest.isEmpty() ? QString("kept") : onMirror(pair, "/u01/arch/ORCL/" + newest));
    EXPECT_EQ(functionLog().count("NoFile: 0"), newest.isEmpty() ? 1 : 0);
    EXPECT_EQ(mainState().lbl_PROCESS.caption(), "");
}

constexpr qint64 kMinute = 60;
constexpr qint64 kDay = 24 * 60 * kMinute;

INSTANTIATE_TEST_SUITE_P(
    MirrorLastCopiedLog, NewestArchiveTest,
    ::testing::Values(
        NewestCase{"NewestByTimeNotByName",
                   {{"1_7_600000001.dbf", 7, kMinute}, {"1_9_600000001.dbf", 9, 10 * kMinute}},
                   "3",
                   "7",
                   "1_7_600000001.dbf"},
        // Of archives changed at the same moment the higher sequence is the newest, whatever the
        // listing order and however many digits the sequence has.
        NewestCase{"EqualTimesTakeTheHigherSequence",
                   {{"1_8_600000001.dbf", 8, kMinute},
                    {"1_9_600000001.dbf", 9, kMinute},
                    {"1_7_600000001.dbf", 7, kMinute}},
                   "3",
                   "9",
                   "1_9_600000001.dbf"},
        NewestCase{"EqualTimesTakeTheLongerSequence",
                   {{"1_9_600000001.dbf", 9, kMinute}, {"1_10_600000001.dbf", 10, kMinute}},
                   "3",
                   "10",
                   "1_10_600000001.dbf"},
        NewestCase{"ZipAndHiddenFilesAreNoArchives",
                   {{"1_7_600000001.dbf", 7, 10 * kMinute},
                    {"1_8_600000001.dbf.zip", 8, 1},
                    {".1_9_600000001.dbf.porterax-x", 9, 1}},
                   "3",
                   "7",
                   "1_7_600000001.dbf"},
        // Archives of other incarnations (another RESETLOGS_ID than the primary's newest
        // archive, 1_9_600000001.dbf) count in other series, however new.
        NewestCase{"OtherIncarnationsAreNoneOfThese",
                   {{"1_7_600000001.dbf", 7, 10 * kMinute},
                    {"1_12_600000000.dbf", 12, 1},
                    {"1_2_600000002.dbf", 2, 1}},
                   "3",
                   "7",
                   "1_7_600000001.dbf"},
        NewestCase{"NewestWithoutTagFallsBackToMlaMinusFive",
                   {{"1_8_600000001.dbf", 0, kMinute}, {"1_9_600000001.dbf", 9, kDay}},
                   "20",
                   "15",
                   "1_8_600000001.dbf"},
        NewestCase{
            "OlderThanAYearIsNotFound", {{"1_9_600000001.dbf", 9, 366 * kDay}}, "20", "15", ""},
        NewestCase{"NoArchiveFolderYet", {}, "3", "", ""},
        NewestCase{"NothingFoundAndMlaNoNumber", {}, "-", "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

// Archive names order by their numbers, the rest by text; the order is total and antisymmetric.
TEST(ArchiveNameOrder, NumbersCountByValue) {
    struct Case {
        const char* earlier;
        const char* later;
    };
    const Case cases[] = {
        {"1_9_600.dbf", "1_10_600.dbf"},
        {"1_10_600.dbf", "1_11_600.dbf"},
        {"arch_0009.arc", "arch_0010.arc"},
        {"1_9_600.dbf", "1_9_601.dbf"},
        {"1_9_600.dbf", "2_1_600.dbf"},
        {"1_9_600.dbf", "1_9_600.dbf.x"},
        {"a_01.dbf", "a_1.dbf"},
        {"a.dbf", "b.dbf"},
    };
    for (const Case& c : cases) {
        EXPECT_LT(archive_files::compareArchiveNames(c.earlier, c.later), 0) << c.earlier;
        EXPECT_GT(archive_files::compareArchiveNames(c.later, c.earlier), 0) << c.later;
    }
    EXPECT_EQ(archive_files::compareArchiveNames("1_9_600.dbf", "1_9_600.dbf"), 0);
}
