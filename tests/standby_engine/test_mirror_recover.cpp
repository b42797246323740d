#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>

#include <QRegularExpression>

#include "standby_engine/EngineValues.h"
#include "standby_engine/KeptArchives.h"
#include "standby_engine/mirror.h"
#include "standby_engine/primary.h"
#include "startup_config/OperatorAlarm.h"
#include "startup_config/modACC.h"
#include "tests/standby_engine/MirrorSimTest.h"
#include "tests/standby_engine/archive_test_support.h"

// Recovery, checkpoint time and gap repair against the simulated pair. After `simctl switch
// PRIM 5` the primary has archived sequences 5 to 14; the standby has applied 9.
namespace {

QByteArray readBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class MirrorRecoverTest : public MirrorSimTest {
  protected:
    explicit MirrorRecoverTest(const QStringList& pairOptions = {}) : MirrorSimTest(pairOptions) {}
    void SetUp() override {
        ASSERT_TRUE(simctl({"switch", "PRIM", "5"}));
        clock.set(QDateTime(QDate(2024, 5, 17), QTime(14, 32, 47)));
    }

    // The recovery ended the same way on every path that started it.
    void expectRecoveryEnded() const {
        const frm_MAIN_State& main = mainState();
        EXPECT_EQ(main.cmd_mirror_recover.caption(), "recover");
        EXPECT_EQ(main.cmd_mirror_recover.backColor(), UiButton::kWhite);
        EXPECT_FALSE(main.T_RECOVER.enabled());
        EXPECT_TRUE(main.lbl_PROCESS.caption().isEmpty());
        EXPECT_EQ(main.lbl_TIME.foreColor(), QColor(64, 64, 64));
        EXPECT_EQ(main.lbl_mirror_last_arc.foreColor(), QColor(0, 0, 0));
        EXPECT_EQ(detailLog({"func mirror_recover -> enter", "func mirror_recover -> exit"}),
                  QStringList({"func mirror_recover -> enter", "func mirror_recover -> exit"}));
    }
};

}  // namespace

TEST_F(MirrorRecoverTest, AppliesTheCopiedArchivesAndShowsTheCheckpoint) {
    for (int sequence : {10, 11, 12}) ASSERT_TRUE(copyToMirror(sequence));
    frm_MAIN_State& main = mainState();
    std::vector<unsigned> colours;
    QObject::connect(&main.cmd_mirror_recover, &UiButton::changed,
                     [&] { colours.push_back(main.cmd_mirror_recover.backColor()); });
    main.lbl_TIME.setForeColor(Qt::red);
    mirror::mirror_recover();

    EXPECT_EQ(pair.show("STBY", "last_applied"), "12");
    EXPECT_EQ(main.lbl_mirror_last_arc.caption(), "12");
    EXPECT_TRUE(main.lbl_TIME.caption().startsWith("17.05.2024 "));
    EXPECT_TRUE(main.txt_sql.text().contains("until cancel parallel 20;"));
    EXPECT_FALSE(main.txt_sql.text().contains("SP2-"));
    EXPECT_TRUE(functionLog().contains("mirror_recover"));
    // The run has ended when its result is shown: nothing is left to wait for.
    EXPECT_TRUE(clock.sleeps.empty());
    // Green while it runs, white at its end.
    ASSERT_FALSE(colours.empty());
    EXPECT_EQ(colours.front(), UiButton::kGreen);
    EXPECT_EQ(colours.back(), UiButton::kWhite);
    expectRecoveryEnded();
}

TEST_F(MirrorRecoverTest, DelayedRecoveryStopsShortOfNow) {
    // At 14:32:47 a delay of 30 minutes recovers up to 14:02:00; a negative one names a point
    // in the future and is logged as an undelayed recovery.
    struct Case {
        const char* delay;
        const char* until;
        const char* line;
    };
    const Case cases[] = {
        {"30", "until time '2024-05-17:14:02:00' parallel 20;",
         "mirror_recover (!!! DELAYED: 2024-05-17 14:02:00 )"},
        {"-10", "until time '2024-05-17:14:42:00' parallel 20;", "mirror_recover"},
        {"0", "until cancel parallel 20;", "mirror_recover"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.delay);
        QFile::remove(modLOG::functionLogPath());
        mainState().txt_sql.setText("");
        g::Config.RecoveryDelay = c.delay;
        mirror::mirror_recover();
        const QString sent = mainState().txt_sql.text();
        EXPECT_TRUE(
            sent.contains(QString("alter database recover automatic standby database ") + c.until));
        // The database took the statement.
        EXPECT_FALSE(sent.contains("ORA-01861") || sent.contains("ORA-00933"));
        EXPECT_EQ(functionLog().filter("mirror_recover").first(), c.line);
    }
}

// The label shows the newest datafile checkpoint, not that of whichever file is stored first.
TEST_F(MirrorRecoverTest, CheckpointShownIsTheNewestOfAllDatafiles) {
    ASSERT_TRUE(simctl({"sql", "STBY",
                        "UPDATE v_datafile SET CHECKPOINT_TIME = CASE \"FILE#\" WHEN 3 THEN "
                        "'2024-05-17 14:30:00' ELSE '2024-05-17 14:10:00' END"}));
    mirror::mirror_recover();  // nothing copied: no checkpoint moves
    EXPECT_EQ(mainState().lbl_TIME.caption(), "17.05.2024 14:30:00");
}

TEST_F(MirrorRecoverTest, DisabledRecoveryStillRefreshesAndResets) {
    frm_MAIN_State& main = mainState();
    main.chk_recover.setValue(0);
    DB_FUNC::StructureChanged = true;
    ASSERT_TRUE(copyToMirror(10));
    mirror::mirror_recover();

    EXPECT_FALSE(DB_FUNC::StructureChanged);
    EXPECT_FALSE(main.txt_sql.text().contains("recover"));
    EXPECT_EQ(pair.show("STBY", "last_applied"), "9");
    EXPECT_TRUE(functionLog().contains("recover disabled"));
    // The status read still runs.
    EXPECT_EQ(main.lbl_mirror_last_arc.caption(), "9");
    EXPECT_TRUE(clock.sleeps.empty());
    expectRecoveryEnded();
}

TEST_F(MirrorRecoverTest, BusyMarkerOrPrimaryHostDoNothing) {
    frm_MAIN_State& main = mainState();
    int buttonWrites = 0;
    QObject::connect(&main.cmd_mirror_recover, &UiButton::changed, [&] { ++buttonWrites; });
    main.lbl_PROCESS.setCaption("backup");
    mirror::mirror_recover();
    mirror::mirror_recover_time();
    EXPECT_EQ(main.lbl_PROCESS.caption(), "backup");

    main.lbl_PROCESS.setCaption("");
    pair.actAsPrimaryHost();
    mirror::mirror_recover();
    mirror::mirror_recover_time();
    mirror::mirror_check_LogGap();

    EXPECT_EQ(buttonWrites, 0);
    EXPECT_FALSE(main.T_RECOVER.enabled());
    EXPECT_EQ(main.lbl_mirror_last_arc.caption(), "0");
    EXPECT_EQ(main.lbl_TIME.caption(), "...");
    EXPECT_TRUE(functionLog().isEmpty());
    EXPECT_EQ(claims, QStringList({"backup"}));
}

TEST_F(MirrorRecoverTest, MissingDatafileFollowsTheStructureChange) {
    ASSERT_TRUE(simctl({"fault", "STBY", "missing-datafile"}));
    ASSERT_TRUE(copyToMirror(10));
    mirror::mirror_recover();
    EXPECT_TRUE(DB_FUNC::StructureChanged);
    // The follow-up ran: the standby got a fresh control file.
    EXPECT_TRUE(TestProgramFolder::readFile(modLOG::functionLogPath())
                    .contains("create standby controlfile"));

    // The next run speaks only of its own statements.
    ASSERT_TRUE(simctl({"clear", "STBY", "all"}));
    mainState().chk_recover.setValue(0);
    mirror::mirror_recover();
    EXPECT_FALSE(DB_FUNC::StructureChanged);
}

// A datafile added on the primary, with STANDBY_FILE_MANAGEMENT MANUAL on the standby: the
// recovery that meets it enters it as UNNAMED00016 and stops (ORA-01274); the next one reports
// ORA-01157 for it, which starts the structure change.
TEST_F(MirrorRecoverTest, DatafileAddedOnThePrimaryStartsTheStructureChange) {
    ASSERT_TRUE(simctl({"add-datafile", "PRIM", "USERS", "/u01/oradata/ORCL/users02.dbf"}));
    ASSERT_TRUE(simctl({"switch", "PRIM"}));
    for (int sequence = 10; sequence <= 15; ++sequence) ASSERT_TRUE(copyToMirror(sequence));
    mirror::mirror_recover();
    EXPECT_EQ(pair.show("STBY", "last_applied"), "14");
    EXPECT_TRUE(mainState().txt_sql.text().contains("ORA-01274"));
    EXPECT_FALSE(DB_FUNC::StructureChanged);

    mirror::mirror_recover();
    EXPECT_TRUE(mainState().txt_sql.text().contains("UNNAMED00005"));
    EXPECT_TRUE(DB_FUNC::StructureChanged);
    // The follow-up ran: the standby got a fresh control file.
    EXPECT_TRUE(TestProgramFolder::readFile(modLOG::functionLogPath())
                    .contains("create standby controlfile"));
}

TEST_F(MirrorRecoverTest, RecoverTimeReadsTheCheckpoint) {
    mirror::mirror_recover_time();
    EXPECT_TRUE(mainState().lbl_TIME.caption().startsWith("17.05.2024 "));
    EXPECT_TRUE(functionLog().contains("Get mirror_recover_time"));
    EXPECT_EQ(claims, QStringList({"mirror_recover_time"}));
    EXPECT_TRUE(mainState().lbl_PROCESS.caption().isEmpty());

    // A database that gives no row leaves the label as it was, without an error line.
    ASSERT_TRUE(simctl({"fault", "STBY", "down"}));
    mainState().lbl_TIME.setCaption("earlier");
    mirror::mirror_recover_time();
    EXPECT_EQ(mainState().lbl_TIME.caption(), "earlier");
    EXPECT_TRUE(errorLog().isEmpty());
}

// The gap repair, by what the standby answers in the run, on 9.2 and 10.2. The primary has
// archived 5 to 14; the mirror holds the program's own copies of 5 to 12 but for 6 and 7, which
// its clean-up took. The label decides only whether to ask: the repair goes from the sequence
// the standby names now, never from one the label kept. A file the mirror holds is written again
// only where the standby stopped before it; one it applied keeps its inode. A standby that names
// nothing gets nothing copied again, however long it stays so, and says so once.
enum class Standby {
    LabelGapOfFour,
    AnsweringAsTheLabel,
    StuckAtANamedSequence,
    AnsweringPastTheLabel,
    SilentWithAnOldLabel,
    SilentSinceTheStart
};

struct GapCase {
    const char* name;
    Standby standby;
    // The primary's archives asked for, as the query bounds them; empty when none.
    const char* bounds;
    // Copied: the mirror lacked it, or the standby stopped before it (written again).
    std::vector<int> copied;
    // The standby's last applied sequence after the run.
    const char* appliedAfter;
};

void PrintTo(const GapCase& c, std::ostream* os) { *os << c.name; }

using GapRepairParam = std::tuple<GapCase, const char* /*release*/>;

// The inode and change time of a file: a file written again, or replaced, has other ones.
std::pair<ino_t, qint64> identityOf(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return {0, 0};
    return {st.st_ino, qint64(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec};
}

class GapRepairTest : public MirrorRecoverTest,
                      public ::testing::WithParamInterface<GapRepairParam> {
  protected:
    GapRepairTest() : MirrorRecoverTest({"--version", std::get<1>(GetParam())}) {}

    // The archives the mirror holds, as its own copies left them.
    void placeOwnCopies() {
        const qint64 change = pair.show("PRIM", "resetlogs_change").toLongLong();
        for (int sequence = 5; sequence <= 12; ++sequence) {
            if (sequence == 6 || sequence == 7) continue;
            ASSERT_TRUE(copyToMirror(sequence)) << sequence;
            keptarchives::recordCopy(archiveName(sequence), change, sequence,
                                     archiveName(sequence));
        }
    }
    // The mirror's 10 cut short, as the program's record of it says; a recovery stops needing it.
    void cutTen() {
        QFile ten(onMirror(10));
        ASSERT_TRUE(ten.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ten.write("half an archive");
        ten.close();
        keptarchives::recordCopy(archiveName(10),
                                 pair.show("PRIM", "resetlogs_change").toLongLong(), 10,
                                 archiveName(10));
        mirror::mirror_recover();
        ASSERT_EQ(g::mirror_recovery_needed, std::optional<double>(10));
    }
    void setUpStandby(Standby standby) {
        frm_MAIN_State& main = mainState();
        main.chk_recover.setValue(1);
        main.lbl_mirror_open_mode.setCaption("MOUNTED");
        main.lbl_primary_last_arc.setCaption("14");
        main.lbl_mirror_last_arc.setCaption("9");
        switch (standby) {
            case Standby::LabelGapOfFour:
                main.lbl_mirror_last_arc.setCaption("10");
                break;
            case Standby::AnsweringAsTheLabel:
                break;
            case Standby::StuckAtANamedSequence:
                ASSERT_NO_FATAL_FAILURE(cutTen());
                break;
            case Standby::AnsweringPastTheLabel:
                // It applied the mirror's copies since the label was read.
                mirror::mirror_recover();
                ASSERT_EQ(pair.show("STBY", "last_applied"), "12");
                main.lbl_mirror_last_arc.setCaption("9");
                break;
            case Standby::SilentWithAnOldLabel:
                ASSERT_TRUE(simctl({"fault", "STBY", "down"}));
                break;
            case Standby::SilentSinceTheStart:
                // As the load leaves the label.
                main.lbl_mirror_last_arc.setCaption("0");
                ASSERT_TRUE(simctl({"fault", "STBY", "down"}));
                break;
        }
    }
};

TEST_P(GapRepairTest, RepairsFromWhatTheStandbyAnswersNowAndKeepsWhatItApplied) {
    const GapCase& c = std::get<0>(GetParam());
    ASSERT_NO_FATAL_FAILURE(placeOwnCopies());
    ASSERT_NO_FATAL_FAILURE(setUpStandby(c.standby));
    std::map<int, std::pair<ino_t, qint64>> before;
    for (int sequence = 5; sequence <= 14; ++sequence)
        before[sequence] = identityOf(onMirror(sequence));
    QFile::remove(modLOG::functionLogPath());
    mainState().txt_sql.setText("");
    const bool silent =
        c.standby == Standby::SilentWithAnOldLabel || c.standby == Standby::SilentSinceTheStart;

    // A silent standby meets several runs; a run of its own a minute later counts them.
    for (int run = 0; run < (silent ? 3 : 1); ++run) mirror::mirror_check_LogGap();

    QStringList copied;
    for (const QString& line : functionLog().filter("Copy to mirror : "))
        copied << line.mid(QString("Copy to mirror : ").size());
    copied.sort();
    QStringList expected;
    for (int sequence : c.copied) expected << archiveName(sequence).section('/', -1);
    expected.sort();
    EXPECT_EQ(copied, expected);
    for (int sequence = 5; sequence <= 14; ++sequence) {
        SCOPED_TRACE(sequence);
        const bool written =
            std::find(c.copied.begin(), c.copied.end(), sequence) != c.copied.end();
        if (written) {
            EXPECT_EQ(readBytes(onMirror(sequence)), readBytes(onPrimary(sequence)));
        }
        // A file there before keeps its inode and change time unless it was written again.
        if (before[sequence].first != 0) {
            EXPECT_EQ(identityOf(onMirror(sequence)) == before[sequence], !written);
        }
    }
    const QStringList log = functionLog();
    EXPECT_EQ(log.contains("!!! LogGap detected - Try to correct"), !c.copied.empty());
    EXPECT_EQ(log.contains("Need archive log sequence: 10"),
              c.standby == Standby::StuckAtANamedSequence);
    if (*c.bounds) {
        EXPECT_TRUE(mainState().txt_sql.text().contains(c.bounds));
    }
    EXPECT_EQ(pair.show("STBY", "last_applied"), c.appliedAfter);
    // Where the standby names where it stands, the label shows it.
    if (!silent && c.standby != Standby::LabelGapOfFour) {
        EXPECT_EQ(mainState().lbl_mirror_last_arc.caption(), c.appliedAfter);
    }
    const QString unanswered =
        "mirror.mirror_check_LogGap(): this host's database names no applied sequence";
    EXPECT_EQ(log.filter(unanswered).size(), silent ? 1 : 0) << log.join('\n').toStdString();
    EXPECT_TRUE(errorLog().isEmpty()) << errorLog().join('\n').toStdString();
    if (!silent) return;

    // A minute later the run counts the others; started again, the standby names its sequence,
    // which is said once, and the gap is repaired.
    clock.set(clock.now().addSecs(60));
    mirror::mirror_check_LogGap();
    EXPECT_EQ(
        functionLog()
            .filter(unanswered + " (it gives no answer, or its log history is empty): "
                                 "no gap is repaired and nothing is copied again until it does "
                                 "(still so: 4 runs since ")
            .size(),
        1)
        << functionLog().join('\n').toStdString();
    EXPECT_EQ(mirror::mirror_back_to_standby(), "MOUNTED");
    mainState().lbl_mirror_last_arc.setCaption("9");
    mirror::mirror_check_LogGap();
    EXPECT_EQ(functionLog()
                  .filter("mirror.mirror_check_LogGap(): this host's database names its applied "
                          "sequence again (12): gaps are repaired again - over after 4 runs since ")
                  .size(),
              1)
        << functionLog().join('\n').toStdString();
}

const GapCase kGapCases[] = {
    {"LabelGapOfFour", Standby::LabelGapOfFour, "", {}, "9"},
    // No recovery named the sequence it needs: from far below the applied one to two above it.
    {"AnsweringAsTheLabel",
     Standby::AnsweringAsTheLabel,
     "B.SEQUENCE# > -141 AND B.SEQUENCE# <= 11",
     {6, 7, 10, 11},
     "12"},
    // Only the recovery's own output names the sequence it needs; V$RECOVERY_LOG answers the
    // recovering session only.
    {"StuckAtANamedSequence",
     Standby::StuckAtANamedSequence,
     "B.SEQUENCE# > 8 AND B.SEQUENCE# <= 11",
     {10, 11},
     "12"},
    {"AnsweringPastTheLabel", Standby::AnsweringPastTheLabel, "", {}, "12"},
    {"SilentWithAnOldLabel", Standby::SilentWithAnOldLabel, "", {}, "9"},
    {"SilentSinceTheStart", Standby::SilentSinceTheStart, "", {}, "9"},
};

INSTANTIATE_TEST_SUITE_P(MirrorRecoverTest, GapRepairTest,
                         ::testing::Combine(::testing::ValuesIn(kGapCases),
                                            ::testing::Values("9.2.0.8.0", "10.2.0.4.0")),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (QString(std::get<1>(info.param)).startsWith("9.")
                                         ? "_Release9_2"
                                         : "_Release10_2");
                         });

// The repair copies again every archive the standby stopped before: a mirror copy with the
// primary's size and time can still be damaged, and only a new copy replaces it. The archive it
// applied stays as it is, damaged or not: the standby is past it.
TEST_F(MirrorRecoverTest, RepairCopiesAgainAnArchiveOfTheSameSizeAndTime) {
    // The mirror holds a half-written archive 10 and archive 11 damaged inside, with the
    // primary's size and time; the recovery stops needing 10. Archive 9, applied, is damaged too.
    const auto damage = [this](int sequence) {
        QByteArray damaged = readBytes(onPrimary(sequence));
        ASSERT_GT(damaged.size(), 2);
        damaged[damaged.size() / 2] = static_cast<char>(~damaged[damaged.size() / 2]);
        QFile file(onMirror(sequence));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(damaged), damaged.size());
        ASSERT_TRUE(file.flush());
        ASSERT_TRUE(file.setFileTime(QFileInfo(onPrimary(sequence)).lastModified(),
                                     QFileDevice::FileModificationTime));
        file.close();
        ASSERT_EQ(QFileInfo(onMirror(sequence)).size(), QFileInfo(onPrimary(sequence)).size());
        ASSERT_EQ(QFileInfo(onMirror(sequence)).lastModified(),
                  QFileInfo(onPrimary(sequence)).lastModified());
    };
    ASSERT_NO_FATAL_FAILURE(damage(9));
    ASSERT_NO_FATAL_FAILURE(damage(11));
    QFile ten(onMirror(10));
    ASSERT_TRUE(ten.open(QIODevice::WriteOnly));
    ten.write("half an archive");
    ten.close();
    mirror::mirror_recover();
    ASSERT_EQ(pair.show("STBY", "last_applied"), "9");
    QFile::remove(modLOG::functionLogPath());
    mainState().lbl_primary_last_arc.setCaption("14");
    mainState().lbl_mirror_open_mode.setCaption("MOUNTED");

    mirror::mirror_check_LogGap();

    const QStringList log = functionLog();
    for (int sequence : {10, 11}) {
        SCOPED_TRACE(sequence);
        EXPECT_TRUE(log.contains(QString("Copy to mirror : 1_%1_600000001.dbf").arg(sequence)));
        EXPECT_EQ(readBytes(onMirror(sequence)), readBytes(onPrimary(sequence)));
    }
    EXPECT_FALSE(log.contains("Copy to mirror : 1_9_600000001.dbf"));
    EXPECT_NE(readBytes(onMirror(9)), readBytes(onPrimary(9)));
    EXPECT_EQ(pair.show("STBY", "last_applied"), "11");
}

TEST_F(MirrorRecoverTest, NoRepairForAReadOnlyMirrorAnUnknownPrimaryOrADelay) {
    struct Case {
        const char* mom;
        const char* pla;
        const char* delay;
        int recoverTicked;
    };
    const Case cases[] = {
        {"READ ONLY", "100", "0", 1},
        {"MOUNTED", "null", "0", 1},
        {"MOUNTED", "100", "5", 1},
        {"MOUNTED", "100", "0", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mom) + " / " + c.pla + " / " + c.delay);
        mainState().lbl_mirror_last_arc.setCaption("9");
        mainState().lbl_mirror_open_mode.setCaption(c.mom);
        mainState().lbl_primary_last_arc.setCaption(c.pla);
        mainState().chk_recover.setValue(c.recoverTicked);
        g::Config.RecoveryDelay = c.delay;
        mirror::mirror_check_LogGap();
    }
    EXPECT_TRUE(mirrorArchives().isEmpty());
    EXPECT_TRUE(functionLog().isEmpty());
    EXPECT_TRUE(claims.isEmpty());
}

// The mirror's folder holds a file under the name of the primary's archive 10, of an earlier
// incarnation (the simulator's recovery would refuse it); the copy meets it after the mirror's
// newest archive 9, the gap repair when it copies 5 to 11 again. What tells its incarnation decides
// what becomes of it: where LOG_ARCHIVE_FORMAT carries the RESETLOGS_ID its name is that of the
// current incarnation, so it is that archive and is written over; this host's record of a standby
// creation for the primary's incarnation says the same of every file since; a record of an
// earlier incarnation's creation says it is earlier: it is moved into the kept folder, named
// there, before the copy. Where nothing tells (9.2, or 10.2 with a format without %r, and no
// record) it is kept where it is, never written over: mirroring stops there, and one alarm says
// so with the sequence and what to do, the next copy only a line at most every ten minutes, and
// the copy after the DBA moved it says that mirroring goes on.
enum class Record { None, ThisIncarnation, EarlierIncarnation };

struct EarlierIncarnationCase {
    const char* name;
    const char* release;
    // LOG_ARCHIVE_FORMAT; none: the release's default. A 10.2 database names its archives
    // without %r only at a COMPATIBLE below 10.0, so one with such a format is kept at 9.2.
    const char* format;
    Record record;
    bool gapRepair;
};

void PrintTo(const EarlierIncarnationCase& c, std::ostream* os) { *os << c.name; }

QStringList pairOptionsOf(const EarlierIncarnationCase& c) {
    QStringList options{"--version", c.release};
    if (c.format)
        options << "--archive-format" << c.format << "--compatible"
                << "9.2.0";
    return options;
}

class EarlierIncarnationTest : public MirrorRecoverTest,
                               public ::testing::WithParamInterface<EarlierIncarnationCase> {
  protected:
    EarlierIncarnationTest() : MirrorRecoverTest(pairOptionsOf(GetParam())) {}

    void setModified(const QString& path, const QDateTime& when) const {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(when, QFileDevice::FileModificationTime));
    }
    void copyOrRepair() const {
        if (GetParam().gapRepair)
            mirror::mirror_check_LogGap();
        else
            mirror::copy_arc();
    }
};

TEST_P(EarlierIncarnationTest, ASameNamedFileIsWrittenOverOnlyWhenKnownOfTheCurrentIncarnation) {
    const EarlierIncarnationCase& c = GetParam();
    const bool current = !namesAlike || c.record == Record::ThisIncarnation;
    const bool earlier = namesAlike && c.record == Record::EarlierIncarnation;
    const bool unknown = !current && !earlier;
    ASSERT_TRUE(QDir().mkpath(pair.hostPath(SimPair::kMirrorIp, kArchiveFolder)));
    ASSERT_TRUE(archive_test::copyAsOtherIncarnation(onPrimary(10), onMirror(10)));
    const QByteArray planted = readBytes(onMirror(10));
    // The mirror's newest archive is 9, received after the planted file was left there.
    const QDateTime now = QDateTime::currentDateTime();
    setModified(onMirror(10), now.addSecs(-3600));
    ASSERT_TRUE(copyToMirror(9));
    setModified(onMirror(9), now);
    // As the program's own copy left it.
    keptarchives::recordCopy(archiveName(9), pair.show("PRIM", "resetlogs_change").toLongLong(), 9,
                             archiveName(9));
    const QString kept = pair.hostPath(SimPair::kMirrorIp, "/u01/arch/ORCL_not_applied");
    if (c.record != Record::None) {
        ASSERT_TRUE(modACC::storeMirrorRebuilt({modACC::MirrorRebuilt{
            kArchiveFolder, c.record == Record::ThisIncarnation
                                ? pair.show("PRIM", "resetlogs_change").toLongLong()
                                : 42}}));
    }
    frm_MAIN_State& main = mainState();
    main.lbl_mirror_open_mode.setCaption("MOUNTED");
    main.lbl_mirror_last_arc.setCaption("9");
    main.lbl_primary_last_arc.setCaption("14");
    main.chk_recover.setValue(1);
    g::LastError.clear();

    copyOrRepair();

    std::vector<int> copied;
    for (int sequence = 5; sequence <= 14; ++sequence)
        if (sequence != 9 && readBytes(onMirror(sequence)) == readBytes(onPrimary(sequence)))
            copied.push_back(sequence);
    // The copy goes from the newest archive on (the planted one stops it where it stays; in a
    // folder recorded for an earlier incarnation no file is the newest, so from 5); the gap
    // repair copies 5 to 11 and passes over the one it may not write over.
    std::vector<int> expected;
    for (int sequence = c.gapRepair || earlier ? 5 : 10; sequence <= (c.gapRepair ? 11 : 14);
         ++sequence)
        if (sequence != 9 && (!unknown || (c.gapRepair && sequence != 10)))
            expected.push_back(sequence);
    EXPECT_EQ(copied, expected);
    EXPECT_EQ(readBytes(kept + "/" + archiveName(10).section('/', -1)) == planted, earlier);
    EXPECT_EQ(readBytes(onMirror(10)) == planted, unknown);
    const QString stop = "Mirroring stopped at sequence 10: " + archiveName(10) +
                         " is there already, of an incarnation not known (";
    EXPECT_EQ(g::LastError.startsWith(stop), unknown) << g::LastError.toStdString();
    EXPECT_EQ(errorLog().filter(stop).size(), unknown ? 1 : 0)
        << errorLog().join('\n').toStdString();
    if (earlier) {
        EXPECT_TRUE(functionLog().contains(
            "Archive of an earlier incarnation kept (copied since this host's standby was "
            "created from the incarnation of change 42): " +
            archiveName(10) + " moved to /u01/arch/ORCL_not_applied/1_10.dbf"))
            << functionLog().join('\n').toStdString();
    }
    if (c.gapRepair) {
        EXPECT_EQ(pair.show("STBY", "last_applied"), unknown ? "9" : "11");
    }
    if (!unknown) return;

    // The next run: one line, the alarm is not raised again; ten minutes later another line.
    clock.set(clock.now().addSecs(60));
    copyOrRepair();
    clock.set(clock.now().addSecs(10 * 60));
    copyOrRepair();
    EXPECT_EQ(errorLog().filter(stop).size(), 1);
    EXPECT_EQ(functionLog().filter("Mirroring still stopped at sequence 10: ").size(), 1)
        << functionLog().join('\n').toStdString();
    // The DBA moves the file away: the copy goes on, and says so once.
    ASSERT_TRUE(QDir().mkpath(kept));
    ASSERT_TRUE(QFile::rename(onMirror(10), kept + "/1_10.dbf"));
    copyOrRepair();
    copyOrRepair();
    EXPECT_EQ(readBytes(onMirror(10)), readBytes(onPrimary(10)));
    EXPECT_EQ(functionLog().filter("Mirroring goes on: " + archiveName(10)).size(), 1)
        << functionLog().join('\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    MirrorRecoverTest, EarlierIncarnationTest,
    ::testing::Values(
        EarlierIncarnationCase{"Release9_Unknown_Transport", "9.2.0.8.0", nullptr, Record::None,
                               false},
        EarlierIncarnationCase{"Release9_Unknown_GapRepair", "9.2.0.8.0", nullptr, Record::None,
                               true},
        EarlierIncarnationCase{"Release9_RebuiltForThisIncarnation_Transport", "9.2.0.8.0", nullptr,
                               Record::ThisIncarnation, false},
        EarlierIncarnationCase{"Release9_RebuiltForAnEarlierIncarnation_Transport", "9.2.0.8.0",
                               nullptr, Record::EarlierIncarnation, false},
        EarlierIncarnationCase{"Release9_RebuiltForAnEarlierIncarnation_GapRepair", "9.2.0.8.0",
                               nullptr, Record::EarlierIncarnation, true},
        EarlierIncarnationCase{"Release10_NameCarriesIt_Transport", "10.2.0.4.0", nullptr,
                               Record::None, false},
        EarlierIncarnationCase{"Release10_NameCarriesIt_GapRepair", "10.2.0.4.0", nullptr,
                               Record::None, true},
        EarlierIncarnationCase{"Release10_FormatWithoutR_Transport", "10.2.0.4.0", "%t_%s.dbf",
                               Record::None, false},
        EarlierIncarnationCase{"Release10_FormatWithoutR_GapRepair", "10.2.0.4.0", "%t_%s.dbf",
                               Record::None, true},
        EarlierIncarnationCase{"Release10_FormatWithoutR_RebuiltForAnEarlierIncarnation_Transport",
                               "10.2.0.4.0", "%t_%s.dbf", Record::EarlierIncarnation, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Who takes the copies, by this host's state, for the transport and the gap repair, on 9.2 and
// 10.2: a standby (mounted, or down: its instance stopped) receives the archives; an old primary
// that stepped down receives nothing, whether its database is down or open on its own control
// file, and neither does a database activated here. A standby created again after the step-down
// ends it, and receives the archives also while it is down. The gap repair copies again only
// from an applied sequence the database names: one that gives no answer gets nothing from it.
// Each state is said once in the function log; the stored step-down is read from the
// configuration database's file, as after a restart. Each of the three runs finds a new archive
// on the primary: the third transport run that copies into a silent database raises the alarm
// of a standby not mounted; a host that receives nothing, and the gap repair, count nothing.
enum class HostState {
    StandbyMounted,
    StandbyDown,
    DownAfterStepDown,
    OpenAfterStepDown,
    Activated,
    CreatedAgainThenDown
};

enum class Asker { Transport, GapRepair };

struct TakesCopiesRow {
    const char* name;
    HostState state;
    Asker asker;
    // The release the row holds for; none: both.
    const char* release;
    // The primary's archives the mirror holds after the three runs, first and last.
    int firstCopied;
    int lastCopied;
    // The lines said once, "%T" standing for the time of the step-down.
    QStringList said;
    bool alarm;
};

void PrintTo(const TakesCopiesRow& row, std::ostream* os) { *os << row.name; }

const QString kNothingCopied =
    "nothing is copied into this host's archive folders, which its own database may write to: ";
const QString kSilentTakes =
    "this host's database gives no answer (its instance down or not mounted): the archives are "
    "copied into its folders all the same, and applied once it is mounted as a standby";
const QString kSteppedDownHolds =
    kNothingCopied +
    "its database gives no answer, and this host's primary stepped down at %T on the order of "
    "192.0.2.1 and no standby has answered here since; it waits for its standby to be created "
    "again from the running primary";
const QString kGapUnanswered =
    "mirror.mirror_check_LogGap(): this host's database names no applied sequence (it gives no "
    "answer, or its log history is empty): no gap is repaired and nothing is copied again until "
    "it does";
const QString kNoStandby =
    "; it waits for its standby to be created again from the running primary";
const QString kOpenOnItsOwn = kNothingCopied +
                              "it is no standby (control file type CURRENT, open mode READ WRITE)" +
                              kNoStandby;
const QString kActivatedMounted =
    kNothingCopied + "it is no standby (control file type CURRENT, open mode MOUNTED)" + kNoStandby;
const QString kActivatedSilent =
    kNothingCopied +
    "its database gives no answer, and this host activated it (TAKEOVER ACTIVATED); copied "
    "again once a standby is created here";
const QString kStepDownOver =
    "test: this host's database answers as a standby: the step-down of its primary at %T on the "
    "order of 192.0.2.1 is over, and its archive folders take the copies also while it gives no "
    "answer";

const TakesCopiesRow kTakesCopiesRows[] = {
    {"StandbyMounted_Transport",
     HostState::StandbyMounted,
     Asker::Transport,
     nullptr,
     5,
     16,
     {},
     false},
    // The first run copies 5 to 11 and applies them; the third asks again from 11 on.
    {"StandbyMounted_GapRepair",
     HostState::StandbyMounted,
     Asker::GapRepair,
     nullptr,
     5,
     13,
     {},
     false},
    {"StandbyDown_Transport",
     HostState::StandbyDown,
     Asker::Transport,
     nullptr,
     5,
     16,
     {"mirror.copy_arc(): " + kSilentTakes},
     true},
    {"StandbyDown_GapRepair",
     HostState::StandbyDown,
     Asker::GapRepair,
     nullptr,
     0,
     0,
     {kGapUnanswered},
     false},
    {"DownAfterStepDown_Transport",
     HostState::DownAfterStepDown,
     Asker::Transport,
     nullptr,
     0,
     0,
     {"mirror.copy_arc(): " + kSteppedDownHolds},
     false},
    {"DownAfterStepDown_GapRepair",
     HostState::DownAfterStepDown,
     Asker::GapRepair,
     nullptr,
     0,
     0,
     {kGapUnanswered},
     false},
    {"OpenAfterStepDown_Transport",
     HostState::OpenAfterStepDown,
     Asker::Transport,
     nullptr,
     0,
     0,
     {"mirror.copy_arc(): " + kOpenOnItsOwn},
     false},
    {"OpenAfterStepDown_GapRepair",
     HostState::OpenAfterStepDown,
     Asker::GapRepair,
     nullptr,
     0,
     0,
     {"mirror.mirror_check_LogGap(): " + kOpenOnItsOwn},
     false},
    // Before 10g the activation leaves the instance without its database mounted.
    {"Activated_Transport_Release9_2",
     HostState::Activated,
     Asker::Transport,
     "9.2.0.8.0",
     0,
     0,
     {"mirror.copy_arc(): " + kActivatedSilent},
     false},
    {"Activated_GapRepair_Release9_2",
     HostState::Activated,
     Asker::GapRepair,
     "9.2.0.8.0",
     0,
     0,
     {kGapUnanswered},
     false},
    {"Activated_Transport_Release10_2",
     HostState::Activated,
     Asker::Transport,
     "10.2.0.4.0",
     0,
     0,
     {"mirror.copy_arc(): " + kActivatedMounted},
     false},
    {"Activated_GapRepair_Release10_2",
     HostState::Activated,
     Asker::GapRepair,
     "10.2.0.4.0",
     0,
     0,
     {"mirror.mirror_check_LogGap(): " + kActivatedMounted},
     false},
    {"CreatedAgainThenDown_Transport",
     HostState::CreatedAgainThenDown,
     Asker::Transport,
     nullptr,
     5,
     16,
     {kStepDownOver, "mirror.copy_arc(): " + kSilentTakes},
     true},
    {"CreatedAgainThenDown_GapRepair",
     HostState::CreatedAgainThenDown,
     Asker::GapRepair,
     nullptr,
     0,
     0,
     {kStepDownOver, kGapUnanswered},
     false},
};

using TakesCopiesCase = std::tuple<TakesCopiesRow, const char* /*release*/>;

std::string takesCopiesName(const ::testing::TestParamInfo<TakesCopiesCase>& info) {
    const auto& [row, release] = info.param;
    if (row.release) return row.name;
    return std::string(row.name) +
           (QString(release).startsWith("9.") ? "_Release9_2" : "_Release10_2");
}

// The rows for both releases, and those of one release for it alone.
std::vector<TakesCopiesCase> takesCopiesCases() {
    std::vector<TakesCopiesCase> cases;
    for (const char* release : {"9.2.0.8.0", "10.2.0.4.0"})
        for (const TakesCopiesRow& row : kTakesCopiesRows)
            if (!row.release || QString(row.release) == release) cases.emplace_back(row, release);
    return cases;
}

class TakesCopiesTest : public MirrorRecoverTest,
                        public ::testing::WithParamInterface<TakesCopiesCase> {
  protected:
    TakesCopiesTest() : MirrorRecoverTest({"--version", std::get<1>(GetParam())}) {}

    // The database activated: before 10g its instance is left without the database mounted.
    void activate() const {
        engine::runAsSys(DB_FUNC::DoSelect, "alter database activate standby database;", "LOCAL",
                         "test_activate");
        ASSERT_EQ(pair.show("STBY", "controlfile_type"), "CURRENT");
    }
    // The database a primary's, open read write on its own control file.
    void openAsPrimary() const {
        ASSERT_NO_FATAL_FAILURE(activate());
        engine::runAsSys(DB_FUNC::DoSelect,
                         "shutdown abort;\nstartup pfile='" +
                             pair.hostPath(SimPair::kMirrorIp, g::Config.INIT_ORA) + "';",
                         "LOCAL", "test_open");
        ASSERT_EQ(pair.show("STBY", "open_mode"), "READ WRITE");
    }
    // What the step-down stores, in the configuration database's file.
    void stepDown() {
        steppedDownAt = clock.now().toString("yyyy-MM-dd HH:mm:ss");
        ASSERT_TRUE(modACC::storeSteppedDown(clock.now(), kPartner));
        ASSERT_FALSE(modACC::rowNotStored("STEPPED_DOWN"));
    }
    void setUpState(HostState state) {
        switch (state) {
            case HostState::StandbyMounted:
                break;
            case HostState::StandbyDown:
                ASSERT_TRUE(simctl({"fault", "STBY", "down"}));
                break;
            case HostState::DownAfterStepDown:
                ASSERT_NO_FATAL_FAILURE(activate());
                ASSERT_NO_FATAL_FAILURE(stepDown());
                ASSERT_TRUE(simctl({"fault", "STBY", "down"}));
                break;
            case HostState::OpenAfterStepDown:
                ASSERT_NO_FATAL_FAILURE(openAsPrimary());
                ASSERT_NO_FATAL_FAILURE(stepDown());
                break;
            case HostState::Activated:
                // As this host's activation stores it before it converts the database.
                ASSERT_TRUE(modACC::storeTakeover(modACC::kTakeoverActivated));
                ASSERT_NO_FATAL_FAILURE(activate());
                break;
            case HostState::CreatedAgainThenDown:
                ASSERT_NO_FATAL_FAILURE(stepDown());
                // As the standby creation asks once it has mounted the new standby.
                keptarchives::endStepDownWhenStandby("test");
                ASSERT_TRUE(simctl({"fault", "STBY", "down"}));
                break;
        }
    }

    static constexpr const char* kPartner = "192.0.2.1";
    QString steppedDownAt;
};

TEST_P(TakesCopiesTest, StandbyTakesCopiesUpOrDownAnOldPrimaryNone) {
    const TakesCopiesRow& row = std::get<0>(GetParam());
    ASSERT_NO_FATAL_FAILURE(setUpState(row.state));
    const bool steppedDown =
        row.state == HostState::DownAfterStepDown || row.state == HostState::OpenAfterStepDown;
    QStringList mails;
    OperatorAlarm::setMailSender([&](const QString& subject, const QString&) { mails << subject; });
    frm_MAIN_State& main = mainState();
    main.lbl_mirror_open_mode.setCaption("MOUNTED");
    main.lbl_mirror_last_arc.setCaption("9");
    main.chk_recover.setValue(1);
    for (int run = 0; run < keptarchives::kSilentRunsAlarmed; ++run) {
        if (run > 0) {
            ASSERT_TRUE(simctl({"switch", "PRIM", "1"}));
        }
        main.lbl_primary_last_arc.setCaption(QString::number(14 + run));
        if (row.asker == Asker::GapRepair)
            mirror::mirror_check_LogGap();
        else
            mirror::copy_arc();
    }

    QStringList expected;
    for (int sequence = row.firstCopied; sequence > 0 && sequence <= row.lastCopied; ++sequence) {
        expected << archiveName(sequence).section('/', -1);
        EXPECT_EQ(readBytes(onMirror(sequence)), readBytes(onPrimary(sequence))) << sequence;
    }
    expected.sort();
    EXPECT_EQ(mirrorArchives(), expected);
    EXPECT_EQ(modACC::steppedDown(), steppedDown ? steppedDownAt + ";192.0.2.1" : "");

    const QStringList log = functionLog();
    bool nothingCopied = false;
    bool noAnswer = false;
    for (QString line : row.said) {
        line.replace("%T", steppedDownAt);
        EXPECT_EQ(log.count(line), 1) << line.toStdString() << "\n" << log.join('\n').toStdString();
        nothingCopied = nothingCopied || line.contains("nothing is copied");
        noAnswer = noAnswer || line.contains("database gives no answer");
    }
    // No other state is said.
    EXPECT_EQ(log.filter("nothing is copied").size(), nothingCopied ? 1 : 0);
    EXPECT_EQ(log.filter("database gives no answer").size(), noAnswer ? 1 : 0);
    EXPECT_EQ(errorLog().filter("has given no answer").size(), row.alarm ? 1 : 0)
        << errorLog().join('\n').toStdString();
    EXPECT_EQ(mails, row.alarm ? QStringList{"MIRROR database not mounted !!!"} : QStringList());
    OperatorAlarm::setMailSender({});
}

INSTANTIATE_TEST_SUITE_P(MirrorRecoverTest, TakesCopiesTest,
                         ::testing::ValuesIn(takesCopiesCases()), takesCopiesName);

// A standby whose instance is down receives every new archive. The third transport run in a row
// that copies while it gives no answer raises one alarm (error log, LastError, mail); later runs
// and the gap repair's questions raise none. Started again by the operator's "back to standby",
// it applies what it received; the next run finds it answering and says once that the alarm is
// over, and LastError no longer holds it.
TEST_F(MirrorRecoverTest, SilentStandbyReceivesTheArchivesAndIsRaisedOnce) {
    QStringList mails;
    OperatorAlarm::setMailSender(
        [&](const QString& subject, const QString& body) { mails << subject + "|" + body; });
    ASSERT_TRUE(simctl({"fault", "STBY", "down"}));
    frm_MAIN_State& main = mainState();
    main.lbl_mirror_open_mode.setCaption("MOUNTED");
    main.lbl_mirror_last_arc.setCaption("9");
    main.chk_recover.setValue(1);
    int last = 14;
    // One mirroring cycle's copy: the primary archives one more log first.
    const auto copyRun = [&] {
        if (last > 14) {
            ASSERT_TRUE(simctl({"switch", "PRIM", "1"}));
        }
        main.lbl_primary_last_arc.setCaption(QString::number(last));
        mirror::copy_arc();
        ++last;
    };
    const QString alarm = "This host's database (" + g::Config.LOCAL_SID + " on " +
                          g::Config.LOCAL_IP + ") has given no answer since ";
    const QString notMounted =
        ", 3 copy runs in a row: the standby is not mounted. The primary's "
        "archives are copied into its archive folders, but none is applied";
    for (int run = 1; run < keptarchives::kSilentRunsAlarmed; ++run) {
        ASSERT_NO_FATAL_FAILURE(copyRun());
        mirror::mirror_check_LogGap();
    }
    EXPECT_TRUE(errorLog().filter("has given no answer").isEmpty());
    EXPECT_TRUE(mails.isEmpty());
    ASSERT_NO_FATAL_FAILURE(copyRun());
    ASSERT_NO_FATAL_FAILURE(copyRun());
    for (int sequence = 5; sequence < last; ++sequence)
        EXPECT_EQ(readBytes(onMirror(sequence)), readBytes(onPrimary(sequence))) << sequence;
    EXPECT_EQ(errorLog().filter(alarm).size(), 1) << errorLog().join('\n').toStdString();
    EXPECT_TRUE(g::LastError.startsWith(alarm)) << g::LastError.toStdString();
    EXPECT_TRUE(g::LastError.contains(notMounted)) << g::LastError.toStdString();
    EXPECT_TRUE(
        g::LastError.contains("\"startup nomount\", then \"alter database mount standby "
                              "database\""));
    ASSERT_EQ(mails.size(), 1);
    EXPECT_TRUE(mails[0].startsWith("MIRROR database not mounted !!!|" + alarm));

    EXPECT_EQ(mirror::mirror_back_to_standby(), "MOUNTED");
    EXPECT_EQ(pair.show("STBY", "last_applied"), QString::number(last - 1));
    ASSERT_NO_FATAL_FAILURE(copyRun());
    EXPECT_EQ(readBytes(onMirror(last - 1)), readBytes(onPrimary(last - 1)));
    ASSERT_NO_FATAL_FAILURE(copyRun());
    const QStringList log = functionLog();
    EXPECT_EQ(log.filter("mirror.copy_arc(): this host's database answers again (STANDBY), silent "
                         "since ")
                  .size(),
              1)
        << log.join('\n').toStdString();
    EXPECT_EQ(log.filter(": the alarm that its standby is not mounted is over").size(), 1);
    EXPECT_TRUE(g::LastError.isEmpty()) << g::LastError.toStdString();
    EXPECT_EQ(errorLog().filter(alarm).size(), 1);
    EXPECT_EQ(mails.size(), 1);
    OperatorAlarm::setMailSender({});
}

// What holds the copies is read from the configuration database's file, or held in memory when
// the step-down could not be written there. A file that cannot be read says nothing either way:
// while it cannot, a database that gives no answer takes no copies. Once a readable file without
// the row is back, it takes them again.
TEST_F(MirrorRecoverTest, SilentDatabaseTakesNoCopiesWhileTheStoredFactsCannotBeRead) {
    ASSERT_TRUE(simctl({"fault", "STBY", "down"}));
    frm_MAIN_State& main = mainState();
    main.lbl_mirror_open_mode.setCaption("MOUNTED");
    main.lbl_mirror_last_arc.setCaption("9");
    main.lbl_primary_last_arc.setCaption("14");
    const QString path = modACC::activeDatabasePath();
    const QByteArray good = readBytes(path);
    ASSERT_FALSE(good.isEmpty());
    const auto writeFile = [&path](const QByteArray& bytes) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(bytes), bytes.size());
    };
    ASSERT_NO_FATAL_FAILURE(writeFile(QByteArray("no database here\n").repeated(256)));

    // The step-down cannot be written: it is held, and holds the copies.
    EXPECT_FALSE(modACC::storeSteppedDown(clock.now(), "192.0.2.1"));
    mirror::copy_arc();
    EXPECT_TRUE(mirrorArchives().isEmpty());
    EXPECT_EQ(functionLog()
                  .filter("its database gives no answer, and this host's primary stepped "
                          "down at ")
                  .size(),
              1);

    // Without it (a restart meanwhile), nothing tells: nothing is copied either.
    modACC::forgetRowsNotStored();
    mirror::copy_arc();
    EXPECT_TRUE(mirrorArchives().isEmpty());
    EXPECT_EQ(functionLog()
                  .filter("its database gives no answer, and the configuration database "
                          "cannot be read")
                  .size(),
              1)
        << functionLog().join('\n').toStdString();

    ASSERT_NO_FATAL_FAILURE(writeFile(good));
    mirror::copy_arc();
    EXPECT_EQ(readBytes(onMirror(14)), readBytes(onPrimary(14)));
    EXPECT_EQ(mirrorArchives().size(), 10);
}

// A database that stays silent (the standby's instance stopped, or an old primary's that
// stepped down) for 30 runs of each step, 10 s apart on the fake clock: each reason a run finds
// is written when it begins and at most once a minute while it lasts, beside the lines each run
// writes in every state. A standby started again ends each state it began with one line.
enum class SilentHost { StandbyDown, OldPrimaryDown };

struct SilentStep {
    const char* name;
    std::function<void()> run;
    // The lines the step writes at every run, whatever the database answers (their beginning).
    QStringList everyRun;
};

const QStringList kStatusLines = {"mirror_last_arc : ", "mirror_open_mode : "};

const SilentStep kSilentSteps[] = {
    {"Recovery", [] { mirror::mirror_recover(); }, kStatusLines + QStringList{"mirror_recover"}},
    {"State", [] { mirror::mirror_last_arc("NO"); }, kStatusLines},
    {"GapCheck", [] { mirror::mirror_check_LogGap(); }, {}},
    {"CleanUp", [] { mirror::mirror_clean_arc(); }, {"mirror_clear_arc : "}},
    {"Cycle", [] { primary::primary_last_arc(); },
     kStatusLines +
         QStringList{"primary_last_arc : ", "Copy to mirror : ", "mirror_recover", "NoFile: "}},
};

void PrintTo(const SilentStep& step, std::ostream* os) { *os << step.name; }

using SilentCase = std::tuple<SilentStep, SilentHost>;

class SilentRunsTest : public MirrorRecoverTest, public ::testing::WithParamInterface<SilentCase> {
  protected:
    struct Line {
        qint64 second;  // since the first run
        QString reason;
        QString text;
    };

    // The lines of both logs that are not among the step's lines of every run, with the second
    // they were written at. A count line belongs to the reason of the line it counts.
    std::vector<Line> reasonLines(const QDateTime& start) const {
        std::vector<Line> lines;
        const auto add = [&](const QString& time, const QString& text) {
            const QStringList& ordinary = std::get<0>(GetParam()).everyRun;
            if (std::any_of(ordinary.begin(), ordinary.end(),
                            [&](const QString& line) { return text.startsWith(line); }))
                return;
            const QDateTime at(start.date(), QTime::fromString(time, "HH:mm:ss"));
            lines.push_back({start.secsTo(at), text.section(" (still so: ", 0, 0), text});
        };
        const QStringList function = TestProgramFolder::readLines(modLOG::functionLogPath());
        for (qsizetype i = 1; i < function.size(); i += 3)
            add(function[i - 1].right(8), function[i]);
        static const QRegularExpression errorLine("(\\d\\d:\\d\\d:\\d\\d) - (.*)$");
        for (const QString& line : errorLog()) {
            const QRegularExpressionMatch match = errorLine.match(line);
            if (match.hasMatch()) add(match.captured(1), match.captured(2));
        }
        return lines;
    }
};

TEST_P(SilentRunsTest, EachReasonIsWrittenAtMostOnceAMinute) {
    const auto& [step, host] = GetParam();
    frm_MAIN_State& main = mainState();
    main.chk_recover.setValue(1);
    g::Config.MIRROR_CLEAN_ARC_MINUTES = "0";
    if (host == SilentHost::OldPrimaryDown) {
        engine::runAsSys(DB_FUNC::DoSelect, "alter database activate standby database;", "LOCAL",
                         "test_activate");
        ASSERT_TRUE(modACC::storeSteppedDown(clock.now(), "192.0.2.1"));
    }
    ASSERT_TRUE(simctl({"fault", "STBY", "down"}));
    main.lbl_mirror_open_mode.setCaption("MOUNTED");
    main.lbl_mirror_last_arc.setCaption("9");
    const QDateTime start = clock.now();
    for (int run = 0; run < 30; ++run) {
        ASSERT_TRUE(simctl({"switch", "PRIM", "1"}));
        main.lbl_primary_last_arc.setCaption(QString::number(15 + run));
        step.run();
        clock.set(clock.now().addSecs(10));
    }

    std::map<std::pair<QString, qint64>, QStringList> byMinute;
    for (const Line& line : reasonLines(start))
        byMinute[{line.reason, line.second / 60}] << line.text;
    for (const auto& [key, texts] : byMinute)
        EXPECT_EQ(texts.size(), 1)
            << "minute " << key.second << ": " << texts.join('\n').toStdString();
    // Nothing the mirror held was written again, and the recovery's read is said at all.
    EXPECT_TRUE(functionLog().filter("LogGap detected").isEmpty());
    if (step.name == std::string("Recovery") || step.name == std::string("Cycle")) {
        EXPECT_EQ(errorLog().filter("No current record: no checkpoint time read").size(), 5)
            << errorLog().join('\n').toStdString();
    }
    if (host == SilentHost::OldPrimaryDown) return;

    // Started again: each state begun ends with one line, and none of them is said again.
    QFile::remove(modLOG::functionLogPath());
    QFile::remove(modLOG::errorLogPath());
    ASSERT_EQ(mirror::mirror_back_to_standby(), "MOUNTED");
    for (int run = 0; run < 2; ++run) {
        clock.set(clock.now().addSecs(10));
        step.run();
    }
    QStringList ended;
    for (const Line& line : reasonLines(clock.now().addSecs(-30))) {
        if (line.text.contains(" - over after ")) {
            ended << line.text;
            continue;
        }
        EXPECT_FALSE(line.text.contains("names no applied sequence") ||
                     line.text.contains("No current record"))
            << line.text.toStdString();
    }
    const qsizetype lines = ended.size();
    ended.removeDuplicates();
    EXPECT_EQ(ended.size(), lines) << ended.join('\n').toStdString();
    // The status read alone begins no state.
    EXPECT_EQ(ended.isEmpty(), step.name == std::string("State")) << ended.join('\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(MirrorRecoverTest, SilentRunsTest,
                         ::testing::Combine(::testing::ValuesIn(kSilentSteps),
                                            ::testing::Values(SilentHost::StandbyDown,
                                                              SilentHost::OldPrimaryDown)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) == SilentHost::StandbyDown
                                         ? "_StandbyDown"
                                         : "_OldPrimaryDown");
                         });
