#include <gtest/gtest.h>

#include <functional>

#include <QDir>
#include <QFile>

#include "platform/DefaultGateway.h"
#include "shared_state/RoleState.h"
#include "standby_engine/EngineValues.h"
#include "standby_engine/archive_files.h"
#include "standby_engine/modBACKUP_RESTORE.h"
#include "standby_engine/modSWITCH.h"
#include "statement_services/modPING.h"
#include "tests/standby_engine/StandbySimTest.h"
#include "tests/support/ReplacedFile.h"

// The role switch against the simulated pair. The mirror holds the archives up to 12 and has
// applied them; the primary then archives 13 and 14 and writes 15 into its current redo member.
namespace {

const QString kPublicIp = "203.0.113.10";

class SwitchTest : public StandbySimTest {
  protected:
    explicit SwitchTest(const QStringList& pairOptions = {}) : StandbySimTest(pairOptions) {}
    void SetUp() override {
        modACC::ACC_Do("insert into SERVICES values (20, 'P', '/usr/bin/monitor --quiet')");
        modACC::ACC_Do("insert into SERVICES values (10, 'S', 'oracle-listener')");
        modACC::ACC_Do("insert into SERVICES values (30, 's', 'skipped')");
        storeSettings();
        // As the main window installs it at its load: the cluster address goes only to a host
        // whose own database answers READ WRITE.
        modACC::setOpenModeReader(primary::own_open_mode);
        // The program's load at start wrote the address scripts.
        modACC::ACC_READ_CONFIG();
        ASSERT_TRUE(simctl({"switch", "PRIM", "3"}));
        shipArchives();
        mirror::mirror_recover();
        primary::primary_get_parameters();
        modBACKUP_RESTORE::copy_controlfiles();
        mirror::mirror_last_copied_log();
        ASSERT_TRUE(mirror::newest_archive_file.endsWith(archiveName(12)));
        ASSERT_TRUE(simctl({"switch", "PRIM", "2"}));
        newest = TestProgramFolder::readFile(onMirror(12));
        modSWITCH::ping = [this](const QString& host) -> QString {
            pinged << host;
            if (host == SimPair::kPrimaryIp && !primaryNotPinged.isEmpty()) return primaryNotPinged;
            if (host == SimPair::kPrimaryIp) return primaryAnswers ? "OK" : "NOK";
            return publicAnswers-- > 0 ? "OK" : "NOK";
        };
        modSWITCH::interfaceAddresses = [this] { return addresses; };
    }
    void TearDown() override {
        modSWITCH::ping = modPING::DoPing;
        modSWITCH::interfaceAddresses = originalAddresses;
        mirror::newest_archive_file.clear();
        primary::control_files.clear();
        primary::control_file_count = 0;
        primary::redo_log_files.clear();
        primary::redo_log_file_count = 0;
    }
    // The switch took over: role stored and loaded, services started, address added.
    void expectTakenOver() const {
        frm_MAIN_State& main = mainState();
        EXPECT_EQ(storedRole(), "PRIMARY");
        EXPECT_EQ(g::Config.ROLE, "PRIMARY");
        EXPECT_EQ(main.lbl_last_copied_log.caption(), "0");
        EXPECT_EQ(main.cmd_MAINTANACE_SWITCH.backColor(), UiButton::kWhite);
        EXPECT_TRUE(main.lbl_PROCESS.caption().isEmpty());
        // The cluster address is added through the role stage's script, announced by arping.
        bool added = false, announced = false;
        for (const platform::ProcessSpec& spec : processes.started)
            added = added ||
                    (spec.program == "ip" && spec.arguments.join(' ').contains("setipORCL.txt"));
        for (const platform::ProcessSpec& spec : processes.detached)
            announced = announced || (spec.program == "arping" && spec.arguments.contains("-U"));
        EXPECT_TRUE(added);
        EXPECT_TRUE(announced);
        bool monitor = false, listener = false, skipped = false;
        for (const platform::ProcessSpec& spec : processes.detached)
            monitor = monitor || spec.program == "/usr/bin/monitor";
        for (const platform::ProcessSpec& spec : processes.started) {
            listener = listener || spec.arguments.contains("oracle-listener");
            skipped = skipped || spec.arguments.contains("skipped");
        }
        EXPECT_TRUE(monitor);
        EXPECT_TRUE(listener);
        EXPECT_FALSE(skipped);
    }

    // Makes the activation fail: the parameter file the database is started with is missing,
    // and there are no copies of the primary's control files to activate on, nor can any be
    // made (a folder stands where each should go).
    void failActivation() const {
        g::Config.INIT_ORA = "/u01/missing/initORCL.ora";
        for (const QString& ctl : primary::control_files) {
            QFile::remove(mirrorFile(ctl + "_cpy"));
            QDir().mkpath(mirrorFile(ctl + "_cpy"));
        }
    }

    const std::function<QStringList()> originalAddresses = modSWITCH::interfaceAddresses;
    QString newest;
    QStringList pinged;
    QStringList addresses;
    bool primaryAnswers = true;
    // The answer of a ping to the primary that could not be sent, when set.
    QString primaryNotPinged;
    int publicAnswers = 1;
};

}  // namespace

// The primary's folder also holds archives of another incarnation with the same sequences (the
// ones an activation left, say), whose names come first: the rescue copies the missing archives
// of the mirror's own incarnation, the ones its recovery looks for, and the activation applies
// them all.
TEST_F(SwitchTest, RescueCopiesTheArchivesOfTheMirrorsIncarnation) {
    for (int sequence : {13, 14}) {
        const QString other = primaryFile(QString(kArchiveFolder) + "1_" +
                                          QString::number(sequence) + "_600000000.dbf");
        ASSERT_TRUE(QFile::copy(onPrimary(sequence), other));
    }
    ASSERT_TRUE(simctl({"fault", "PRIM", "down"}));
    modSWITCH::SWITCH();

    const QString alert =
        TestProgramFolder::readFile(mirrorFile("/u01/admin/ORCL/bdump/alert_ORCL.log"));
    for (int sequence : {13, 14, 15})
        EXPECT_TRUE(alert.contains("Media Recovery Log " + archiveName(sequence))) << sequence;
    EXPECT_TRUE(mirrorArchives().filter("_600000000.dbf").isEmpty())
        << mirrorArchives().join(' ').toStdString();
    EXPECT_EQ(pair.show("STBY", "open_mode"), "READ WRITE");
}

TEST_F(SwitchTest, PrimaryHostUpWithItsDatabaseDown) {
    ASSERT_TRUE(simctl({"fault", "PRIM", "down"}));
    modSWITCH::SWITCH();

    const QStringList log = functionLog();
    EXPECT_TRUE(log.contains("Ping machine OK! TRY TO GET REDOLOGs"));
    // The missing archives came over by their own names, the current redo member as 15, and
    // the activation applied them all.
    EXPECT_TRUE(log.contains("Last Sequence: 15"));
    EXPECT_EQ(log.filter(QRegularExpression("^Copy .*/redo0[1-3].log  -->  " +
                                            QRegularExpression::escape(onMirror(15)) + "$"))
                  .size(),
              1);
    const QString alert =
        TestProgramFolder::readFile(mirrorFile("/u01/admin/ORCL/bdump/alert_ORCL.log"));
    for (int sequence : {13, 14, 15})
        EXPECT_TRUE(alert.contains("Media Recovery Log " + archiveName(sequence))) << sequence;
    EXPECT_TRUE(log.contains("MIRROR is activated !"));
    EXPECT_EQ(pair.show("STBY", "open_mode"), "READ WRITE");
    EXPECT_TRUE(log.contains("ROLE SWITCH is ready"));
    // The address answered at the first look and was free at the next: the first poll ended
    // there, with its one line.
    EXPECT_EQ(log.filter("Ping Public IP: "), QStringList({"Ping Public IP: NOK"}));
    // Told, redo rescued, address added, role stored: nothing to raise.
    EXPECT_TRUE(log.contains("Public IP on PRIMARY released : " + kPublicIp));
    EXPECT_TRUE(log.contains("Public IP on NEW PRIMARY is set to : " + kPublicIp));
    EXPECT_FALSE(g::LastError.contains("NOT verified")) << g::LastError.toStdString();
    expectTakenOver();
}

// The old primary not told, its redo out of reach and the cluster address still answered for by
// another host: the switch goes on, claims none of it, and says so in one alarm.
TEST_F(SwitchTest, WhatWasNotVerifiedIsSaidNotClaimed) {
    primaryAnswers = false;
    publicAnswers = 0;
    // The duplicate address detection gets a reply: another host holds the address.
    processes.outcomes["arping"] = {FakeProcesses::Runs::EndsAtOnce, 1};
    ASSERT_TRUE(simctl({"fault", "PRIM", "down"}));
    modSWITCH::SWITCH(false);
    const QStringList log = functionLog();
    EXPECT_TRUE(log.contains("MIRROR is activated !"));
    EXPECT_TRUE(log.filter("Public IP on PRIMARY released").isEmpty());
    EXPECT_TRUE(log.filter("Public IP on NEW PRIMARY is set to").isEmpty());
    EXPECT_TRUE(
        log.contains("Redo of the primary NOT rescued: the primary host did not answer "
                     "a ping"));
    for (const QString& part :
         {QString("!!! ROLE SWITCH on "),
          QString("done, NOT verified: \"SWITCH\" not delivered "
                  "to the old primary " +
                  QString(SimPair::kPrimaryIp)),
          QString("the primary's last redo not rescued: the primary host did not answer a ping"),
          "Public IP " + kPublicIp + " not set on this host", QString("Writes the old primary")})
        EXPECT_TRUE(g::LastError.contains(part)) << part.toStdString();
    EXPECT_FALSE(errorLog().filter("modSWITCH.SWITCH() -  - 440:!!! ROLE SWITCH on ").isEmpty());
    // The role is the new one all the same, and the address is asked for again each minute.
    EXPECT_EQ(storedRole(), "PRIMARY");
    EXPECT_EQ(g::Config.ROLE, "PRIMARY");
}

// The configuration database replaced or spoilt during the switch. A file renamed over it, or
// deleted and written anew, takes the role PRIMARY at once: the switch writes to the file now at
// the path, not to the one it had open. A file moved away, deleted, or spoilt in place, cannot
// take it, and a spoilt one cannot even be read by the reload: the switch holds the new role
// whatever the reload does (no watchdog armed again, the address never released, the scheduler
// running, the labels saying PRIMARY), and the write, tried again on its own timer that the switch
// does not stop, stores the role once a good file is at the path again.
class ReplacedDuringTheSwitchTest : public SwitchTest,
                                    public ::testing::WithParamInterface<FileReplacement> {};

TEST_P(ReplacedDuringTheSwitchTest, RoleIsStoredInTheFileAtThePathOrHeldUntilItIs) {
    primaryAnswers = false;
    ASSERT_TRUE(simctl({"fault", "PRIM", "down"}));
    const std::function<void()> mend = GetParam().replace(modACC::activeDatabasePath());
    processes.detached.clear();
    processes.started.clear();
    modSWITCH::SWITCH();

    frm_MAIN_State& main = mainState();
    EXPECT_EQ(g::Config.ROLE, "PRIMARY");
    EXPECT_EQ(main.lbl_ROLE.caption(), "PRIMARY");
    EXPECT_EQ(RoleState::role(), "PRIMARY");
    EXPECT_FALSE(main.T_DBPing.enabled());
    EXPECT_TRUE(main.T_SCHED.enabled());
    for (const platform::ProcessSpec& spec : processes.started)
        EXPECT_FALSE(spec.arguments.join(' ').contains("unsetipORCL.txt"));
    if (!mend) {
        EXPECT_EQ(modACC::roleNotStored(), "");
        EXPECT_EQ(storedRole(), "PRIMARY");
        EXPECT_EQ(modACC::takeoverStage(), "");
        EXPECT_FALSE(g::LastError.contains("ROLE PRIMARY not stored"))
            << g::LastError.toStdString();
        return;
    }
    EXPECT_EQ(modACC::roleNotStored(), "PRIMARY");
    EXPECT_TRUE(main.T_ROLE_STORE.isActive());
    EXPECT_TRUE(g::LastError.contains("ROLE PRIMARY not stored in the configuration database"))
        << g::LastError.toStdString();

    EXPECT_FALSE(modACC::retryStoredRows());
    EXPECT_NE(modACC::takeoverStage(), "");
    mend();
    EXPECT_TRUE(modACC::retryStoredRows());
    EXPECT_EQ(storedRole(), "PRIMARY");
    EXPECT_EQ(modACC::roleNotStored(), "");
    // PRIMARY stored: the takeover is over, as when the switch stores it at once.
    EXPECT_EQ(modACC::takeoverStage(), "");
}

INSTANTIATE_TEST_SUITE_P(Replaced, ReplacedDuringTheSwitchTest,
                         ::testing::ValuesIn(fileReplacements()),
                         [](const ::testing::TestParamInfo<FileReplacement>& info) {
                             return info.param.name;
                         });

TEST_F(SwitchTest, NewestArchiveNeverOverwrittenByTheRedoCopy) {
    // The newest archive already holds the current sequence's name: it is not replaced.
    ASSERT_TRUE(simctl({"fault", "PRIM", "down"}));
    QFile marker(onMirror(15));
    ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
    marker.write("kept");
    marker.close();
    primaryAnswers = true;
    // Stop before the activation cleans the folder.
    failActivation();
    modSWITCH::SWITCH();
    EXPECT_EQ(TestProgramFolder::readFile(onMirror(15)), "kept");
    EXPECT_EQ(TestProgramFolder::readFile(onMirror(12)), newest);
    EXPECT_FALSE(functionLog().contains("Last Sequence: 15"));
    // The activation failed: no success line, a failure for the operator.
    EXPECT_FALSE(functionLog().contains("MIRROR is activated !"));
    EXPECT_FALSE(functionLog().contains("ROLE SWITCH is ready"));
    EXPECT_TRUE(g::LastError.startsWith("ROLE SWITCH FAILED"));
}

// An activation that did not open the database READ WRITE: the switch takes no cluster
// address (neither its own add nor the reload's) and says why; the minute adds it once the
// database opens.
TEST_F(SwitchTest, ActivationThatDidNotOpenTheDatabaseTakesNoAddress) {
    ASSERT_TRUE(simctl({"fault", "PRIM", "down"}));
    failActivation();
    processes.detached.clear();
    processes.started.clear();
    modSWITCH::SWITCH();
    EXPECT_NE(mirrorOpenMode(), "READ WRITE");
    for (const platform::ProcessSpec& spec : processes.started)
        EXPECT_FALSE(spec.arguments.join(' ').contains("/setipORCL.txt"));
    const QStringList log = functionLog();
    EXPECT_FALSE(log.filter("Public IP " + kPublicIp +
                            " not on this host and not added: this host's "
                            "database answers")
                     .isEmpty())
        << log.join('\n').toStdString();
    EXPECT_TRUE(log.filter("Public IP on").isEmpty());
    EXPECT_TRUE(g::LastError.contains("Public IP " + kPublicIp +
                                      " not set on this host: its database is not READ WRITE"))
        << g::LastError.toStdString();
}

// The open mode is the database's text: whatever it holds, the activation's and the switch's
// lines carry it escaped, and it never starts a line of its own: the mode the label shows (a
// status read), and the mode the standby check finds the standby open in before its recovery.
struct OpenModeCase {
    const char* name;
    bool foundOpen;   // the database answers its forged open mode; else the label shows it
    QString escaped;  // the forged part as the log shows it
    QStringList lines;
};

void PrintTo(const OpenModeCase& c, std::ostream* os) { *os << c.name; }

class OpenModeIsLoggedEscaped : public SwitchTest,
                                public ::testing::WithParamInterface<OpenModeCase> {};

TEST_P(OpenModeIsLoggedEscaped, InEveryLine) {
    const OpenModeCase& c = GetParam();
    const QString forged = "\nROLE SWITCH is ready";
    UiLabel& mode = mainState().lbl_mirror_open_mode;
    QMetaObject::Connection odd;
    if (c.foundOpen) {
        // Open read only, then a terminal control in the database's answer (a line end would
        // split its row).
        engine::runAsSys(DB_FUNC::DoSelect, "alter database open read only;", "LOCAL", "test_open");
        ASSERT_EQ(pair.show("STBY", "open_mode"), "READ ONLY");
        ASSERT_TRUE(simctl(
            {"sql", "STBY", "update v_database set OPEN_MODE = 'READ ONLY' || char(27) || '[2J'"}));
    } else {
        ASSERT_TRUE(simctl({"fault", "PRIM", "down"}));
        failActivation();
        odd = QObject::connect(&mode, &UiLabel::changed, [&mode, &forged] {
            if (!mode.caption().endsWith(forged)) mode.setCaption(mode.caption() + forged);
        });
    }
    mode.setCaption("MOUNTED");
    modSWITCH::SWITCH();
    QObject::disconnect(odd);

    const QStringList log = functionLog();
    if (!c.foundOpen) {
        EXPECT_FALSE(log.contains("ROLE SWITCH is ready"));
    }
    EXPECT_TRUE(log.filter(QRegularExpression("\x1b")).isEmpty()) << log.join('\n').toStdString();
    for (const QString& line : c.lines)
        EXPECT_FALSE(log.filter(QRegularExpression("^.*" + QRegularExpression::escape(line) + ".*" +
                                                   QRegularExpression::escape(c.escaped)))
                         .isEmpty())
            << line.toStdString() << "\n"
            << log.join('\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    SwitchTest, OpenModeIsLoggedEscaped,
    ::testing::Values(OpenModeCase{"ShownByTheLabel",
                                   false,
                                   "\\nROLE SWITCH is ready",
                                   {"mirror_activate : not activated, open mode ",
                                    "ROLE SWITCH FAILED: the mirror is not activated, open mode "}},
                      OpenModeCase{"FoundOpenBeforeTheRecovery",
                                   true,
                                   "\\x1b[2J",
                                   {"mirror_activate : the standby is open (READ ONLY"}}),
    [](const auto& info) { return std::string(info.param.name); });

// No ping could be sent (no ICMP socket for this process): nothing is known of the primary
// host, and the switch says so instead of calling the host down.
TEST_F(SwitchTest, PingThatCouldNotBeSentIsNotTakenForADeadPrimary) {
    primaryNotPinged = "could not ping: no ICMP socket";
    ASSERT_TRUE(simctl({"fault", "PRIM", "down"}));
    modSWITCH::SWITCH();
    const QString told = "the primary host " + QString(SimPair::kPrimaryIp) +
                         " was not pinged (could not ping: no ICMP socket)";
    const QStringList log = functionLog();
    EXPECT_TRUE(log.contains("Redo of the primary NOT rescued: " + told))
        << log.join('\n').toStdString();
    EXPECT_TRUE(log.filter("did not answer").isEmpty());
    EXPECT_TRUE(g::LastError.contains("the primary's last redo not rescued: " + told))
        << g::LastError.toStdString();
}

// This host's database is no standby (activated before, open read write on a current control
// file, as an old primary that stepped down and was never rebuilt), though its label still says
// MOUNTED: the switch claims no activation, takes no address, stores no role and goes on as the
// mirror it is.
TEST_F(SwitchTest, DatabaseThatIsNoStandbyTakesNothingOver) {
    primaryAnswers = false;
    ASSERT_EQ(mirror::mirror_activate("NO"), mirror::Activation::Activated);
    // The host was the primary since (a start as PRIMARY clears the takeover's row): an old
    // primary never rebuilt.
    ASSERT_TRUE(modACC::storeTakeover(QString()));
    mainState().lbl_mirror_open_mode.setCaption("MOUNTED");
    processes.detached.clear();
    processes.started.clear();
    modSWITCH::SWITCH(false);

    const QStringList log = functionLog();
    EXPECT_FALSE(log.contains("MIRROR is activated !"));
    EXPECT_FALSE(log.contains("ROLE SWITCH is ready"));
    EXPECT_TRUE(log.filter("Public IP on").isEmpty());
    EXPECT_EQ(errorLog().filter("modSWITCH.SWITCH() -  - 440:ROLE SWITCH REFUSED on ").size(), 1);
    EXPECT_TRUE(g::LastError.contains("this host's database is not a standby"))
        << g::LastError.toStdString();
    EXPECT_EQ(pair.show("STBY", "open_mode"), "READ WRITE");
    EXPECT_EQ(storedRole(), "MIRROR");
    EXPECT_EQ(g::Config.ROLE, "MIRROR");
    EXPECT_TRUE(mainState().T_DBPing.enabled());
    EXPECT_TRUE(mainState().lbl_PROCESS.caption().isEmpty());
    for (const platform::ProcessSpec& spec : processes.started)
        EXPECT_FALSE(spec.arguments.join(' ').contains("/setipORCL.txt"));
}

// A mirror this host activated itself (the "activate mirror" button) switches over as a
// standby would: the activation has nothing left to do, the address is taken and the role
// stored; the takeover's row is cleared with it.
TEST_F(SwitchTest, MirrorActivatedHereSwitchesOver) {
    primaryAnswers = false;
    ASSERT_EQ(mirror::mirror_activate("NO"), mirror::Activation::Activated);
    ASSERT_EQ(modACC::takeoverStage(), "ACTIVATED");
    ASSERT_TRUE(modACC::storeTakeover("SWITCH ACTIVATED"));
    mainState().txt_sql.setText("");
    modSWITCH::SWITCH(true);
    EXPECT_TRUE(functionLog().contains("MIRROR is activated !"));
    EXPECT_EQ(indexOf(statements(), "activate standby database"), -1);
    expectTakenOver();
    EXPECT_EQ(modACC::takeoverStage(), "");
}

// The program stopped in the middle of a takeover, after the activation had converted the
// database (the old primary had stepped down on "SWITCH"), and the host went down with it: at the
// start the database is mounted to be asked, opened, and the role switch finished: the cluster
// address taken, the services started, the role PRIMARY stored, the takeover's row cleared. The
// primary's redo is not rescued again.
TEST_F(SwitchTest, TakeoverUnderWayIsFinishedAtTheStart) {
    ASSERT_TRUE(modACC::storeTakeover("SWITCH"));
    ASSERT_EQ(mirror::mirror_activate("NO"), mirror::Activation::Activated);
    ASSERT_EQ(modACC::takeoverStage(), "SWITCH ACTIVATED");
    ASSERT_TRUE(simctl({"fault", "STBY", "down"}));
    // The new start: a mirror that knows nothing of its database yet.
    mainState().lbl_mirror_open_mode.setCaption("-");
    mainState().txt_sql.setText("");
    processes.detached.clear();
    processes.started.clear();

    EXPECT_TRUE(modSWITCH::resumeTakeover());
    expectTakenOver();
    EXPECT_EQ(pair.show("STBY", "open_mode"), "READ WRITE");
    EXPECT_EQ(modACC::takeoverStage(), "");
    const QStringList log = functionLog();
    EXPECT_TRUE(
        log.contains("A takeover was under way when the program stopped (TAKEOVER SWITCH "
                     "ACTIVATED), and this host's database is no standby any more (open "
                     "mode MOUNTED, control file type CURRENT): the role switch is "
                     "finished"))
        << log.join('\n').toStdString();
    EXPECT_TRUE(log.contains("ROLE SWITCH is ready"));
    EXPECT_FALSE(log.contains("Ping machine OK! TRY TO GET REDOLOGs"));
    EXPECT_EQ(indexOf(statements(), "activate standby database"), -1);
    EXPECT_FALSE(g::LastError.contains("NOT verified")) << g::LastError.toStdString();
}

// The program stopped after the takeover began but before its activation converted the
// database: the start does not take over on its own (the primary may serve again); it says so
// and clears the row.
TEST_F(SwitchTest, TakeoverStoppedBeforeItsActivationIsNotResumed) {
    ASSERT_TRUE(modACC::storeTakeover("SWITCH"));
    processes.detached.clear();
    processes.started.clear();
    EXPECT_FALSE(modSWITCH::resumeTakeover());
    EXPECT_EQ(storedRole(), "MIRROR");
    EXPECT_EQ(pair.show("STBY", "controlfile_type"), "STANDBY");
    EXPECT_EQ(modACC::takeoverStage(), "");
    EXPECT_TRUE(g::LastError.startsWith(
        "!!! A takeover was under way when the program stopped, before this host's database was "
        "activated (open mode MOUNTED, control file type STANDBY): it is not resumed."))
        << g::LastError.toStdString();
    EXPECT_EQ(errorLog().filter("modSWITCH.resumeTakeover() -  - 440:").size(), 1);
    for (const platform::ProcessSpec& spec : processes.started)
        EXPECT_FALSE(spec.arguments.join(' ').contains("/setipORCL.txt"));

    // The same row with a database that is no standby (activated, here by the button, while the
    // row says no activation began): no conversion of this host's, no takeover either.
    ASSERT_EQ(mirror::mirror_activate("NO"), mirror::Activation::Activated);
    ASSERT_TRUE(modACC::storeTakeover("SWITCH"));
    processes.detached.clear();
    processes.started.clear();
    EXPECT_FALSE(modSWITCH::resumeTakeover());
    EXPECT_EQ(storedRole(), "MIRROR");
    EXPECT_EQ(modACC::takeoverStage(), "");
    EXPECT_TRUE(g::LastError.contains("before this host's activation began"))
        << g::LastError.toStdString();
    EXPECT_EQ(errorLog().filter("modSWITCH.resumeTakeover() -  - 440:").size(), 2);
    for (const platform::ProcessSpec& spec : processes.started)
        EXPECT_FALSE(spec.arguments.join(' ').contains("/setipORCL.txt"));
}

// The mirror received archive 14 but not 13, and the primary host is gone: the activation cannot
// apply 14. The switch goes on, and its closing alarm names that archive with the rest of what
// it could not verify; the archive stays on the new primary, apart from its archive folder.
TEST_F(SwitchTest, ArchiveTheActivationCouldNotApplyIsNamedInTheSwitchsAlarm) {
    primaryAnswers = false;
    ASSERT_TRUE(copyToMirror(14));
    modSWITCH::SWITCH(true);
    expectTakenOver();
    const QString name = archiveName(14).section('/', -1);
    EXPECT_TRUE(g::LastError.contains("1 received archive(s) not applied before the activation (" +
                                      name +
                                      "), the archives are kept in /u01/arch/ORCL_not_applied."))
        << g::LastError.toStdString();
    EXPECT_TRUE(g::LastError.contains("NOT verified"));
    EXPECT_FALSE(QFile::exists(onMirror(14)));
    EXPECT_EQ(TestProgramFolder::readFile(mirrorFile("/u01/arch/ORCL_not_applied/" + name)),
              TestProgramFolder::readFile(onPrimary(14)));
}

// The primary's database is down, its host answers: its current redo is rescued as archive 15.
// Whether the activation applied it is said in the log and in the closing alarm, as the final
// recovery tells it (applied below the sequence it stopped at, not from there on), or that it
// cannot be told; the alarm then says which writes may be lost: those after the copy of the
// current redo when it was applied, else those after the mirror's last copy. It is not applied
// after a gap (archive 13 gone from the primary too); a recovery that says nothing (managed
// recovery runs) cannot tell; and an archive folder that cannot be listed, so that no archive
// is named as left unapplied, tells nothing either way.
struct RescueCase {
    const char* name;
    bool primaryTold;
    enum { Nothing, Gap, ManagedRecovery } before;
    bool folderNotListed;
    enum { Applied, NotApplied, NotKnown } fate;
};

void PrintTo(const RescueCase& c, std::ostream* os) { *os << c.name; }

class RescuedRedoTest : public SwitchTest, public ::testing::WithParamInterface<RescueCase> {};

TEST_P(RescuedRedoTest, WhetherTheRescuedRedoWasAppliedIsSaid) {
    const RescueCase& c = GetParam();
    if (c.before == RescueCase::Gap) {
        ASSERT_TRUE(QFile::remove(onPrimary(13)));
    }
    if (c.before == RescueCase::ManagedRecovery) {
        engine::runAsSys(DB_FUNC::DoSelect,
                         "alter database recover managed standby database disconnect;", "LOCAL",
                         "test_managed");
        ASSERT_EQ(pair.show("STBY", "managed_recovery"), "1");
    }
    if (c.folderNotListed) {
        // The archive folder goes once the final recovery has run: the activation cannot list
        // what it left unapplied.
        processes.afterRealEnd = [this](const platform::ProcessSpec& spec) {
            if (!QFile::exists(spec.arguments.value(1).mid(1))) return;
            const QString script = TestProgramFolder::readFile(spec.arguments.value(1).mid(1));
            if (script.contains("shutdown abort") && script.contains("recover"))
                QDir().rename(mirrorFile("/u01/arch/ORCL"), mirrorFile("/u01/arch/ORCL_gone"));
        };
    }
    ASSERT_TRUE(simctl({"fault", "PRIM", "down"}));
    modSWITCH::SWITCH(c.primaryTold);

    expectTakenOver();
    EXPECT_EQ(mirror::activationNotKnown().contains("could not be listed"), c.folderNotListed);
    const QString redo = "The old primary's current redo (sequence 15), rescued as " +
                         archiveName(15).section('/', -1);
    const QString said =
        c.fate == RescueCase::Applied      ? redo + ", was applied before the activation"
        : c.fate == RescueCase::NotApplied ? redo + ", was NOT applied before the activation"
                                           : redo +
                                                 ": whether it was applied before the activation "
                                                 "cannot be told";
    EXPECT_TRUE(functionLog().contains(said)) << functionLog().join('\n').toStdString();
    EXPECT_TRUE(g::LastError.contains("NOT verified")) << g::LastError.toStdString();
    EXPECT_TRUE(g::LastError.contains(said + ".")) << g::LastError.toStdString();
    EXPECT_TRUE(g::LastError.contains(
        QString("Writes the old primary ") + SimPair::kPrimaryIp + " took after " +
        (c.fate == RescueCase::Applied ? "the copy of its current redo"
                                       : "the mirror's last copy") +
        " may be lost."))
        << g::LastError.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    SwitchTest, RescuedRedoTest,
    ::testing::Values(RescueCase{"AppliedWithTheOldPrimaryNotTold", false, RescueCase::Nothing,
                                 false, RescueCase::Applied},
                      RescueCase{"NotAppliedAfterAGap", true, RescueCase::Gap, false,
                                 RescueCase::NotApplied},
                      RescueCase{"NotKnownUnderManagedRecovery", true, RescueCase::ManagedRecovery,
                                 false, RescueCase::NotKnown},
                      RescueCase{"AppliedWithTheFolderNotListed", false, RescueCase::Nothing, true,
                                 RescueCase::Applied},
                      RescueCase{"NotAppliedAfterAGapWithTheFolderNotListed", true, RescueCase::Gap,
                                 true, RescueCase::NotApplied},
                      RescueCase{"NotKnownUnderManagedRecoveryWithTheFolderNotListed", true,
                                 RescueCase::ManagedRecovery, true, RescueCase::NotKnown}),
    [](const auto& info) { return std::string(info.param.name); });

// The primary's database stops and the mirror's program starts again at once, so nothing of
// the primary was looked up since: what the rescue and the activation need of it comes from the
// rows stored when the primary last named it. The primary archived 13 and 14 and holds 15 in
// its current redo member.
struct RestartCase {
    const char* name;
    bool hostAnswers;  // the primary's host answers the ping (its files can be read)
    // The stored rows: "stored" as the primary named them; "refreshed" stale ones (from before
    // the primary's structure changed) that the primary's next answer replaced; "none" in a
    // configuration database made before the rows existed.
    const char* rows;
    bool reload;         // the settings loaded again after the start
    QList<int> applied;  // the sequences past 12 the activation applies
    QStringList alarm;   // parts of the switch's closing alarm; none: verified
};

void PrintTo(const RestartCase& c, std::ostream* os) { *os << c.name; }

class RestartedSwitchTest : public SwitchTest, public ::testing::WithParamInterface<RestartCase> {
  protected:
    // The program starts again: nothing of the primary is known in memory.
    static void restart() {
        mirror::newest_archive_file.clear();
        primary::control_files.clear();
        primary::control_file_count = 0;
        primary::redo_log_files.clear();
        primary::redo_log_file_count = 0;
        mainState().lbl_last_copied_log.setCaption("0");
    }
};

TEST_P(RestartedSwitchTest, FailoverTakesWhatThePrimaryNamedBeforeTheStart) {
    const RestartCase& c = GetParam();
    const QString redoLogs =
        "/u01/oradata/ORCL/redo01.log;/u01/oradata/ORCL/redo02.log;"
        "/u01/oradata/ORCL/redo03.log";
    ASSERT_EQ(modACC::primaryArchiveFolder(), "/u01/arch/ORCL");
    ASSERT_EQ(modACC::primaryRedoLogFiles().join(';'), redoLogs);
    if (QString(c.rows) == "refreshed") {
        modACC::ACC_Do(
            "update CONFIG set VAL = '/u01/old_arch' where VAR = "
            "'PRIMARY_ARCHIVE_FOLDER'");
        modACC::ACC_Do(
            "update CONFIG set VAL = '/u01/old/redo1.log' where VAR = "
            "'PRIMARY_REDO_LOGS'");
        primary::primary_get_parameters();
        mirror::mirror_last_copied_log();
        EXPECT_EQ(modACC::primaryArchiveFolder(), "/u01/arch/ORCL");
        EXPECT_EQ(modACC::primaryRedoLogFiles().join(';'), redoLogs);
    }
    if (QString(c.rows) == "none")
        modACC::ACC_Do(
            "delete from CONFIG where VAR in ('PRIMARY_ARCHIVE_FOLDER', 'PRIMARY_REDO_LOGS')");
    primaryAnswers = c.hostAnswers;
    // Unheard of by the rescue's primary, the mirror received 14 but not 13.
    if (!c.hostAnswers) {
        ASSERT_TRUE(copyToMirror(14));
    }
    ASSERT_TRUE(simctl({"fault", "PRIM", "down"}));
    restart();
    if (c.reload) modACC::ACC_READ_CONFIG();
    g::LastError.clear();

    modSWITCH::SWITCH();
    expectTakenOver();
    EXPECT_EQ(pair.show("STBY", "open_mode"), "READ WRITE");
    const QString alert =
        TestProgramFolder::readFile(mirrorFile("/u01/admin/ORCL/bdump/alert_ORCL.log"));
    for (int sequence : {13, 14, 15})
        EXPECT_EQ(alert.contains("Media Recovery Log " + archiveName(sequence)),
                  c.applied.contains(sequence))
            << sequence;
    if (c.alarm.isEmpty()) {
        EXPECT_FALSE(g::LastError.contains("NOT verified")) << g::LastError.toStdString();
    }
    for (const QString& part : c.alarm)
        EXPECT_TRUE(g::LastError.contains(part)) << part.toStdString() << "\n"
                                                 << g::LastError.toStdString();
}

const QString kRedoNotKnown =
    "the primary's last redo not rescued: the primary's online redo logs are not known (its "
    "database named none since the program started, and none are stored)";
const QString kFolderNotKnown =
    "the mirror's archive folder is not known (the primary named none since the program "
    "started, and none is stored): the recovery stopped at sequence 13";

INSTANTIATE_TEST_SUITE_P(
    SwitchTest, RestartedSwitchTest,
    ::testing::Values(
        RestartCase{"DatabaseDown", true, "stored", false, {13, 14, 15}, {}},
        RestartCase{"DatabaseDownAfterAReload", true, "stored", true, {13, 14, 15}, {}},
        RestartCase{"StaleRowsRefreshedBefore", true, "refreshed", false, {13, 14, 15}, {}},
        RestartCase{"HostCutOff",
                    false,
                    "stored",
                    false,
                    {},
                    {"the primary host did not answer a ping",
                     "1 received archive(s) not applied before the activation "
                     "(1_14_600000001.dbf)"}},
        RestartCase{"MadeBeforeTheRows",
                    true,
                    "none",
                    false,
                    {},
                    {kRedoNotKnown, kFolderNotKnown, "Writes the old primary"}}),
    [](const auto& info) { return std::string(info.param.name); });

// The program stopped at a step of the takeover and started again; the primary's database is
// down, its host answers. Stopped after the rescue copied the primary's current redo (sequence 15)
// but before the activation converted the database (the takeover's row at either stage), the
// start finishes nothing and the next failover rescues again: the copy the first run made is this
// program's own, of the redo as it still is, so it counts as rescued, is not copied again, and the
// report says so and whether it was applied. Stopped after the conversion, the start finishes the
// switch without a rescue, and the report names the copy made before the restart. On 9.2 the
// names carry no incarnation; on 10.2 they do.
enum class StoppedAt { AfterTheRescue, BeforeTheConversion, AfterTheConversion };

struct TakeoverRestartCase {
    const char* name;
    const char* release;
    StoppedAt stoppedAt;
};

void PrintTo(const TakeoverRestartCase& c, std::ostream* os) { *os << c.name; }

class TakeoverRestartTest : public SwitchTest,
                            public ::testing::WithParamInterface<TakeoverRestartCase> {
  protected:
    TakeoverRestartTest() : SwitchTest({"--version", GetParam().release}) {}
};

TEST_P(TakeoverRestartTest, RedoRescuedBeforeTheRestartIsTheProgramsOwnCopy) {
    const TakeoverRestartCase& c = GetParam();
    const QString redo = archiveName(15).section('/', -1);
    const QString parameterFile = g::Config.INIT_ORA;
    ASSERT_TRUE(simctl({"fault", "PRIM", "down"}));
    // The first run rescues the redo; its activation does not get as far as the conversion.
    failActivation();
    modSWITCH::SWITCH();
    ASSERT_TRUE(QFile::exists(onMirror(15)));
    ASSERT_NE(pair.show("STBY", "controlfile_type"), "CURRENT");
    // What the stop left: the role not yet stored, the takeover's row at its stage.
    g::Config.INIT_ORA = parameterFile;
    for (const QString& ctl : primary::control_files)
        QDir(mirrorFile(ctl + "_cpy")).removeRecursively();
    modBACKUP_RESTORE::copy_controlfiles();
    ASSERT_TRUE(modACC::storeRole("MIRROR"));
    ASSERT_TRUE(modACC::storeTakeover(
        c.stoppedAt == StoppedAt::AfterTheRescue ? "SWITCH" : "SWITCH ACTIVATED"));
    if (c.stoppedAt == StoppedAt::AfterTheConversion) {
        ASSERT_EQ(mirror::mirror_activate("NO"), mirror::Activation::Activated);
        ASSERT_TRUE(simctl({"fault", "STBY", "down"}));
    }
    QFile::remove(modLOG::functionLogPath());
    // The new start: nothing of the primary in memory.
    mirror::newest_archive_file.clear();
    primary::redo_log_files.clear();
    primary::redo_log_file_count = 0;
    mainState().lbl_last_copied_log.setCaption("0");
    mainState().lbl_mirror_open_mode.setCaption("-");
    modACC::ACC_READ_CONFIG();
    g::LastError.clear();

    const bool resumed = modSWITCH::resumeTakeover();
    EXPECT_EQ(resumed, c.stoppedAt == StoppedAt::AfterTheConversion);
    if (!resumed) modSWITCH::SWITCH();

    const QStringList log = functionLog();
    expectTakenOver();
    EXPECT_EQ(pair.show("STBY", "open_mode"), "READ WRITE") << log.join('\n').toStdString();
    EXPECT_TRUE(log.filter("Redo of the primary NOT rescued").isEmpty())
        << log.join('\n').toStdString();
    const QString rescued = "The old primary's current redo (sequence 15) was rescued as " + redo +
                            " before the program was restarted";
    EXPECT_EQ(log.filter(rescued).size(), 1) << log.join('\n').toStdString();
    const QString fate = "The old primary's current redo (sequence 15), rescued as " + redo +
                         (resumed ? ": whether it was applied before the activation cannot be told"
                                  : ", was applied before the activation");
    EXPECT_TRUE(log.contains(fate)) << log.join('\n').toStdString();
    if (!resumed) {
        EXPECT_TRUE(log.contains(rescued + ": not copied again"));
    }
}

INSTANTIATE_TEST_SUITE_P(
    SwitchTest, TakeoverRestartTest,
    ::testing::Values(
        TakeoverRestartCase{"Release9_AfterTheRescue", "9.2.0.8.0", StoppedAt::AfterTheRescue},
        TakeoverRestartCase{"Release9_BeforeTheConversion", "9.2.0.8.0",
                            StoppedAt::BeforeTheConversion},
        TakeoverRestartCase{"Release9_AfterTheConversion", "9.2.0.8.0",
                            StoppedAt::AfterTheConversion},
        TakeoverRestartCase{"Release10_AfterTheRescue", "10.2.0.4.0", StoppedAt::AfterTheRescue},
        TakeoverRestartCase{"Release10_BeforeTheConversion", "10.2.0.4.0",
                            StoppedAt::BeforeTheConversion},
        TakeoverRestartCase{"Release10_AfterTheConversion", "10.2.0.4.0",
                            StoppedAt::AfterTheConversion}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SwitchTest, PrimaryUnreachable) {
    primaryAnswers = false;
    ASSERT_TRUE(simctl({"fault", "PRIM", "down"}));
    modSWITCH::SWITCH();
    EXPECT_FALSE(functionLog().contains("Ping machine OK! TRY TO GET REDOLOGs"));
    EXPECT_FALSE(QFile::exists(onMirror(13)));
    EXPECT_TRUE(functionLog().contains("MIRROR is activated !"));
    expectTakenOver();
}

TEST_F(SwitchTest, ClusterAddressWaitIsBounded) {
    primaryAnswers = false;
    publicAnswers = 1000;
    modSWITCH::SWITCH();
    EXPECT_EQ(functionLog().filter("Ping Public IP: OK").size(), modSWITCH::kPublicIpPolls);
    EXPECT_EQ(std::count(clock.sleeps.begin(), clock.sleeps.end(), modSWITCH::kPublicIpLookMs),
              modSWITCH::kPublicIpPolls * modSWITCH::kPublicIpPollMs / modSWITCH::kPublicIpLookMs);
    EXPECT_TRUE(g::LastError.contains("Public IP still answers"));
    expectTakenOver();
}

// The old primary releases the address during the second poll: that poll ends at the look that
// finds it free, and each poll wrote its one line.
TEST_F(SwitchTest, ReleasedAddressEndsTheWaitAtTheNextLook) {
    primaryAnswers = false;
    const int looksPerPoll = modSWITCH::kPublicIpPollMs / modSWITCH::kPublicIpLookMs + 1;
    publicAnswers = looksPerPoll + 2;
    modSWITCH::SWITCH();
    EXPECT_EQ(functionLog().filter("Ping Public IP: "),
              QStringList({"Ping Public IP: OK", "Ping Public IP: NOK"}));
    EXPECT_EQ(std::count(clock.sleeps.begin(), clock.sleeps.end(), modSWITCH::kPublicIpLookMs),
              looksPerPoll - 1 + 2);
    EXPECT_FALSE(g::LastError.contains("Public IP still answers"));
    expectTakenOver();
}

TEST_F(SwitchTest, AddressAlreadyOnThisHostEndsTheWaitAtOnce) {
    primaryAnswers = false;
    publicAnswers = 1000;
    addresses = {"203.0.113.100", kPublicIp};
    modSWITCH::SWITCH();
    EXPECT_EQ(functionLog().filter("Ping Public IP: "), QStringList({"Ping Public IP: IsSet"}));
}

// The mirror's proof that it is not the one cut off: its default gateway answers on its link.
TEST(NetworkBeyondPrimaryTest, GatewayMustAnswerAndNotBeThePrimary) {
    TestProgramFolder folder;
    FakeClock clock;
    FakeProcesses processes;
    g::Config.REMOTE_IP = "192.0.2.2";
    const auto original = platform::defaultGateway;
    std::optional<platform::Gateway> gateway;
    platform::defaultGateway = [&] { return gateway; };
    const struct {
        std::optional<platform::Gateway> gateway;
        FakeProcesses::Outcome arping;
        bool reached;
        const char* verified;
    } cases[] = {
        {platform::Gateway{"192.0.2.254", "eth0"},
         {},
         true,
         "the default gateway 192.0.2.254 on eth0 answered (arping)"},
        {platform::Gateway{"192.0.2.254", "eth0"},
         {FakeProcesses::Runs::EndsAtOnce, 1},
         false,
         "the default gateway 192.0.2.254 on eth0 gave no answer within 3 s (arping exit code 1)"},
        {platform::Gateway{"192.0.2.254", "eth0"},
         {FakeProcesses::Runs::CannotStart},
         false,
         "the default gateway 192.0.2.254 on eth0 gave no answer within 3 s (arping exit code -1)"},
        {std::nullopt, {}, false, "no default gateway in this host's routing table"},
        {platform::Gateway{"192.0.2.2", "eth0"},
         {},
         false,
         "the default gateway 192.0.2.2 is the primary host itself"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.verified);
        gateway = c.gateway;
        processes.outcomes["arping"] = c.arping;
        processes.started.clear();
        QString verified;
        EXPECT_EQ(modSWITCH::networkBeyondPrimary(&verified), c.reached);
        EXPECT_EQ(verified, c.verified);
        // Only the gateway is asked, on its own interface; never the primary.
        if (c.reached) {
            EXPECT_EQ(processes.started.at(0).arguments,
                      QStringList({"-q", "-f", "-c", "3", "-w", "3", "-I", "eth0", "192.0.2.254"}));
        }
    }
    platform::defaultGateway = original;
}

// The rescue names archives as the mirror's newest one is named, by the whole run of digits that
// holds its sequence; where the thread's number equals it, by the cut the folder's archives follow.
TEST(ArchiveNamingTest, SequencesByTheirRunOfDigits) {
    struct Case {
        const char* name;
        double sequence;
        QStringList folder;
        double next;
        const char* renamed;  // empty: the name does not hold the sequence
    };
    const Case cases[] = {
        {"ARC00118_0612.001", 118, {}, 121, "ARC00121_0612.001"},
        {"ARC00999_0612.001", 999, {}, 1000, "ARC01000_0612.001"},
        {"1_118_600000001.dbf", 118, {}, 119, "1_119_600000001.dbf"},
        {"1_9_600000001.dbf", 9, {}, 10, "1_10_600000001.dbf"},
        {"ARC00118_0612.001", 11, {}, 12, ""},
        // Sequence 1 of a new incarnation beside thread 1: the cut the other archives follow,
        // and without any, the sequence after the thread as Oracle's default format has it.
        {"1_1_600000002.dbf",
         1,
         {"1_1_600000002.dbf", "1_2_600000002.dbf"},
         3,
         "1_3_600000002.dbf"},
        {"ARC00001_0612.001",
         1,
         {"ARC00001_0612.001", "ARC00002_0612.001"},
         3,
         "ARC00003_0612.001"},
        {"1_1_600000002.dbf", 1, {}, 3, "1_3_600000002.dbf"},
    };
    for (const Case& c : cases) {
        const std::optional<archive_files::ArchiveNaming> naming =
            archive_files::likeliestNaming(archive_files::namingsOf(c.name, c.sequence), c.folder);
        EXPECT_EQ(naming ? naming->nameFor(c.next) : QString(), c.renamed) << c.name;
    }
    // Names of the same incarnation follow the naming; another incarnation's, with the same
    // sequence, and a transfer's zip do not.
    const archive_files::ArchiveNaming naming =
        archive_files::namingsOf("1_12_600000002.dbf", 12).at(0);
    EXPECT_EQ(naming.sequenceOf("1_15_600000002.dbf"), 15);
    EXPECT_EQ(naming.sequenceOf("1_12_600000001.dbf"), std::nullopt);
    EXPECT_EQ(naming.sequenceOf("1_12_600000002.dbf.zip"), std::nullopt);
    EXPECT_EQ(naming.sequenceOf("1__600000002.dbf"), std::nullopt);
}

TEST(IsSetPupIPTest, ExactAddressOfAnInterface) {
    // The real interface list: loopback is always there.
    EXPECT_EQ(modSWITCH::IsSetPupIP("127.0.0.1"), 1);
    EXPECT_EQ(modSWITCH::IsSetPupIP("127.0.0.10"), -1);
    EXPECT_EQ(modSWITCH::IsSetPupIP("127.0.0"), -1);
    EXPECT_EQ(modSWITCH::IsSetPupIP(""), -1);
}
