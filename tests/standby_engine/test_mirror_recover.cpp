#include <gtest/gtest.h>

#include "standby_engine/EngineValues.h"
#include "standby_engine/KeptArchives.h"
#include "standby_engine/mirror.h"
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

TEST_F(MirrorRecoverTest, GapOfFiveIsRepairedFromWhereTheMirrorStands) {
    struct Case {
        const char* pla;
        // Whether a recovery ran before, which stops needing sequence 10 (nothing is copied).
        bool recovered;
        QString bounds;
        QList<int> copied;
    };
    const Case cases[] = {
        // Gap 4: nothing.
        {"13", false, {}, {}},
        // Gap 5 after a recovery that stopped needing sequence 10: from two below it. Only the
        // recovery's own output names it; V$RECOVERY_LOG answers the recovering session only.
        {"14", true, "B.SEQUENCE# > 8 AND B.SEQUENCE# <= 11", {9, 10, 11}},
        // Gap 5 and no recovery named the sequence it needs: from far below the last applied
        // one to two above it.
        {"14", false, "B.SEQUENCE# > -141 AND B.SEQUENCE# <= 11", {5, 6, 7, 8, 9, 10, 11}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.pla) + (c.recovered ? " / recovered" : ""));
        for (const QString& file : mirrorArchives())
            QFile::remove(pair.hostPath(SimPair::kMirrorIp, kArchiveFolder + file));
        // A recovery that does not run names nothing.
        mainState().chk_recover.setValue(c.recovered ? 1 : 0);
        mirror::mirror_recover();
        mainState().chk_recover.setValue(1);
        QFile::remove(modLOG::functionLogPath());
        mainState().txt_sql.setText("");
        mainState().lbl_mirror_last_arc.setCaption("9");
        mainState().lbl_primary_last_arc.setCaption(c.pla);
        mainState().lbl_mirror_open_mode.setCaption("MOUNTED");
        claims.clear();

        mirror::mirror_check_LogGap();

        QStringList expected;
        for (int sequence : c.copied) expected << QFileInfo(archiveName(sequence)).fileName();
        expected.sort();
        EXPECT_EQ(mirrorArchives(), expected);
        const QStringList log = functionLog();
        EXPECT_EQ(log.contains("!!! LogGap detected - Try to correct"), !c.copied.isEmpty());
        EXPECT_EQ(log.contains("Need archive log sequence: 10"), c.recovered && c.copied.size());
        if (!c.copied.isEmpty()) {
            EXPECT_TRUE(mainState().txt_sql.text().contains(c.bounds));
            EXPECT_TRUE(log.contains("Copy to mirror : 1_11_600000001.dbf"));
            for (int sequence : c.copied)
                EXPECT_EQ(TestProgramFolder::readFile(onMirror(sequence)),
                          TestProgramFolder::readFile(onPrimary(sequence)));
            // The repair ends with a recovery (and its status read) and a status read.
            EXPECT_EQ(claims, QStringList({"recover", "M_last_arc", "M_last_arc"}));
        }
    }
}

// The repair copies every archive it lists again: a mirror copy with the primary's size and time
// can still be damaged, and only a new copy replaces it.
TEST_F(MirrorRecoverTest, RepairCopiesAgainAnArchiveOfTheSameSizeAndTime) {
    // The mirror holds archive 9 damaged inside, with the primary's size and time, and a
    // half-written archive 10; the recovery stops needing 10.
    QByteArray damaged = readBytes(onPrimary(9));
    ASSERT_GT(damaged.size(), 2);
    damaged[damaged.size() / 2] = static_cast<char>(~damaged[damaged.size() / 2]);
    QFile nine(onMirror(9));
    ASSERT_TRUE(nine.open(QIODevice::WriteOnly));
    ASSERT_EQ(nine.write(damaged), damaged.size());
    ASSERT_TRUE(nine.flush());
    ASSERT_TRUE(nine.setFileTime(QFileInfo(onPrimary(9)).lastModified(),
                                 QFileDevice::FileModificationTime));
    nine.close();
    ASSERT_EQ(QFileInfo(onMirror(9)).size(), QFileInfo(onPrimary(9)).size());
    ASSERT_EQ(QFileInfo(onMirror(9)).lastModified(), QFileInfo(onPrimary(9)).lastModified());
    QFile ten(onMirror(10));
    ASSERT_TRUE(ten.open(QIODevice::WriteOnly));
    ten.write("half an archive");
    ten.close();
    mirror::mirror_recover();
    QFile::remove(modLOG::functionLogPath());
    mainState().lbl_mirror_last_arc.setCaption("9");
    mainState().lbl_primary_last_arc.setCaption("14");
    mainState().lbl_mirror_open_mode.setCaption("MOUNTED");

    mirror::mirror_check_LogGap();

    const QStringList log = functionLog();
    for (int sequence : {9, 10}) {
        SCOPED_TRACE(sequence);
        EXPECT_TRUE(log.contains(QString("Copy to mirror : 1_%1_600000001.dbf").arg(sequence)));
        EXPECT_EQ(readBytes(onMirror(sequence)), readBytes(onPrimary(sequence)));
    }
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
// ends it, and receives the archives also while it is down. Each state is said once in the
// function log; the stored step-down is read from the configuration database's file, as after a
// restart. No state raises the alarm of a silent standby here: the transport's later runs have
// nothing new to copy, and a host that receives nothing counts nothing.
enum class HostState {
    StandbyMounted,
    StandbyDown,
    DownAfterStepDown,
    OpenAfterStepDown,
    Activated,
    CreatedAgainThenDown
};

using TakesCopiesCase = std::tuple<HostState, bool /*gap repair*/, const char* /*release*/>;

std::string takesCopiesName(const ::testing::TestParamInfo<TakesCopiesCase>& info) {
    static const char* const states[] = {"StandbyMounted",    "StandbyDown",
                                         "DownAfterStepDown", "OpenAfterStepDown",
                                         "Activated",         "CreatedAgainThenDown"};
    const auto& [state, gapRepair, release] = info.param;
    return std::string(states[static_cast<int>(state)]) +
           (gapRepair ? "_GapRepair" : "_Transport") +
           (QString(release).startsWith("9.") ? "_Release9_2" : "_Release10_2");
}

class TakesCopiesTest : public MirrorRecoverTest,
                        public ::testing::WithParamInterface<TakesCopiesCase> {
  protected:
    TakesCopiesTest() : MirrorRecoverTest({"--version", std::get<2>(GetParam())}) {}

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
    const auto& [state, gapRepair, release] = GetParam();
    ASSERT_NO_FATAL_FAILURE(setUpState(state));
    const bool silent = state == HostState::StandbyDown || state == HostState::DownAfterStepDown ||
                        state == HostState::CreatedAgainThenDown;
    const bool takes = state == HostState::StandbyMounted || state == HostState::StandbyDown ||
                       state == HostState::CreatedAgainThenDown;
    const bool steppedDown =
        state == HostState::DownAfterStepDown || state == HostState::OpenAfterStepDown;
    frm_MAIN_State& main = mainState();
    main.lbl_mirror_open_mode.setCaption("MOUNTED");
    main.lbl_mirror_last_arc.setCaption("9");
    main.lbl_primary_last_arc.setCaption("14");
    main.chk_recover.setValue(1);
    for (int run = 0; run < keptarchives::kSilentRunsAlarmed; ++run) {
        if (gapRepair)
            mirror::mirror_check_LogGap();
        else
            mirror::copy_arc();
    }

    // The transport copies from the last applied archive's five before on (no file yet) to the
    // primary's last; the gap repair from far below to two above the last applied one.
    QStringList expected;
    if (takes)
        for (int sequence = 5; sequence <= (gapRepair ? 11 : 14); ++sequence) {
            expected << archiveName(sequence).section('/', -1);
            EXPECT_EQ(readBytes(onMirror(sequence)), readBytes(onPrimary(sequence))) << sequence;
        }
    expected.sort();
    EXPECT_EQ(mirrorArchives(), expected);
    EXPECT_EQ(modACC::steppedDown(), steppedDown ? steppedDownAt + ";192.0.2.1" : "");

    const QStringList log = functionLog();
    const QString none =
        "nothing is copied into this host's archive folders, which its own "
        "database may write to: ";
    const QString said =
        state == HostState::DownAfterStepDown
            ? none + "its database gives no answer, and this host's primary stepped down at " +
                  steppedDownAt +
                  " on the order of 192.0.2.1 and no standby has answered here since; it waits "
                  "for its standby to be created again from the running primary"
        : state == HostState::OpenAfterStepDown
            ? none + "it is no standby (control file type CURRENT, open mode READ WRITE)"
        : state == HostState::Activated && release9
            ? none +
                  "its database gives no answer, and this host activated it (TAKEOVER "
                  "ACTIVATED); copied again once a standby is created here"
        : state == HostState::Activated
            ? none + "it is no standby (control file type CURRENT, open mode MOUNTED)"
        : silent ? QString(
                       "this host's database gives no answer (its instance down or not "
                       "mounted): the archives are copied into its folders all the same, and "
                       "applied once it is mounted as a standby")
                 : QString();
    if (!said.isEmpty()) {
        EXPECT_EQ(log.filter(said).size(), 1) << log.join('\n').toStdString();
    }
    EXPECT_EQ(log.filter("nothing is copied").size(), takes ? 0 : 1);
    EXPECT_EQ(log.filter("database gives no answer").size(),
              silent || (state == HostState::Activated && release9) ? 1 : 0);
    EXPECT_EQ(log.filter("test: this host's database answers as a standby: the step-down of its "
                         "primary at " +
                         steppedDownAt + " on the order of 192.0.2.1 is over")
                  .size(),
              state == HostState::CreatedAgainThenDown ? 1 : 0);
    EXPECT_TRUE(errorLog().filter("has given no answer").isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    MirrorRecoverTest, TakesCopiesTest,
    ::testing::Combine(::testing::Values(HostState::StandbyMounted, HostState::StandbyDown,
                                         HostState::DownAfterStepDown, HostState::OpenAfterStepDown,
                                         HostState::Activated, HostState::CreatedAgainThenDown),
                       ::testing::Bool(), ::testing::Values("9.2.0.8.0", "10.2.0.4.0")),
    takesCopiesName);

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
