#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>
#include <tuple>

#include <QFile>
#include <QTemporaryDir>

#include "platform/PeerPath.h"
#include "shared_state/RoleState.h"
#include "standby_engine/DestructiveGuards.h"
#include "standby_engine/EngineValues.h"
#include "standby_engine/StandbyCheck.h"
#include "standby_engine/modBACKUP_RESTORE.h"
#include "startup_config/OperatorAlarm.h"
#include "statement_services/modZipArchive.h"
#include "tests/standby_engine/StandbySimTest.h"

// The activation and the structure change follow-up against the simulated pair. The primary
// archives sequences 10 to 12, which reach the mirror's archive folder.
namespace {

const QString kOradata = "/u01/oradata/ORCL/";

class ActivateTest : public StandbySimTest {
  protected:
    explicit ActivateTest(const QStringList& pairOptions = {}) : StandbySimTest(pairOptions) {}
    void SetUp() override {
        storeSettings();
        ASSERT_TRUE(simctl({"switch", "PRIM", "3"}));
        shipArchives();
        primary::primary_get_parameters();
        modBACKUP_RESTORE::copy_controlfiles();
        mirror::mirror_last_copied_log();
        ASSERT_FALSE(mirror::newest_archive_file.isEmpty());
        mainState().lbl_mirror_open_mode.setCaption("MOUNTED");
        mainState().txt_sql.setText("");
        claims.clear();
    }
    void TearDown() override {
        mirror::newest_archive_file.clear();
        primary::control_files.clear();
        primary::control_file_count = 0;
    }
    void expectActivated() const {
        frm_MAIN_State& main = mainState();
        EXPECT_EQ(pair.show("STBY", "open_mode"), "READ WRITE");
        EXPECT_EQ(pair.show("STBY", "controlfile_type"), "CURRENT");
        EXPECT_EQ(main.lbl_mirror_open_mode.caption(), "READ WRITE");
        EXPECT_EQ(main.cmd_MIRROR_ACTIVATE.backColor(), UiButton::kWhite);
        EXPECT_FALSE(main.cmd_MIRROR_ACTIVATE.enabled());
        EXPECT_FALSE(main.cmd_READ_ONLY.enabled());
        EXPECT_FALSE(main.T_SWITCH_LOG_TIMER.enabled());
        EXPECT_TRUE(main.lbl_PROCESS.caption().isEmpty());
    }

    // A saved control file is the standby's own.
    bool isStandbyControlFile(const QString& path) const {
        return TestProgramFolder::readFile(mirrorFile(path)).contains("type=STANDBY");
    }
    // The primary archives 13 and 14 after the copies of its control files were made, and the
    // mirror receives them: the final recovery takes the datafiles past those copies.
    void archivesAfterTheCopies() {
        ASSERT_TRUE(simctl({"switch", "PRIM", "2"}));
        shipArchives();
    }
    // The standby applies what it received, then its first control file becomes unreadable
    // (the instance writes no control file after that): its own control files cannot be mounted.
    void damageStandbyControlFile() const {
        mirror::mirror_recover();
        ASSERT_EQ(pair.show("STBY", "last_applied"), pair.show("PRIM", "last_archived"));
        QFile file(mirrorFile(kControl1));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("damaged");
    }
    QString readMirror(const QString& path) const {
        return TestProgramFolder::readFile(mirrorFile(path));
    }
    void expectNotActivated() const {
        frm_MAIN_State& main = mainState();
        EXPECT_NE(pair.show("STBY", "open_mode"), "READ WRITE");
        EXPECT_EQ(main.lbl_PROCESS.caption(), "activate");
        EXPECT_EQ(main.cmd_MIRROR_ACTIVATE.backColor(), UiButton::kGreen);
        EXPECT_FALSE(main.cmd_MIRROR_ACTIVATE.enabled());
        EXPECT_FALSE(g::LastError.isEmpty());
    }

    // After the final recovery's stop at `stop`: the instance started without its database,
    // mounted as a standby, activated, and started again as the primary.
    static void expectActivatedOnOwnControlFilesAfter(const QStringList& sent, qsizetype stop) {
        ASSERT_GE(stop, 0);
        const qsizetype nomount = indexOf(sent, "startup nomount pfile=", stop);
        const qsizetype mount = indexOf(sent, "alter database mount standby database;", stop);
        const qsizetype activation =
            indexOf(sent, "alter database activate standby database;", stop);
        EXPECT_GT(nomount, stop);
        EXPECT_GT(mount, nomount);
        EXPECT_GT(activation, mount);
        EXPECT_GT(indexOf(sent, "startup pfile=", activation),
                  indexOf(sent, "shutdown immediate;", activation));
    }
    // The primary's host hangs on its files: each copy from it runs until it is ended at its
    // bound, while the clock goes on.
    void primaryFilesHang() {
        const QString copier = platform::subFolder("FILES") + "Porterax";
        processes.passThrough.erase(copier);
        processes.outcomes[copier] = {FakeProcesses::Runs::UntilTold};
        processes.waitingTakesTime = true;
    }
    // How many copies were started from the `from`th start on.
    qsizetype copiesSince(std::size_t from) const {
        qsizetype copies = 0;
        for (std::size_t i = from; i < processes.started.size(); ++i)
            if (processes.started[i].program.endsWith("/Porterax")) ++copies;
        return copies;
    }
    // The standby's instance is down and its first control file unreadable: the archives it
    // received are not applied, and it cannot be mounted on its own control files.
    void standbyDownWithADamagedControlFile() const {
        ASSERT_TRUE(simctl({"fault", "STBY", "down"}));
        QFile file(mirrorFile(kControl1));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("damaged");
    }

    // Brings this host's instance into `state`: "down", "nomount" (started without its
    // database), "mounted" or "read only", whatever its control file is.
    void bringTo(const QString& state) {
        mainState().txt_sql.setText("");
        if (state == "down") {
            ASSERT_TRUE(simctl({"fault", "STBY", "down"}));
            return;
        }
        QString script =
            "shutdown abort;\nstartup nomount pfile=" +
            guards::sqlLiteral(platform::peer_path(g::Config.LOCAL_IP, g::Config.INIT_ORA)) + ";";
        // The standby option mounts a standby control file on every release; a current one is
        // mounted by the plain mount that follows its refusal.
        if (state != "nomount")
            script += "\nalter database mount standby database;\nalter database mount;";
        if (state == "read only") script += "\nalter database open read only;";
        engine::runAsSys(DB_FUNC::DoSelect, script, "LOCAL", "test_state");
        const QString status = pair.show("STBY", "status");
        ASSERT_EQ(status, state == "nomount"   ? "STARTED"
                          : state == "mounted" ? "MOUNTED"
                                               : "OPEN")
            << state.toStdString();
        mainState().txt_sql.setText("");
    }
    // Whether the alert log shows each of the archives applied before the activation began.
    void expectAppliedBeforeTheActivation(const QList<int>& sequences) const {
        const QString alert = readMirror("/u01/admin/ORCL/bdump/alert_ORCL.log");
        const qsizetype activation = alert.indexOf("ALTER DATABASE ACTIVATE");
        ASSERT_GE(activation, 0);
        for (int sequence : sequences) {
            const qsizetype applied = alert.indexOf("Media Recovery Log " + archiveName(sequence));
            EXPECT_GE(applied, 0) << sequence;
            EXPECT_LT(applied, activation) << sequence;
        }
    }

    // The folder beside the archive folder that keeps what the activation could not apply, and
    // the files in it.
    QString keptFolder() const { return mirrorFile("/u01/arch/ORCL_not_applied"); }
    QStringList keptArchives() const {
        return QDir(keptFolder()).entryList(QDir::Files, QDir::Name);
    }

    const QString kControl1 = kOradata + "control01.ctl";
    const QString kControl2 = kOradata + "control02.ctl";
    static constexpr const char* kRecoveryOnCopies =
        "alter database recover automatic database using backup controlfile until cancel;";
};

// A release the simulator models and a state the standby's instance is in when it is activated.
struct StateCase {
    const char* version;
    const char* state;
};

void PrintTo(const StateCase& c, std::ostream* os) { *os << c.version << " " << c.state; }

class ActivateFromStateTest : public ActivateTest, public ::testing::WithParamInterface<StateCase> {
  protected:
    ActivateFromStateTest() : ActivateTest({"--version", GetParam().version}) {}
};

std::string stateCaseName(const ::testing::TestParamInfo<StateCase>& info) {
    QString name = QString(info.param.version).section('.', 0, 1) + "_" + info.param.state;
    return name.replace('.', '_').replace(' ', '_').toStdString();
}

// Before 10g a standby control file is mounted only with the standby option.
class Release9ActivateTest : public ActivateTest {
  protected:
    Release9ActivateTest() : ActivateTest({"--version", "9.2.0.8.0"}) {}
};

using StructureChangeTest = ActivateTest;

}  // namespace

// The copies of the primary's control files are older than the datafiles once the standby has
// applied archives made after them: the standby is activated on its own control files, nothing
// is swapped, and every archive it received is applied first.
TEST_F(ActivateTest, ActivatesOnItsOwnControlFilesAfterArchivesPastTheCopies) {
    archivesAfterTheCopies();
    mirror::mirror_activate("NO");

    expectActivated();
    EXPECT_TRUE(prompt.asked.isEmpty());
    const QString alert = readMirror("/u01/admin/ORCL/bdump/alert_ORCL.log");
    for (int sequence : {12, 13, 14})
        EXPECT_TRUE(alert.contains("Media Recovery Log " + archiveName(sequence))) << sequence;
    const QStringList sent = statements();
    const qsizetype stop = indexOf(sent, "shutdown abort;");
    const qsizetype recovery = indexOf(
        sent, "alter database recover automatic standby database until cancel parallel 20;");
    ASSERT_GE(recovery, 0);
    EXPECT_LT(recovery, stop);
    expectActivatedOnOwnControlFilesAfter(sent, stop);
    EXPECT_EQ(indexOf(sent, "alter database open resetlogs;"), -1);
    // Nothing was swapped: no saved standby control files; the copies went with the clean-up.
    for (const QString& ctl : {kControl1, kControl2}) {
        EXPECT_FALSE(QFile::exists(mirrorFile(ctl + "_old_stb"))) << ctl.toStdString();
        EXPECT_FALSE(QFile::exists(mirrorFile(ctl + "_cpy"))) << ctl.toStdString();
    }
    EXPECT_TRUE(mirrorArchives().isEmpty());
    // The database read READ WRITE at the first look after its start: no time was waited.
    EXPECT_TRUE(clock.sleeps.empty());
    EXPECT_TRUE(
        functionLog().contains("mirror_activate : activating on the standby control files"));
    EXPECT_TRUE(functionLog().contains("mirror_activate : READ WRITE"));
    EXPECT_EQ(claims.count("activate"), 1);
}

// Standby control files that cannot be mounted: the copies of the primary's control files, as
// new as the datafiles, are put in their place, and the database opens on them.
TEST_F(ActivateTest, CopiesServeWhenTheStandbyControlFilesCannot) {
    damageStandbyControlFile();
    mirror::mirror_activate("NO");

    expectActivated();
    EXPECT_TRUE(functionLog().contains(
        "mirror_activate : activating on the copies of the primary's control files"));
    const QStringList sent = statements();
    const qsizetype copies = indexOf(sent, kRecoveryOnCopies);
    ASSERT_GT(copies, indexOf(sent, "alter database activate standby database;"));
    EXPECT_GT(indexOf(sent, "alter database open resetlogs;", copies), copies);
    EXPECT_EQ(readMirror(kControl1 + "_old_stb"), "damaged");
    EXPECT_TRUE(isStandbyControlFile(kControl2 + "_old_stb"));
    for (const QString& ctl : {kControl1, kControl2})
        EXPECT_FALSE(QFile::exists(mirrorFile(ctl + "_cpy"))) << ctl.toStdString();
}

// Neither way opens the database (its own control files damaged, a datafile missing): the
// standby's control files are back in place as they were, the copies and archives untouched.
TEST_F(ActivateTest, FailedCopiesPutTheStandbyControlFilesBack) {
    archivesAfterTheCopies();
    damageStandbyControlFile();
    ASSERT_TRUE(simctl({"fault", "STBY", "missing-datafile", kOradata + "users01.dbf"}));
    const QString own2 = readMirror(kControl2);
    const QStringList archives = mirrorArchives();
    mirror::mirror_activate("NO");

    expectNotActivated();
    EXPECT_EQ(readMirror(kControl1), "damaged");
    EXPECT_EQ(readMirror(kControl2), own2);
    EXPECT_TRUE(isStandbyControlFile(kControl2));
    for (const QString& ctl : {kControl1, kControl2})
        EXPECT_TRUE(QFile::exists(mirrorFile(ctl + "_cpy"))) << ctl.toStdString();
    EXPECT_EQ(mirrorArchives(), archives);
    // Oracle refused the open on the copies for the missing datafile.
    static const QRegularExpression refusedOpen(
        "alter database open resetlogs\\n[^\\n]*\\*\\n[^\\n]*ERROR at line 1:\\n[^\\n]*ORA-01157");
    EXPECT_TRUE(refusedOpen.match(mainState().txt_sql.text()).hasMatch())
        << mainState().txt_sql.text().toStdString();
    EXPECT_TRUE(
        functionLog().contains("mirror_activate : the standby control files are back in place"));
    // Each start was followed by the open-mode wait up to its bound of 15 s, looking every second.
    EXPECT_EQ(clock.sleeps, std::vector<int>(2 * 15, 1000));
}

// The activation on its own control files converted them, but the database did not open (a
// datafile is missing): it is no standby any more, and the copies are not put in.
TEST_F(ActivateTest, ConvertedControlFilesAreNotReplacedByTheCopies) {
    ASSERT_TRUE(simctl({"fault", "STBY", "missing-datafile", kOradata + "users01.dbf"}));
    mirror::mirror_activate("NO");

    expectNotActivated();
    EXPECT_EQ(pair.show("STBY", "controlfile_type"), "CURRENT");
    EXPECT_TRUE(functionLog().contains(
        "mirror_activate : the control files in place are of type CURRENT, the copies are not "
        "tried"));
    for (const QString& ctl : {kControl1, kControl2}) {
        EXPECT_FALSE(QFile::exists(mirrorFile(ctl + "_old_stb"))) << ctl.toStdString();
        EXPECT_TRUE(QFile::exists(mirrorFile(ctl + "_cpy"))) << ctl.toStdString();
    }
}

// The open database archives its new incarnation into the same folder while the activation
// waits (the partner may force log switches then): only the archives that were there before
// are removed afterwards.
TEST_F(ActivateTest, ArchivesOfTheNewIncarnationSurviveTheCleanUp) {
    const qsizetype before = mirrorArchives().size();
    ASSERT_GT(before, 0);
    const QString fresh = mirrorFile(QString(kArchiveFolder) + "1_1_600000099.dbf");
    // The database archives as soon as it is open.
    UiLabel& openMode = mainState().lbl_mirror_open_mode;
    const QMetaObject::Connection archiving = QObject::connect(&openMode, &UiLabel::changed, [&] {
        if (openMode.caption() != "READ WRITE" || QFile::exists(fresh)) return;
        QFile file(fresh);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("new incarnation");
    });
    mirror::mirror_activate("NO");
    QObject::disconnect(archiving);
    expectActivated();
    EXPECT_EQ(mirrorArchives(), QStringList({"1_1_600000099.dbf"}));
    EXPECT_TRUE(QFile::exists(fresh));
    // What went is logged: how many, and from which folder.
    EXPECT_TRUE(functionLog().contains(QString("mirror_activate : %1 archives from before the "
                                               "activation deleted in /u01/arch/ORCL")
                                           .arg(before)))
        << functionLog().join('\n').toStdString();
}

TEST_F(ActivateTest, EarlyExits) {
    frm_MAIN_State& main = mainState();
    // Already active: no question, no statement.
    main.lbl_mirror_open_mode.setCaption("READ WRITE");
    mirror::mirror_activate("YES");
    EXPECT_TRUE(prompt.asked.isEmpty());
    main.lbl_mirror_open_mode.setCaption("MOUNTED");
    // Declined: the marker is emptied whoever held it and the button is white; nothing else
    // happens, and the job that held the marker is not told that an activation took over.
    const guards::ActivationWatch watch;
    main.lbl_PROCESS.setCaption("recover");
    main.cmd_MIRROR_ACTIVATE.setBackColor(UiButton::kGreen);
    mirror::mirror_activate("YES");
    EXPECT_EQ(prompt.asked, QStringList({"Activate mirror?"}));
    EXPECT_EQ(prompt.titles, QStringList({"Duplanexis ORCL"}));
    EXPECT_TRUE(main.lbl_PROCESS.caption().isEmpty());
    EXPECT_EQ(main.cmd_MIRROR_ACTIVATE.backColor(), UiButton::kWhite);
    EXPECT_FALSE(watch.interrupted("test"));
    EXPECT_TRUE(statements().isEmpty());
    // Without a question another job's claim stops it.
    main.lbl_PROCESS.setCaption("recover");
    mirror::mirror_activate("NO");
    EXPECT_EQ(main.lbl_PROCESS.caption(), "recover");
    g::Config.ROLE = "PRIMARY";
    main.lbl_PROCESS.setCaption("");
    mirror::mirror_activate("NO");
    EXPECT_TRUE(statements().isEmpty());
    EXPECT_EQ(pair.show("STBY", "status"), "MOUNTED");
}

// A database that is no standby (here one activated before: open read write on a current control
// file, as an old primary that stepped down and was never rebuilt) is refused before anything
// changes, whatever the label says; stopped, it is mounted to say so (the standby mount refused,
// then plainly), and refused as well.
TEST_F(ActivateTest, DatabaseThatIsNoStandbyIsRefusedBeforeAnythingChanges) {
    ASSERT_EQ(mirror::mirror_activate("NO"), mirror::Activation::Activated);
    // The host was the primary since (a start as PRIMARY clears the takeover's row): the
    // database is an old primary's now, never rebuilt.
    ASSERT_TRUE(modACC::storeTakeover(QString()));
    frm_MAIN_State& main = mainState();
    const struct {
        const char* fault;
        const char* statusAfter;
        const char* openModeSaid;
    } cases[] = {{nullptr, "OPEN", "READ WRITE"}, {"down", "MOUNTED", "MOUNTED"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault ? c.fault : "open");
        if (c.fault) {
            ASSERT_TRUE(simctl({"fault", "STBY", c.fault}));
        }
        main.lbl_mirror_open_mode.setCaption("MOUNTED");
        main.cmd_MIRROR_ACTIVATE.setBackColor(UiButton::kWhite);
        main.txt_sql.setText("");
        g::LastError.clear();
        RoleState::setNextStep(QString());

        EXPECT_EQ(mirror::mirror_activate("NO"), mirror::Activation::NotStandby);
        EXPECT_EQ(pair.show("STBY", "status"), c.statusAfter);
        EXPECT_EQ(pair.show("STBY", "controlfile_type"), "CURRENT");
        const QStringList sent = statements();
        EXPECT_EQ(indexOf(sent, "activate standby database"), -1);
        EXPECT_EQ(indexOf(sent, "recover"), -1);
        if (!c.fault) {
            EXPECT_EQ(indexOf(sent, "shutdown"), -1);
        }
        EXPECT_TRUE(g::LastError.contains("this host's database is not a standby (open mode " +
                                          QString(c.openModeSaid) + ", control file type CURRENT)"))
            << g::LastError.toStdString();
        EXPECT_EQ(RoleState::nextStep(), standbycheck::rebuildStep());
        EXPECT_TRUE(main.lbl_PROCESS.caption().isEmpty());
        EXPECT_EQ(main.cmd_MIRROR_ACTIVATE.backColor(), UiButton::kWhite);
    }
    EXPECT_EQ(errorLog().filter("mirror.mirror_activate() -  - 440:!!! NO FAILOVER").size(), 2);
}

// A program start that found another job running read neither the control-file list nor made
// the copies: the fall-back does both before it puts the copies in place.
TEST_F(ActivateTest, ListAndCopiesTheStartSkippedAreMadeForTheFallBack) {
    damageStandbyControlFile();
    ASSERT_TRUE(QFile::remove(mirrorFile(kControl1 + "_cpy")));
    primary::control_files.clear();
    primary::control_file_count = 0;
    mirror::mirror_activate("NO");
    expectActivated();
    const QStringList log = functionLog();
    const qsizetype copying =
        log.indexOf("mirror_activate : no copy of " + kControl1 + ", copying the control files");
    EXPECT_GT(copying, log.indexOf("mirror_activate : activating on the standby control files"));
    EXPECT_GT(
        log.indexOf("mirror_activate : activating on the copies of the primary's control files"),
        copying);
}

// The primary's host hangs on its files, and a copy of one of its control files is missing:
// the activation on the standby's own control files neither makes that copy nor waits on the
// primary's files at all.
TEST_F(ActivateTest, ThePrimarysFilesAreNotTouchedBeforeTheOwnControlFilesAreTried) {
    ASSERT_TRUE(QFile::remove(mirrorFile(kControl1 + "_cpy")));
    archivesAfterTheCopies();
    primaryFilesHang();
    const std::size_t before = processes.started.size();
    mirror::mirror_activate("NO");
    expectActivated();
    EXPECT_EQ(copiesSince(before), 0);
    EXPECT_TRUE(clock.sleeps.empty());
    EXPECT_TRUE(errorLog().filter("Still running").isEmpty())
        << errorLog().join('\n').toStdString();
}

// The standby's own control files cannot serve and a copy is missing. From a primary whose
// files hang each copy is ended at the activation's short bound, from a primary host that is
// gone none is started; either way the copies are not tried and nothing is replaced.
struct MissingCopyCase {
    const char* name;
    bool hostGone;
    qsizetype copies;
    const char* logged;
};

class MissingCopyTest : public ActivateTest,
                        public ::testing::WithParamInterface<MissingCopyCase> {};

TEST_P(MissingCopyTest, ComesOnlyBrieflyFromAPrimaryThatAnswers) {
    const MissingCopyCase& c = GetParam();
    damageStandbyControlFile();
    ASSERT_TRUE(QFile::remove(mirrorFile(kControl1 + "_cpy")));
    primaryFilesHang();
    const QString primaryHost = primaryFile(QString());
    if (c.hostGone) {
        ASSERT_TRUE(QDir().rename(primaryHost, primaryHost + ".gone"));
    }
    const std::size_t before = processes.started.size();
    mirror::mirror_activate("NO");
    if (c.hostGone) {
        ASSERT_TRUE(QDir().rename(primaryHost + ".gone", primaryHost));
    }

    expectNotActivated();
    EXPECT_EQ(copiesSince(before), c.copies);
    const QStringList errors = errorLog();
    EXPECT_EQ(errors.filter("Still running after 60 s, ended").size(), c.copies)
        << errors.join('\n').toStdString();
    EXPECT_EQ(errors.filter("Still running").size(), c.copies);
    EXPECT_TRUE(functionLog().contains("mirror_activate : no copy of " + kControl1 + c.logged))
        << functionLog().join('\n').toStdString();
    EXPECT_EQ(readMirror(kControl1), "damaged");
    EXPECT_TRUE(isStandbyControlFile(kControl2));
    EXPECT_FALSE(QFile::exists(mirrorFile(kControl1 + "_old_stb")));
}

INSTANTIATE_TEST_SUITE_P(
    ActivateTest, MissingCopyTest,
    ::testing::Values(
        MissingCopyCase{"FilesHang", false, 2, " could be made, the copies are not tried"},
        MissingCopyCase{
            "HostGone", true, 0,
            ", and the primary's control files do not answer: the copies are not tried"}),
    [](const ::testing::TestParamInfo<MissingCopyCase>& info) { return info.param.name; });

// The standby's instance was down, so the archives it received are still to be applied when its
// own control files fail: the recovery on the copies applies them (it names AUTOMATIC; a
// recovery statement without it would only name the first log it needs) before the open.
TEST_F(ActivateTest, RecoveryOnTheCopiesAppliesTheReceivedArchives) {
    standbyDownWithADamagedControlFile();
    mirror::mirror_activate("NO");
    expectActivated();
    const QString alert = readMirror("/u01/admin/ORCL/bdump/alert_ORCL.log");
    for (int sequence : {10, 11, 12})
        EXPECT_TRUE(alert.contains("Media Recovery Log " + archiveName(sequence))) << sequence;
    EXPECT_GE(indexOf(statements(), kRecoveryOnCopies), 0);
}

// Neither the list of the primary's control files nor the primary to read it from (a program
// started while the primary was gone): the standby is activated on its own control files.
TEST_F(ActivateTest, UnknownControlFilesStillActivateOnTheStandbysOwn) {
    primary::control_files.clear();
    primary::control_file_count = 0;
    ASSERT_TRUE(simctl({"fault", "PRIM", "cut-off"}));
    archivesAfterTheCopies();
    mirror::mirror_activate("NO");
    expectActivated();
    for (const QString& ctl : {kControl1, kControl2})
        EXPECT_FALSE(QFile::exists(mirrorFile(ctl + "_old_stb"))) << ctl.toStdString();
}

// A 9i standby is mounted on its own control files with the standby option (a plain STARTUP
// MOUNT gets ORA-01666 there) and activated on them, though archives past the copies were applied.
TEST_F(Release9ActivateTest, ActivatesOnItsOwnControlFilesMountedAsAStandby) {
    archivesAfterTheCopies();
    mirror::mirror_activate("NO");
    expectActivated();
    const QStringList sent = statements();
    expectActivatedOnOwnControlFilesAfter(sent, indexOf(sent, "shutdown abort;"));
    EXPECT_FALSE(mainState().txt_sql.text().contains("ORA-01666"));
    for (const QString& ctl : {kControl1, kControl2})
        EXPECT_FALSE(QFile::exists(mirrorFile(ctl + "_old_stb"))) << ctl.toStdString();
}

// Three archives received and not applied yet (the standby's recovery ran last before them):
// whatever state the instance is in at the activation, on every release, each of them is applied
// before the conversion. Before 10g the instance is mounted with the standby option (a plain
// mount of its standby control file gets ORA-01666); a standby open read only is started again
// mounted, as it cannot be recovered while open (ORA-01126).
TEST_P(ActivateFromStateTest, EveryReceivedArchiveIsAppliedFirst) {
    ASSERT_NO_FATAL_FAILURE(bringTo(GetParam().state));
    EXPECT_EQ(mirror::mirror_activate("NO"), mirror::Activation::Activated);
    expectActivated();
    expectAppliedBeforeTheActivation({10, 11, 12});
    EXPECT_TRUE(mirror::archivesNotApplied().isEmpty()) << g::LastError.toStdString();
    EXPECT_FALSE(mainState().txt_sql.text().contains("ORA-01666"));
    EXPECT_TRUE(errorLog().filter("NOT applied").isEmpty());
}

// The database was converted by this host's own activation and then stopped before it served
// (the program or the host went down in the middle): a retry opens it rather than refusing it
// as a database that is no standby, and neither recovers nor converts it again. An archive of
// the earlier incarnation that the interrupted clean-up left (its recovery cannot be told any
// more) is kept apart by its header, beside the new incarnation's archives, which stay.
TEST_P(ActivateFromStateTest, RetryOfItsOwnActivationOpensIt) {
    ASSERT_EQ(mirror::mirror_activate("NO"), mirror::Activation::Activated);
    EXPECT_EQ(modACC::takeoverStage(), modACC::kTakeoverActivated);
    ASSERT_TRUE(simctl({"switch", "STBY", "1"}));
    const QStringList newIncarnation = mirrorArchives();
    ASSERT_EQ(newIncarnation.size(), 1);
    ASSERT_TRUE(QFile::copy(onPrimary(12), onMirror(12)));
    ASSERT_NO_FATAL_FAILURE(bringTo(GetParam().state));
    ASSERT_EQ(pair.show("STBY", "controlfile_type"), "CURRENT");
    mainState().lbl_mirror_open_mode.setCaption("MOUNTED");
    mainState().cmd_MIRROR_ACTIVATE.setBackColor(UiButton::kWhite);
    g::LastError.clear();

    EXPECT_EQ(mirror::mirror_activate("NO"), mirror::Activation::Activated);
    expectActivated();
    const QStringList sent = statements();
    EXPECT_EQ(indexOf(sent, "recover"), -1);
    EXPECT_EQ(indexOf(sent, "activate standby database"), -1);
    EXPECT_FALSE(g::LastError.contains("not a standby")) << g::LastError.toStdString();
    EXPECT_EQ(mirrorArchives(), newIncarnation);
    EXPECT_EQ(keptArchives(), QStringList({archiveName(12).section('/', -1)}));
    EXPECT_TRUE(functionLog().contains(
        "mirror_activate : this host's database is no standby any more (open mode " +
        QString(GetParam().state == QString("read only") ? "READ ONLY" : "MOUNTED") +
        ", control file type CURRENT), activated by this host: its activation is finished"))
        << functionLog().join('\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    ActivateTest, ActivateFromStateTest,
    ::testing::Values(StateCase{"9.2.0.8.0", "down"}, StateCase{"9.2.0.8.0", "nomount"},
                      StateCase{"9.2.0.8.0", "mounted"}, StateCase{"9.2.0.8.0", "read only"},
                      StateCase{"10.2.0.4.0", "down"}, StateCase{"10.2.0.4.0", "nomount"},
                      StateCase{"10.2.0.4.0", "mounted"}, StateCase{"10.2.0.4.0", "read only"},
                      StateCase{"11.2.0.4.0", "down"}, StateCase{"11.2.0.4.0", "nomount"},
                      StateCase{"11.2.0.4.0", "mounted"}, StateCase{"11.2.0.4.0", "read only"}),
    stateCaseName);

// The archive before the last one received is missing: the recovery stops there, so the last
// one cannot be applied. The activation goes on (the failover must not stop), names that
// archive in the error log, LastError and the mail, and keeps it, with a file whose header gives
// no sequence, in the folder beside the archive folder (the database archives its new incarnation
// into the archive folder, before 10g under the same names), each as it was (owner, group, mode,
// content), while the clean-up deletes the archives it applied.
TEST_F(ActivateTest, ArchivesTheRecoveryCouldNotApplyAreNamedAndKept) {
    QStringList mails;
    OperatorAlarm::setMailSender(
        [&](const QString& subject, const QString& body) { mails << subject + "|" + body; });
    ASSERT_TRUE(QFile::remove(onMirror(11)));
    const QString name = archiveName(12).section('/', -1);
    // A file cut short, whose header gives no sequence.
    const QString cut = name + ".cut";
    ASSERT_TRUE(QFile(onMirror(12) + ".cut").open(QIODevice::WriteOnly));
    const QString twelve = readMirror(archiveName(12));
    const Ownership owner = ownershipOf(onMirror(12));
    EXPECT_EQ(mirror::mirror_activate("NO"), mirror::Activation::Activated);
    OperatorAlarm::setMailSender({});

    expectActivated();
    expectAppliedBeforeTheActivation({10});
    EXPECT_EQ(mirror::archivesNotApplied(), QStringList({name}));
    EXPECT_TRUE(mirrorArchives().isEmpty()) << mirrorArchives().join(' ').toStdString();
    EXPECT_EQ(keptArchives(), QStringList({name, cut}));
    EXPECT_EQ(TestProgramFolder::readFile(keptFolder() + "/" + name), twelve);
    const Ownership kept = ownershipOf(keptFolder() + "/" + name);
    EXPECT_EQ(std::tie(kept.uid, kept.gid, kept.mode), std::tie(owner.uid, owner.gid, owner.mode));
    const Ownership folder = ownershipOf(mirrorFile(kArchiveFolder));
    const Ownership keptFolderOwner = ownershipOf(keptFolder());
    EXPECT_EQ(std::tie(keptFolderOwner.uid, keptFolderOwner.gid, keptFolderOwner.mode),
              std::tie(folder.uid, folder.gid, folder.mode));
    const QString text =
        "!!! mirror_activate : 1 received archive(s) NOT applied before the activation (the "
        "recovery stopped at sequence 11, which it could not apply): " +
        name +
        ". The database opens without their writes; the archives are kept in "
        "/u01/arch/ORCL_not_applied !!!";
    EXPECT_EQ(g::LastError, text);
    EXPECT_EQ(errorLog().filter("mirror.mirror_activate() -  - 440:" + text).size(), 1);
    EXPECT_EQ(mails, QStringList({"Archives not applied before the activation !!!|" + text}));
    EXPECT_TRUE(functionLog().contains(
        "mirror_activate : 2 files kept in /u01/arch/ORCL_not_applied (1 archives not applied, 1 "
        "without a readable sequence)"))
        << functionLog().join('\n').toStdString();
}

// What the activation cannot show applied, in each state the received archives can be in, on
// the releases whose archive names do and do not tell the incarnations apart: it is named, and
// kept in the folder beside the archive folder (or, when it cannot be moved there, left where it
// is and said so), while the applied archives are deleted.
enum class Received {
    Gap,                   // 11 missing: the recovery stops there, 12 is not applied
    OnlyItsZip,            // 12 reached the mirror only as its zip copy (unpacking and copy failed)
    ManagedRecovery,       // managed recovery runs: the final recovery is refused and names nothing
    KeptFolderTaken,       // as Gap, and a file stands where the kept folder would go
    GapAcrossFilesystems,  // as Gap, the archive folder on another filesystem than its parent
                           // (a mount point): the kept archives are copied across
};

struct KeptCase {
    const char* name;
    const char* version;
    Received received;
    std::vector<int> notApplied;  // their archives (12 as its zip for OnlyItsZip)
    const char* why;
};

void PrintTo(const KeptCase& c, std::ostream* os) { *os << c.name; }

class KeptArchivesTest : public ActivateTest, public ::testing::WithParamInterface<KeptCase> {
  protected:
    // The instances run as their own user (with root): the kept files must stay theirs.
    KeptArchivesTest()
        : ActivateTest(QStringList{"--version", GetParam().version} + ownedPairOptions()) {}
    void SetUp() override {
        ActivateTest::SetUp();
        // As the transport leaves them: the primary's owner, group and mode.
        for (const QString& name : mirrorArchives()) {
            const Ownership owner = ownershipOf(primaryFile(kArchiveFolder + name));
            ASSERT_EQ(::chown(QFile::encodeName(mirrorFile(kArchiveFolder + name)).constData(),
                              owner.uid, owner.gid),
                      0);
        }
    }
};

TEST_P(KeptArchivesTest, WhatIsNotShownAppliedIsNamedAndKeptApart) {
    const KeptCase& c = GetParam();
    auto fileName = [&](int sequence) {
        return archiveName(sequence).section('/', -1) +
               (c.received == Received::OnlyItsZip ? ".zip" : "");
    };
    // The archive folder moved onto /dev/shm, a memory filesystem, its old path a link to it.
    QTemporaryDir otherFilesystem("/dev/shm/duplanexis-kept-XXXXXX");
    if (c.received == Received::GapAcrossFilesystems) {
        ASSERT_TRUE(otherFilesystem.isValid());
        const QString folder = mirrorFile(QString(kArchiveFolder).chopped(1));
        const QString moved = otherFilesystem.filePath("ORCL");
        ASSERT_EQ(std::system(("cp -a '" + folder + "' '" + moved + "'").toLocal8Bit()), 0);
        ASSERT_TRUE(QDir(folder).removeRecursively());
        ASSERT_TRUE(QFile::link(moved, folder));
        struct stat archives {};
        struct stat parent {};
        ASSERT_EQ(::stat(QFile::encodeName(moved).constData(), &archives), 0);
        ASSERT_EQ(::stat(QFile::encodeName(QFileInfo(folder).path()).constData(), &parent), 0);
        ASSERT_NE(archives.st_dev, parent.st_dev);
    }
    switch (c.received) {
        case Received::Gap:
        case Received::KeptFolderTaken:
        case Received::GapAcrossFilesystems:
            ASSERT_TRUE(QFile::remove(onMirror(11)));
            break;
        case Received::OnlyItsZip:
            ASSERT_EQ(modZipArchive::ZipArchiveLog(onPrimary(12)), 1);
            ASSERT_TRUE(QFile::copy(onPrimary(12) + ".zip", onMirror(12) + ".zip"));
            ASSERT_TRUE(QFile::remove(onMirror(12)));
            break;
        case Received::ManagedRecovery:
            engine::runAsSys(DB_FUNC::DoSelect,
                             "alter database recover managed standby database disconnect;", "LOCAL",
                             "test_managed");
            ASSERT_EQ(pair.show("STBY", "managed_recovery"), "1");
            break;
    }
    if (c.received == Received::KeptFolderTaken) {
        ASSERT_TRUE(QFile(keptFolder()).open(QIODevice::WriteOnly));
    }
    QStringList names;
    for (int sequence : c.notApplied) names << fileName(sequence);
    std::map<QString, QString> contents;
    std::map<QString, Ownership> owners;
    for (const QString& name : names) {
        contents[name] = readMirror(QString(kArchiveFolder) + name);
        owners[name] = ownershipOf(mirrorFile(kArchiveFolder + name));
    }

    EXPECT_EQ(mirror::mirror_activate("NO"), mirror::Activation::Activated);

    expectActivated();
    EXPECT_EQ(mirror::archivesNotApplied(), names);
    const bool moved = c.received != Received::KeptFolderTaken;
    QStringList byName = names;
    byName.sort();
    EXPECT_EQ(moved ? keptArchives() : mirrorArchives(), byName)
        << mirrorArchives().join(' ').toStdString();
    for (const QString& name : names) {
        const QString path = (moved ? keptFolder() : mirrorFile(kArchiveFolder)) + "/" + name;
        EXPECT_EQ(TestProgramFolder::readFile(path), contents[name]) << name.toStdString();
        const Ownership now = ownershipOf(path);
        const Ownership& before = owners[name];
        EXPECT_EQ(std::tie(now.uid, now.gid, now.mode),
                  std::tie(before.uid, before.gid, before.mode))
            << name.toStdString();
    }
    if (moved) {
        const Ownership folder = ownershipOf(mirrorFile(kArchiveFolder));
        const Ownership kept = ownershipOf(keptFolder());
        EXPECT_EQ(std::tie(kept.uid, kept.gid, kept.mode),
                  std::tie(folder.uid, folder.gid, folder.mode));
    }
    const QString& alarm = g::LastError;
    EXPECT_TRUE(alarm.contains(QString::number(names.size()) + " received archive(s) NOT applied"))
        << alarm.toStdString();
    EXPECT_TRUE(alarm.contains(c.why)) << alarm.toStdString();
    EXPECT_TRUE(alarm.contains("): " + names.join(", ") + ". ")) << alarm.toStdString();
    if (!moved) {
        EXPECT_TRUE(QFileInfo(keptFolder()).isFile());
    }
    EXPECT_TRUE(alarm.contains(moved ? QString("the archives are kept in "
                                               "/u01/arch/ORCL_not_applied !!!")
                                     : QString("the archives could not be moved to "
                                               "/u01/arch/ORCL_not_applied (")))
        << alarm.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    ActivateTest, KeptArchivesTest,
    ::testing::Values(
        KeptCase{"GapOn9i",
                 "9.2.0.8.0",
                 Received::Gap,
                 {12},
                 "the recovery stopped at sequence 11, which it could not apply"},
        KeptCase{"OnlyItsZip",
                 "10.2.0.4.0",
                 Received::OnlyItsZip,
                 {12},
                 "the recovery stopped at sequence 12, which it could not apply"},
        KeptCase{"RecoveryNamesNoSequenceOn9i",
                 "9.2.0.8.0",
                 Received::ManagedRecovery,
                 {5, 6, 7, 8, 9, 10, 11, 12},
                 "the recovery did not say what it applied (ORA-01112: media recovery not "
                 "started; ORA-01153: an incompatible media recovery is active"},
        KeptCase{"RecoveryNamesNoSequenceOn10g",
                 "10.2.0.4.0",
                 Received::ManagedRecovery,
                 {5, 6, 7, 8, 9, 10, 11, 12},
                 "the recovery did not say what it applied (ORA-01112: media recovery not "
                 "started; ORA-01153: an incompatible media recovery is active"},
        KeptCase{"ArchiveFolderOnAnotherFilesystem",
                 "10.2.0.4.0",
                 Received::GapAcrossFilesystems,
                 {12},
                 "the recovery stopped at sequence 11, which it could not apply"},
        KeptCase{"KeptFolderTaken",
                 "10.2.0.4.0",
                 Received::KeptFolderTaken,
                 {12},
                 "the recovery stopped at sequence 11, which it could not apply"}),
    [](const auto& info) { return std::string(info.param.name); });

// The program started again while the primary's database was down, so the newest archive was
// not looked up; archive 11 is missing, and the final recovery stops there without applying 12.
// With the archive folder stored when the primary last named it, 12 is named and kept as ever.
// In a configuration database made before that row existed the folder is not known, and a
// stored folder that cannot be listed tells nothing either: the database still opens, and the
// alarm says that what was left unapplied cannot be told.
struct RestartedCase {
    const char* name;
    enum { Stored, MadeBeforeTheRow, NotListed } folder;
};

void PrintTo(const RestartedCase& c, std::ostream* os) { *os << c.name; }

class RestartedActivateTest : public ActivateTest,
                              public ::testing::WithParamInterface<RestartedCase> {};

TEST_P(RestartedActivateTest, ArchivesLeftUnappliedAreNamedOrSaidUnknown) {
    QStringList mails;
    OperatorAlarm::setMailSender(
        [&](const QString& subject, const QString& body) { mails << subject + "|" + body; });
    ASSERT_EQ(modACC::primaryArchiveFolder(), "/u01/arch/ORCL");
    if (GetParam().folder == RestartedCase::MadeBeforeTheRow)
        modACC::ACC_Do("delete from CONFIG where VAR = 'PRIMARY_ARCHIVE_FOLDER'");
    if (GetParam().folder == RestartedCase::NotListed)
        modACC::ACC_Do(
            "update CONFIG set VAL = '/u01/arch/ORCL_gone' where VAR = "
            "'PRIMARY_ARCHIVE_FOLDER'");
    mirror::newest_archive_file.clear();
    ASSERT_TRUE(simctl({"fault", "PRIM", "down"}));
    ASSERT_TRUE(QFile::remove(onMirror(11)));
    g::LastError.clear();

    EXPECT_EQ(mirror::mirror_activate("NO"), mirror::Activation::Activated);
    OperatorAlarm::setMailSender({});
    expectActivated();
    expectAppliedBeforeTheActivation({10});
    const QString name = archiveName(12).section('/', -1);
    if (GetParam().folder == RestartedCase::Stored) {
        EXPECT_TRUE(QFile::exists(mirrorFile("/u01/arch/ORCL_not_applied/" + name)));
        EXPECT_EQ(mirror::archivesNotApplied(), QStringList({name}));
        EXPECT_EQ(mirror::activationNotKnown(), "");
        EXPECT_TRUE(
            g::LastError.contains("NOT applied before the activation (the recovery "
                                  "stopped at sequence 11, which it could not apply): " +
                                  name +
                                  ". The database opens without their writes; the archives "
                                  "are kept in /u01/arch/ORCL_not_applied"))
            << g::LastError.toStdString();
        EXPECT_FALSE(QFile::exists(onMirror(10)));
        return;
    }
    EXPECT_TRUE(QFile::exists(onMirror(12)));
    EXPECT_TRUE(mirror::archivesNotApplied().isEmpty());
    const QString folder =
        GetParam().folder == RestartedCase::NotListed
            ? "the mirror's archive folder /u01/arch/ORCL_gone could not be listed (no answer in "
              "time, or refused)"
            : "the mirror's archive folder is not known (the primary named none since the "
              "program started, and none is stored)";
    const QString text = "!!! mirror_activate : " + folder +
                         ": the recovery stopped at sequence 11, which it could not apply; "
                         "whether received archives were left unapplied cannot be told. The "
                         "database opens without the writes of any archive not applied !!!";
    EXPECT_EQ(g::LastError, text);
    EXPECT_EQ(errorLog().filter("mirror.mirror_activate() -  - 440:" + text).size(), 1);
    EXPECT_EQ(mails, QStringList({"Activation NOT verified !!!|" + text}));
    EXPECT_TRUE(mirror::activationNotKnown().startsWith(folder));
}

INSTANTIATE_TEST_SUITE_P(
    ActivateTest, RestartedActivateTest,
    ::testing::Values(RestartedCase{"FolderStored", RestartedCase::Stored},
                      RestartedCase{"MadeBeforeTheRow", RestartedCase::MadeBeforeTheRow},
                      RestartedCase{"FolderNotListed", RestartedCase::NotListed}),
    [](const auto& info) { return std::string(info.param.name); });

// The standby check mounts a database it finds not mounted to ask it, with the standby option,
// which a 9i standby control file needs; a current control file (a database converted by an
// activation) is mounted plainly once that is refused (ORA-01665), and says it is no standby.
TEST_F(Release9ActivateTest, StandbyCheckMountsWhatIsNotMountedToAskIt) {
    const struct {
        const char* state;
        bool activatedBefore;
        standbycheck::Kind kind;
        const char* said;
    } cases[] = {
        {"down", false, standbycheck::Kind::Standby,
         "open mode MOUNTED, control file type STANDBY"},
        {"nomount", false, standbycheck::Kind::Standby,
         "open mode MOUNTED, control file type STANDBY"},
        {"down", true, standbycheck::Kind::NotStandby,
         "open mode MOUNTED, control file type CURRENT"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.state) + (c.activatedBefore ? " activated" : ""));
        if (c.activatedBefore) {
            ASSERT_EQ(mirror::mirror_activate("NO"), mirror::Activation::Activated);
        }
        ASSERT_NO_FATAL_FAILURE(bringTo(c.state));
        const standbycheck::Answer answer = standbycheck::askMounted();
        EXPECT_EQ(answer.kind, c.kind);
        EXPECT_EQ(answer.said, c.said);
        EXPECT_EQ(pair.show("STBY", "status"), "MOUNTED");
        EXPECT_FALSE(mainState().txt_sql.text().contains("ORA-01666"));
    }
}

// The standby check in each state this host's instance may be in, and what it sends beyond its
// question: an instance that is started is mounted as it is, never stopped (a DBA may have
// started it to repair the standby), unless the caller only asks; one that is down is started
// only when the caller allows it; one that says what it is, or says nothing, is left as it is.
TEST_F(ActivateTest, StandbyCheckStartsOnlyADownInstanceAndMountsAStartedOneAsItIs) {
    const QString start =
        "startup nomount pfile=" +
        guards::sqlLiteral(platform::peer_path(g::Config.LOCAL_IP, g::Config.INIT_ORA)) + ";";
    const QString mountStandby = "alter database mount standby database;";
    const QString mountPlainly = "alter database mount;";
    using standbycheck::Kind;
    using standbycheck::Start;
    const struct {
        const char* state;
        // The database activated on this host before: its control file is a primary's.
        bool activated;
        Start start;
        Kind kind;
        QStringList sent;  // besides the question
        const char* statusAfter;
    } cases[] = {
        {"down", false, Start::IfDown, Kind::Standby, {start, mountStandby}, "MOUNTED"},
        {"down", false, Start::Never, Kind::Unknown, {}, "DOWN"},
        {"nomount", false, Start::IfDown, Kind::Standby, {mountStandby}, "MOUNTED"},
        {"nomount", false, Start::Never, Kind::Standby, {mountStandby}, "MOUNTED"},
        {"mounted", false, Start::IfDown, Kind::Standby, {}, "MOUNTED"},
        {"no answer", false, Start::IfDown, Kind::Unknown, {}, "MOUNTED"},
        {"mounted", true, Start::IfDown, Kind::NotStandby, {}, "MOUNTED"},
        {"nomount", true, Start::IfDown, Kind::NotStandby, {mountStandby, mountPlainly}, "MOUNTED"},
        {"down", false, Start::AskOnly, Kind::Unknown, {}, "DOWN"},
        {"nomount", true, Start::AskOnly, Kind::Unknown, {}, "STARTED"},
        {"mounted", true, Start::AskOnly, Kind::NotStandby, {}, "MOUNTED"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.state) + (c.activated ? " activated" : "") +
                     (c.start == Start::Never     ? ", not to be started"
                      : c.start == Start::AskOnly ? ", only asked"
                                                  : ""));
        if (c.activated && pair.show("STBY", "controlfile_type") != "CURRENT") {
            ASSERT_EQ(mirror::mirror_activate("NO"), mirror::Activation::Activated);
        }
        const bool hangs = QString(c.state) == "no answer";
        ASSERT_NO_FATAL_FAILURE(bringTo(hangs ? "mounted" : c.state));
        if (hangs) {
            ASSERT_TRUE(simctl({"fault", "STBY", "hang", "forever"}));
            DB_FUNC::pollLimits.doSelect = 3;
        }
        const standbycheck::Answer answer = standbycheck::askMounted(c.start);
        if (hangs) {
            DB_FUNC::pollLimits = DB_FUNC::PollLimits();
            ASSERT_TRUE(simctl({"clear", "STBY", "hang"}));
        }
        EXPECT_EQ(answer.kind, c.kind) << answer.said.toStdString();
        EXPECT_EQ(answer.started, c.sent.contains(start));
        QStringList sent = statements();
        sent.removeIf([](const QString& statement) { return statement.startsWith("select "); });
        EXPECT_EQ(sent.join(" | ").toStdString(), c.sent.join(" | ").toStdString());
        EXPECT_EQ(pair.show("STBY", "status"), c.statusAfter);
    }
}

// A hanging instance answers nothing within the runner's limit: the check says it cannot tell
// and leaves the instance alone (a restart would hang as well).
TEST_F(ActivateTest, StandbyCheckLeavesAHangingInstanceAlone) {
    ASSERT_TRUE(simctl({"fault", "STBY", "hang", "forever"}));
    DB_FUNC::pollLimits.doSelect = 3;
    const standbycheck::Answer answer = standbycheck::askMounted();
    DB_FUNC::pollLimits = DB_FUNC::PollLimits();
    EXPECT_EQ(answer.kind, standbycheck::Kind::Unknown);
    EXPECT_TRUE(answer.said.contains("did not answer")) << answer.said.toStdString();
    EXPECT_EQ(indexOf(statements(), "shutdown"), -1);
    ASSERT_TRUE(simctl({"clear", "STBY", "hang"}));
    EXPECT_EQ(pair.show("STBY", "status"), "MOUNTED");
}

// The standby's own control files are lost after it applied archives made after the copies of the
// primary's control files, on each release the program speaks to. The copies are older than the
// datafiles, so Oracle refuses a plain recovery and open on them (ORA-01207); recovered as backup
// control files, the recovery asks for the archive after the last one applied by name, stops
// there, and the database opens with RESETLOGS on the primary's control files, nothing activated.
class LostControlFilesTest : public ActivateTest,
                             public ::testing::WithParamInterface<const char*> {
  protected:
    LostControlFilesTest() : ActivateTest({"--version", GetParam()}) {}
};

TEST_P(LostControlFilesTest, CopiesOlderThanTheDatafilesOpenAsBackupControlFiles) {
    archivesAfterTheCopies();
    mirror::mirror_recover();
    ASSERT_EQ(pair.show("STBY", "last_applied"), "14");
    for (const QString& ctl : {kControl1, kControl2}) ASSERT_TRUE(QFile::remove(mirrorFile(ctl)));
    mirror::mirror_activate("NO");

    expectActivated();
    EXPECT_EQ(pair.show("STBY", "incarnation"), "2");
    const QStringList sent = statements();
    const qsizetype recovery = indexOf(sent, kRecoveryOnCopies);
    ASSERT_GT(recovery, indexOf(sent, "alter database mount standby database;"));
    const qsizetype cancel = indexOf(sent, "alter database recover cancel;", recovery);
    EXPECT_GT(cancel, recovery);
    EXPECT_GT(indexOf(sent, "alter database open resetlogs;", cancel), cancel);
    EXPECT_EQ(indexOf(sent, "activate standby database", recovery), -1);
    const QString output = mainState().txt_sql.text();
    EXPECT_FALSE(output.contains("ORA-01207")) << output.toStdString();
    EXPECT_TRUE(output.contains("ORA-00289: suggestion : " + archiveName(15)))
        << output.toStdString();
    EXPECT_TRUE(output.contains("ORA-00308: cannot open archived log '" + archiveName(15) + "'"));
    for (const QString& ctl : {kControl1, kControl2})
        EXPECT_FALSE(QFile::exists(mirrorFile(ctl + "_cpy"))) << ctl.toStdString();
}

INSTANTIATE_TEST_SUITE_P(ActivateTest, LostControlFilesTest,
                         ::testing::Values("9.2.0.8.0", "10.2.0.4.0", "11.2.0.4.0"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             // "Release10_2" for 10.2.0.4.0.
                             std::string release(info.param);
                             release.resize(release.find('.', release.find('.') + 1));
                             std::replace(release.begin(), release.end(), '.', '_');
                             return "Release" + release;
                         });

TEST_F(ActivateTest, RepeatedPassKeepsTheFirstSavedControlFiles) {
    damageStandbyControlFile();
    ASSERT_TRUE(simctl({"fault", "STBY", "missing-datafile", kOradata + "users01.dbf"}));
    const QString own2 = readMirror(kControl2);
    // Asked, the operator tries once more after the failed open, then gives up.
    prompt.sequences["Activate mirror?"] = {true, true, false};
    mirror::mirror_activate("YES");
    EXPECT_EQ(prompt.asked.size(), 3);
    EXPECT_EQ(claims.count("activate"), 2);
    EXPECT_EQ(functionLog().filter("activating on the copies").size(), 2);
    EXPECT_EQ(readMirror(kControl1 + "_old_stb"), "damaged");
    EXPECT_EQ(readMirror(kControl2 + "_old_stb"), own2);
    EXPECT_EQ(readMirror(kControl2), own2);
}

TEST_F(ActivateTest, StandbyControlFileKeptWhenItsCopyCannotBeVerified) {
    damageStandbyControlFile();
    const QString own2 = readMirror(kControl2);
    // The saved copy cannot be written: a folder stands where it should go.
    ASSERT_TRUE(QDir().mkpath(mirrorFile(kControl1 + "_old_stb")));
    mirror::mirror_activate("NO");
    EXPECT_EQ(readMirror(kControl1), "damaged");
    EXPECT_EQ(readMirror(kControl2), own2);
    EXPECT_TRUE(g::LastError.contains("control01.ctl"));
    EXPECT_NE(pair.show("STBY", "open_mode"), "READ WRITE");
}

TEST_F(ActivateTest, AJobWhoseMarkerWasTakenStopsBeforeItsNextDestructiveStep) {
    const guards::ActivationWatch watch;
    mainState().lbl_PROCESS.setCaption("recover");
    prompt.answers["Activate mirror?"] = true;
    mirror::mirror_activate("YES");
    expectActivated();
    EXPECT_TRUE(watch.interrupted("test"));
    // The follow-up of a structure change and the return to standby leave the activated
    // database alone.
    mainState().txt_sql.setText("");
    mirror::mirror_change_structure();
    mirror::mirror_back_to_standby();
    EXPECT_EQ(indexOf(statements(), "shutdown"), -1);
    EXPECT_EQ(pair.show("STBY", "open_mode"), "READ WRITE");
}

TEST_F(StructureChangeTest, CopiesTheNewDatafilesAndReplacesTheControlFiles) {
    const QString folder = "/u01/oradata/ORCL_NEW/";
    ASSERT_TRUE(QDir().mkpath(primaryFile(folder)));
    ASSERT_TRUE(simctl({"add-datafile", "PRIM", "USERS", folder + "users02.dbf"}));
    ASSERT_TRUE(simctl({"add-datafile", "PRIM", "USERS", folder + "users03.dbf"}));
    g::Config.SMTP_ENABLED = "true";
    g::Config.SMTP_SERVER = "127.0.0.1:1";
    mirror::mirror_change_structure();

    for (const char* file : {"users02.dbf", "users03.dbf"})
        EXPECT_TRUE(QFile::exists(mirrorFile(folder + file))) << file;
    const QStringList sent = statements();
    const qsizetype shutdown = indexOf(sent, "shutdown immediate;");
    ASSERT_GE(shutdown, 0);
    const qsizetype begin1 = indexOf(sent, "alter tablespace USERS begin backup", shutdown);
    const qsizetype end1 = indexOf(sent, "alter tablespace USERS end backup", begin1);
    const qsizetype begin2 = indexOf(sent, "alter tablespace USERS begin backup", end1);
    const qsizetype end2 = indexOf(sent, "alter tablespace USERS end backup", begin2);
    EXPECT_TRUE(begin1 > shutdown && end1 > begin1 && begin2 > end1 && end2 > begin2);
    EXPECT_EQ(indexOf(sent, "alter tablespace USERS begin backup", end2), -1);
    EXPECT_GT(indexOf(sent, "create standby controlfile", end2), end2);
    // One copy and one mail (its failure, no server listens) per new datafile.
    const QString log = TestProgramFolder::readFile(modLOG::functionLogPath());
    EXPECT_EQ(log.count("Copy DATAFILE: "), 2);
    EXPECT_EQ(log.count("Error connecting mailserver"), 2);
    EXPECT_EQ(pair.show("STBY", "status"), "MOUNTED");
    // The standby knows the new files and recovers cleanly; the copies for the activation too.
    EXPECT_TRUE(TestProgramFolder::readFile(mirrorFile(kOradata + "control01.ctl_cpy"))
                    .contains("users03.dbf"));
    mainState().lbl_mirror_open_mode.setCaption("MOUNTED");
    mirror::mirror_recover();
    EXPECT_FALSE(DB_FUNC::StructureChanged);
    EXPECT_EQ(pair.show("STBY", "last_applied"), pair.show("PRIM", "last_archived"));
}

TEST_F(StructureChangeTest, NothingMissingStillRestartsOnAFreshControlFile) {
    mirror::mirror_change_structure();
    const QStringList sent = statements();
    EXPECT_EQ(indexOf(sent, "begin backup"), -1);
    const qsizetype control = indexOf(sent, "create standby controlfile");
    EXPECT_GT(control, indexOf(sent, "shutdown immediate;"));
    EXPECT_GT(indexOf(sent, "alter database mount standby database;", control), control);
    EXPECT_EQ(pair.show("STBY", "status"), "MOUNTED");

    g::Config.ROLE = "PRIMARY";
    mainState().txt_sql.setText("");
    mirror::mirror_change_structure();
    EXPECT_TRUE(statements().isEmpty());
}

TEST_F(StructureChangeTest, RecoveryThatMissesADatafileFollowsUp) {
    ASSERT_TRUE(simctl({"fault", "STBY", "missing-datafile", kOradata + "users01.dbf"}));
    mainState().chk_recover.setValue(1);
    mirror::mirror_recover();
    EXPECT_TRUE(QFile::exists(mirrorFile(kOradata + "users01.dbf")));
    EXPECT_TRUE(functionLog().contains("Detected change of structure on PRIMARY"));
    EXPECT_EQ(pair.show("STBY", "status"), "MOUNTED");
    mirror::mirror_recover();
    EXPECT_FALSE(DB_FUNC::StructureChanged);
    EXPECT_EQ(pair.show("STBY", "last_applied"), "12");
}

TEST_F(ActivateTest, SameAddressForBothHostsRefusesEveryDestructiveStep) {
    g::Config.LOCAL_IP = g::Config.REMOTE_IP;
    const QString control = TestProgramFolder::readFile(primaryFile(kOradata + "control01.ctl"));
    mirror::mirror_activate("NO");
    mirror::mirror_change_structure();
    EXPECT_EQ(indexOf(statements(), "shutdown"), -1);
    EXPECT_TRUE(g::LastError.contains("same host"));
    EXPECT_EQ(TestProgramFolder::readFile(primaryFile(kOradata + "control01.ctl")), control);
    EXPECT_FALSE(QFile::exists(primaryFile(kOradata + "control01.ctl_old_stb")));
    EXPECT_EQ(pair.show("PRIM", "open_mode"), "READ WRITE");
}

// The mirror's instance runs, but its SYSDBA logons are refused (the program's user is not in
// the dba group, the password file does not hold the password): none of the three destructive
// jobs takes the refusal for an instance that is down, and none deletes or overwrites a file.
TEST_F(ActivateTest, RefusedLogonToARunningInstanceLeavesItsFilesAlone) {
    ASSERT_TRUE(QDir().mkpath(primaryFile("/u01/oradata/ORCL_NEW")));
    ASSERT_TRUE(simctl({"add-datafile", "PRIM", "USERS", "/u01/oradata/ORCL_NEW/users02.dbf"}));
    ASSERT_TRUE(simctl({"fault", "STBY", "refuse-sysdba"}));
    ASSERT_TRUE(simctl({"fault", "STBY", "refuse-logon"}));
    prompt.answers = {{"(re)create mirror?", true}};
    const QStringList files = {kOradata + "control01.ctl", kOradata + "control02.ctl",
                               kOradata + "system01.dbf", kOradata + "users01.dbf"};
    std::map<QString, QString> before;
    for (const QString& file : files) before[file] = TestProgramFolder::readFile(mirrorFile(file));

    struct Job {
        const char* name;
        std::function<void()> run;
    };
    const Job jobs[] = {
        {"mirror_create", [] { mirror::mirror_create(); }},
        {"mirror_change_structure", [] { mirror::mirror_change_structure(); }},
        {"mirror_activate", [] { mirror::mirror_activate("NO"); }},
    };
    for (const Job& job : jobs) {
        SCOPED_TRACE(job.name);
        g::LastError.clear();
        job.run();
        EXPECT_TRUE(g::LastError.startsWith(QString(job.name) + " : Refused: the instance ORCL is "
                                                                "not proven down"))
            << g::LastError.toStdString();
        EXPECT_TRUE(g::LastError.contains("ORA-01017")) << g::LastError.toStdString();
        EXPECT_EQ(pair.show("STBY", "status"), "MOUNTED");
        for (const QString& file : files)
            EXPECT_EQ(TestProgramFolder::readFile(mirrorFile(file)), before[file])
                << file.toStdString();
        EXPECT_FALSE(QFile::exists(mirrorFile("/u01/oradata/ORCL_NEW/users02.dbf")));
        EXPECT_FALSE(QFile::exists(mirrorFile(kOradata + "control01.ctl_old_stb")));
    }
    EXPECT_TRUE(errorLog().join('\n').contains("is not proven down"));
}
