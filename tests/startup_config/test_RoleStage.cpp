#include <gtest/gtest.h>

#include <algorithm>

#include <QDir>
#include <QFile>
#include <QScopeGuard>

#include "shared_state/Globals.h"
#include "shared_state/RoleState.h"
#include "shared_state/frm_MAIN_State.h"
#include "startup_config/ErrorLine.h"
#include "startup_config/OperatorAlarm.h"
#include "startup_config/SqliteDb.h"
#include "startup_config/modACC.h"
#include "startup_config/modLOG.h"
#include "tests/support/FakeClock.h"
#include "tests/support/FakeProcesses.h"
#include "tests/support/TestProgramFolder.h"

namespace {

// The duplicate address detection for the cluster address 192.0.2.10 on eth0.
const QStringList kDetection = {"-D", "-q", "-c", "2", "-w", "3", "-I", "eth0", "192.0.2.10"};

class RoleTest : public ::testing::Test {
  protected:
    void SetUp() override {
        folder.addConfigDatabase("host1_ORCL.mdb");
        g::ConfigFile = "host1_ORCL.mdb";
        g::ExeName = "Duplanexis";
        frm_MAIN_State::zipReplyPort = 0;
        modACC::ACC_Connect();
        for (const auto& [key, value] : std::initializer_list<std::pair<const char*, const char*>>{
                 {"WEB_PORT", "0"},
                 {"SOCKET_PORT", "0"},
                 {"LOCAL_SID", "ORCL"},
                 {"LOCAL_HOST_NAME", "host1"},
                 {"PUBLIC_IP", "192.0.2.10"},
                 {"SUBNET_MASK", "255.255.255.0"},
                 {"LAN_NAME", "eth0"},
                 {"LOCAL_IP", "192.0.2.1"},
                 {"REMOTE_IP", "192.0.2.2"},
                 {"ROLE_SWITCH", "true"}})
            set(key, value);
        // As the main window installs it: this host's own database answers `openMode`.
        modACC::setOpenModeReader([this] { return openMode; });
    }
    void TearDown() override { frm_MAIN_State::zipReplyPort = 49157; }

    void set(const QString& key, const QString& value) {
        modACC::ACC_Do("delete from CONFIG where VAR = ?", {key});
        modACC::ACC_Do("insert into CONFIG (VAR, VAL) values (?, ?)", {key, value});
    }
    QString script(const char* name) const {
        return TestProgramFolder::readFile(folder.path() + "/IP-SWITCH/" + name);
    }
    QStringList errors() const { return TestProgramFolder::readLines(modLOG::errorLogPath()); }

    // The adds of the address script (waited for) and the duplicate address detections run so
    // far.
    qsizetype adds() const {
        return std::count_if(processes.started.begin(), processes.started.end(),
                             [](const platform::ProcessSpec& spec) {
                                 return spec.program == "ip" &&
                                        spec.arguments.join(' ').contains("setipORCL.txt");
                             });
    }
    qsizetype detections() const {
        return std::count_if(
            processes.started.begin(), processes.started.end(),
            [](const platform::ProcessSpec& spec) { return spec.program == "arping"; });
    }

    TestProgramFolder folder;
    FakeClock clock;
    FakeProcesses processes;
    QString openMode = "READ WRITE";
};

}  // namespace

TEST_F(RoleTest, PrimaryTakesTheAddressAndStartsServices) {
    set("ROLE", "PRIMARY");
    modACC::ACC_Do("insert into SERVICES values (20, 'P', '/usr/bin/monitor --quiet')");
    modACC::ACC_Do("insert into SERVICES values (10, 'S', 'oracle-listener')");
    modACC::ACC_Do("insert into SERVICES values (30, 's', 'skipped')");
    modACC::ACC_READ_CONFIG();

    frm_MAIN_State& main = mainState();
    EXPECT_EQ(main.lbl_ROLE.caption(), "PRIMARY");
    for (WindowTimer* timer : {&main.T_DBPing, &main.T_SWITCH_LOG_TIMER, &main.Timer1}) {
        EXPECT_EQ(timer->interval(), 0);
        EXPECT_FALSE(timer->enabled());
    }
    EXPECT_TRUE(main.T_SCHED.enabled());
    EXPECT_TRUE(main.wsWEB.isListening());
    EXPECT_TRUE(main.wsPRIMARY.isListening());
    EXPECT_FALSE(main.wsZIP.isListening());
    EXPECT_FALSE(main.frm_BUTTON.visible());

    // The first load has no scripts of a previous load: it writes them first and runs the new
    // one, so a new primary takes the cluster address at once, once the duplicate address
    // detection on its interface got no reply. The add is waited for (what the load says of the
    // address next is what it made so); its gratuitous ARP runs on.
    ASSERT_EQ(processes.started.size(), 3u);
    EXPECT_EQ(processes.started[0].program, "arping");
    EXPECT_EQ(processes.started[0].arguments, kDetection);
    EXPECT_EQ(processes.started[1].program, "ip");
    EXPECT_EQ(processes.started[1].arguments,
              QStringList({"-batch", folder.path() + "/IP-SWITCH/setipORCL.txt"}));
    EXPECT_EQ(processes.started[2].program, "systemctl");
    EXPECT_EQ(processes.started[2].arguments, QStringList({"start", "--", "oracle-listener"}));
    ASSERT_EQ(processes.detached.size(), 2u);
    EXPECT_EQ(processes.detached[0].program, "arping");
    EXPECT_EQ(processes.detached[0].arguments,
              QStringList({"-U", "-c", "3", "-I", "eth0", "192.0.2.10"}));
    EXPECT_EQ(processes.detached[1].program, "/usr/bin/monitor");
    EXPECT_EQ(processes.detached[1].arguments, QStringList({"--quiet"}));
    EXPECT_TRUE(processes.detached[1].visible);
    EXPECT_EQ(script("setipORCL.txt"), "address add 192.0.2.10/24 dev eth0\n");
    EXPECT_EQ(script("unsetipORCL.txt"), "address del 192.0.2.10/24 dev eth0\n");
    EXPECT_TRUE(main.Text1.text().contains("Public IP on PRIMARY is set to : 192.0.2.10"));

    // The next load runs the script just written, with a gratuitous ARP after it; a program
    // that already runs with the row's arguments is not started again.
    processes.detached.clear();
    processes.processList = {{4242, "/usr/bin/monitor", {"monitor", "--quiet"}}};
    set("PUBLIC_IP", "192.0.2.11");
    modACC::ACC_READ_CONFIG();
    EXPECT_EQ(adds(), 2);
    ASSERT_EQ(processes.detached.size(), 1u);
    EXPECT_EQ(processes.detached[0].program, "arping");
    EXPECT_EQ(processes.detached[0].arguments.mid(4), QStringList({"eth0", "192.0.2.10"}));
    EXPECT_EQ(script("setipORCL.txt"), "address add 192.0.2.11/24 dev eth0\n");
    EXPECT_TRUE(errors().isEmpty());
}

TEST_F(RoleTest, MirrorReleasesTheAddressAndStopsServices) {
    set("ROLE", "primary");  // anything but PRIMARY gives the mirror
    modACC::ACC_Do("insert into SERVICES values (1, 'S', 'app-server')");
    modACC::ACC_Do("insert into SERVICES values (2, 'P', '/usr/bin/monitor --quiet')");
    modACC::ACC_READ_CONFIG();

    frm_MAIN_State& main = mainState();
    EXPECT_EQ(main.T_DBPing.interval(), 10000);
    EXPECT_TRUE(main.T_DBPing.enabled());
    EXPECT_EQ(main.T_SWITCH_LOG_TIMER.interval(), 1000);
    EXPECT_TRUE(main.T_SWITCH_LOG_TIMER.enabled());
    EXPECT_TRUE(main.Timer1.enabled());
    EXPECT_TRUE(main.T_SCHED.enabled());
    EXPECT_TRUE(main.wsZIP.isListening());
    EXPECT_FALSE(main.wsPRIMARY.isListening());
    EXPECT_TRUE(main.frm_BUTTON.visible());

    // The release is waited for, as the add is.
    ASSERT_EQ(processes.started.size(), 2u);
    EXPECT_EQ(processes.started[0].program, "ip");
    EXPECT_EQ(processes.started[0].arguments,
              QStringList({"-batch", folder.path() + "/IP-SWITCH/unsetipORCL.txt"}));
    EXPECT_EQ(processes.started[1].arguments, QStringList({"stop", "--", "app-server"}));
    EXPECT_EQ(clock.sleeps, std::vector<int>({10000}));
    // The program is stopped twice, by its whole command line.
    EXPECT_EQ(processes.terminated, std::vector<QString>(2, "/usr/bin/monitor --quiet"));
    const QString log = main.Text1.text();
    EXPECT_TRUE(log.contains("Stop service: app-server"));
    EXPECT_TRUE(log.contains("Stop program: /usr/bin/monitor --quiet"));
    EXPECT_TRUE(log.contains("Public IP released : 192.0.2.10"));
}

TEST_F(RoleTest, MirrorFlagsDecideSwitchesAndWarnings) {
    struct Case {
        const char* tempMirror;
        const char* roleSwitch;
        const char* delay;
        int recoverBox;
        int logSwitch;
        bool roleWarning;
        bool delayWarning;
        bool recoverTo;
    };
    const Case cases[] = {
        {"false", "true", "0", 1, 1, false, false, false},
        {"true", "true", "0", 1, 0, false, false, false},
        {"false", "false", "0", 1, 1, true, false, false},
        {"false", "true", "30", 1, 1, false, true, true},
        {"false", "true", "0", 0, 1, false, false, true},  // unticked recovery keeps the button
        {"false", "true", "soon", 1, 1, false, true, true},
        // Typed by hand: any letter case reads; a text that is neither keeps failover off and
        // makes the mirror a temporary one.
        {"False", "TRUE", "0", 1, 1, false, false, false},
        {"TRUE", "True", "0", 1, 0, false, false, false},
        {"false", "FALSE", "0", 1, 1, true, false, false},
        {"false", "no", "0", 1, 1, true, false, false},
        {"yes", "true", "0", 1, 0, false, false, false},
    };
    set("ROLE", "MIRROR");
    for (const Case& c : cases) {
        set("TEMP_MIRROR", c.tempMirror);
        set("ROLE_SWITCH", c.roleSwitch);
        set("RecoveryDelay", c.delay);
        mainState().chk_recover.setValue(c.recoverBox);
        modACC::ACC_READ_CONFIG();
        const frm_MAIN_State& main = mainState();
        const std::string name = std::string(c.tempMirror) + "/" + c.roleSwitch + "/" + c.delay;
        EXPECT_EQ(main.chk_LogSwitch.value(), c.logSwitch) << name;
        EXPECT_EQ(main.lbl_ROLE_SWITCH.visible(), c.roleWarning) << name;
        EXPECT_EQ(main.lbl_DELAYED.visible(), c.delayWarning) << name;
        EXPECT_EQ(main.cmd_RECOVER_TO.enabled(), c.recoverTo) << name;
        if (c.delayWarning) {
            EXPECT_EQ(main.lbl_DELAYED.caption(),
                      QString("Recovering delayed ") + c.delay + " minutes !!!");
        }
    }
}

TEST_F(RoleTest, UncheckedAddressSettingsNeverReachAScript) {
    set("ROLE", "MIRROR");
    set("LAN_NAME", "eth0 dev lo\naddress flush");
    modACC::ACC_READ_CONFIG();
    EXPECT_EQ(script("setipORCL.txt"), "");
    EXPECT_EQ(script("unsetipORCL.txt"), "");
    ASSERT_FALSE(errors().isEmpty());
    EXPECT_TRUE(errors().last().contains("modACC.ACC_READ_CONFIG() -  - 5:Invalid cluster address"))
        << errors().join('\n').toStdString();

    // The default mask is fine; a mask with a hole is not.
    set("LAN_NAME", "eth0");
    set("SUBNET_MASK", "255.0.255.0");
    modACC::ACC_READ_CONFIG();
    EXPECT_EQ(script("setipORCL.txt"), "");
    set("SUBNET_MASK", "255.255. 252.0");  // blanks are removed at load
    modACC::ACC_READ_CONFIG();
    EXPECT_EQ(script("setipORCL.txt"), "address add 192.0.2.10/22 dev eth0\n");
}

TEST_F(RoleTest, TakenPortIsReportedAndTheLoadGoesOn) {
    ListeningSocket holder;
    QString error;
    ASSERT_TRUE(holder.listen(&error));
    set("ROLE", "PRIMARY");
    set("SOCKET_PORT", QString::number(holder.listeningPort()));
    modACC::ACC_READ_CONFIG();
    EXPECT_FALSE(mainState().wsPRIMARY.isListening());
    ASSERT_EQ(errors().size(), 1);
    EXPECT_TRUE(errors()[0].contains("modACC.ACC_READ_CONFIG() -  - 10048:"));
    EXPECT_EQ(script("setipORCL.txt"), "address add 192.0.2.10/24 dev eth0\n");
}

// The address scripts of the last good load stay when a load cannot make new ones: settings
// that give no script, or a configuration another program holds locked (nothing can be read).
TEST_F(RoleTest, AddressScriptsSurviveALoadThatCannotRenewThem) {
    const QString setip = "address add 192.0.2.10/24 dev eth0\n";
    const QString unsetip = "address del 192.0.2.10/24 dev eth0\n";
    set("ROLE", "MIRROR");
    modACC::ACC_READ_CONFIG();
    ASSERT_EQ(script("setipORCL.txt"), setip);
    ASSERT_EQ(script("unsetipORCL.txt"), unsetip);
    for (const char* name : {"setipORCL.txt", "unsetipORCL.txt"})
        EXPECT_EQ(QFile::permissions(folder.path() + "/IP-SWITCH/" + name),
                  QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);

    set("LAN_NAME", "");
    modACC::ACC_READ_CONFIG();
    EXPECT_EQ(script("setipORCL.txt"), setip);
    EXPECT_EQ(script("unsetipORCL.txt"), unsetip);
    EXPECT_TRUE(errors().last().contains("address scripts kept"));
    set("LAN_NAME", "eth0");

    const int busyTimeout = SqliteDb::busyTimeoutMs;
    const auto restore = qScopeGuard([busyTimeout] { SqliteDb::busyTimeoutMs = busyTimeout; });
    SqliteDb::busyTimeoutMs = 0;
    modACC::ACC_Connect();
    SqliteDb other;
    other.open(folder.path() + "/CONFIG/host1_ORCL.mdb");
    other.exec("begin exclusive");
    modACC::ACC_READ_CONFIG();
    other.exec("rollback");
    EXPECT_EQ(script("setipORCL.txt"), setip);
    EXPECT_EQ(script("unsetipORCL.txt"), unsetip);
    // Nothing but the two scripts in the folder: no temporary file is left behind.
    EXPECT_EQ(QDir(folder.path() + "/IP-SWITCH").entryList(QDir::Files | QDir::Hidden),
              QStringList({"setipORCL.txt", "unsetipORCL.txt"}));
}

// A port text that is no port is reported; the socket keeps its previous port and listens
// there, and a socket that never had one stays closed instead of taking a random port.
TEST_F(RoleTest, PortThatIsNoPortKeepsThePreviousOne) {
    set("ROLE", "PRIMARY");
    set("SOCKET_PORT", "abc");
    set("WEB_PORT", "8o8o");
    modACC::ACC_READ_CONFIG();
    EXPECT_FALSE(mainState().wsPRIMARY.isListening());
    EXPECT_FALSE(mainState().wsWEB.isListening());
    ASSERT_EQ(errors().size(), 2) << errors().join('\n').toStdString();
    EXPECT_TRUE(
        errors()[0].endsWith("modACC.ACC_READ_CONFIG() -  - 13:Type mismatch: WEB_PORT "
                             "\"8o8o\""));
    EXPECT_TRUE(errors()[1].endsWith(
        "modACC.ACC_READ_CONFIG() -  - 13:Type mismatch: SOCKET_PORT \"abc\""));

    quint16 port = 0;
    {
        ListeningSocket probe;
        QString error;
        ASSERT_TRUE(probe.listen(&error)) << error.toStdString();
        port = probe.listeningPort();
    }
    set("SOCKET_PORT", QString::number(port));
    modACC::ACC_READ_CONFIG();
    ASSERT_TRUE(mainState().wsPRIMARY.isListening());
    for (const char* text : {"70000", "-1", "12.5", ""}) {
        set("SOCKET_PORT", text);
        modACC::ACC_READ_CONFIG();
        EXPECT_TRUE(mainState().wsPRIMARY.isListening()) << text;
        EXPECT_EQ(mainState().wsPRIMARY.listeningPort(), port) << text;
        EXPECT_TRUE(errors().last().contains("SOCKET_PORT \"" + QString(text) + "\"")) << text;
    }
}

// Before an add, the duplicate address detection: an address another host answers for
// (arping got a reply), or one that could not be checked, is not added. The alarm and its error
// line go out once per series of refusals, each later refusal is a function-log line, and the
// primary asks again at the scheduler's tick until no other host answers; a release ends the
// series. On this primary, whose database answers READ WRITE, another host answering is raised
// as two primaries.
TEST_F(RoleTest, AddressAnotherHostAnswersForIsNeverAdded) {
    QStringList mails;
    OperatorAlarm::setMailSender(
        [&](const QString& subject, const QString& body) { mails << subject + "|" + body; });
    const auto restore = qScopeGuard([] { OperatorAlarm::setMailSender(nullptr); });
    struct Case {
        FakeProcesses::Outcome arping;
        const char* subject;
        const char* why;
    };
    const Case cases[] = {
        {{FakeProcesses::Runs::EndsAtOnce, 1},
         "Two primaries !!!",
         "another host answers for it on eth0 (duplicate address detection, arping -D, got a "
         "reply), while this host 192.0.2.1 is PRIMARY with its database READ WRITE: TWO "
         "PRIMARIES. Find which database the clients write to"},
        {{FakeProcesses::Runs::EndsAtOnce, 2},
         "Public IP 192.0.2.10 in use !!!",
         "the duplicate address detection on eth0 (arping -D) gave no answer (exit code 2). Not "
         "added"},
        {{FakeProcesses::Runs::CannotStart},
         "Public IP 192.0.2.10 in use !!!",
         "the duplicate address detection on eth0 (arping -D) gave no answer (exit code -1). Not "
         "added"},
    };
    set("ROLE", "PRIMARY");
    modACC::ACC_READ_CONFIG();
    ASSERT_EQ(adds(), 1);
    const frm_MAIN_State& main = mainState();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        processes.started.clear();
        processes.outcomes["arping"] = c.arping;
        mails.clear();
        g::LastError.clear();
        const qsizetype errorsBefore = errors().size();
        const qsizetype setBefore = main.Text1.text().count("Public IP on PRIMARY is set to");

        modACC::ACC_READ_CONFIG();
        modACC::ACC_READ_CONFIG();
        EXPECT_NO_THROW(modACC::checkClusterAddress());
        EXPECT_EQ(adds(), 0);
        const QString text = QString("!!! Public IP 192.0.2.10 NOT set: ") + c.why;
        ASSERT_EQ(mails.size(), 1);
        EXPECT_TRUE(mails[0].startsWith(c.subject + QString("|") + text)) << mails[0].toStdString();
        EXPECT_TRUE(g::LastError.startsWith(text)) << g::LastError.toStdString();
        EXPECT_TRUE(main.Text1.text().contains(text));
        EXPECT_EQ(main.Text1.text().count("Public IP on PRIMARY is set to"), setBefore);
        const QStringList lines = errors().mid(errorsBefore).filter("10048:");
        ASSERT_EQ(lines.size(), 1) << errors().join('\n').toStdString();
        EXPECT_TRUE(lines[0].contains("modACC.runAddressScript() -  - 10048:" + text))
            << lines[0].toStdString();

        // Nobody answers any more: the next tick adds it. The recorded "ip" added nothing, so
        // the address is still missing here: the tick after that asks and adds again, without
        // a second alarm.
        processes.outcomes["arping"] = {FakeProcesses::Runs::EndsAtOnce, 0};
        modACC::checkClusterAddress();
        EXPECT_EQ(adds(), 1);
        EXPECT_TRUE(
            main.Text1.text().contains("Public IP 192.0.2.10 added: no other host answers for it"));
        const auto asked = detections();
        modACC::checkClusterAddress();
        EXPECT_EQ(detections(), asked + 1);
        EXPECT_EQ(adds(), 2);
        EXPECT_EQ(mails.size(), 1);
    }

    // A mirror asks nothing at the tick, and its release ends the series: the next refusal on
    // the primary raises the alarm again.
    processes.outcomes["arping"] = {FakeProcesses::Runs::EndsAtOnce, 2};
    mails.clear();
    modACC::ACC_READ_CONFIG();
    ASSERT_EQ(mails.size(), 1);
    set("ROLE", "MIRROR");
    modACC::ACC_READ_CONFIG();
    const auto asked = detections();
    modACC::checkClusterAddress();
    EXPECT_EQ(detections(), asked);
    set("ROLE", "PRIMARY");
    modACC::ACC_READ_CONFIG();
    EXPECT_EQ(mails.size(), 2);
    processes.outcomes["arping"] = {FakeProcesses::Runs::EndsAtOnce, 0};
    modACC::checkClusterAddress();
}

// The cluster address draws the clients: a load adds it only while this host's own database
// answers READ WRITE, whatever load it is (the start, the reload button, the configuration
// window's save, the role switch's reload all run this role stage). Any other answer, or none,
// adds nothing and asks no other host; the function log says why, no alarm, no error line. The
// minute's check adds it once the database opens.
TEST_F(RoleTest, AddressIsAddedOnlyWhileThisHostsDatabaseServes) {
    struct Case {
        const char* mode;  // nullptr: no reader installed
        const char* said;
    };
    const Case cases[] = {
        {"MOUNTED", "answers \"MOUNTED\""},
        {"READ ONLY", "answers \"READ ONLY\""},
        {"", "answers nothing"},
        {nullptr, "answers nothing"},
    };
    set("ROLE", "PRIMARY");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode ? c.mode : "(no reader)");
        processes.detached.clear();
        processes.started.clear();
        modLOG::resetState();
        if (c.mode) {
            openMode = c.mode;
        } else {
            modACC::setOpenModeReader(nullptr);
        }
        modACC::ACC_READ_CONFIG();
        modACC::checkClusterAddress();
        EXPECT_EQ(adds(), 0);
        EXPECT_EQ(detections(), 0);
        EXPECT_TRUE(mainState().Text1.text().contains(
            "Public IP 192.0.2.10 not on this host and not added: this host's database " +
            QString(c.said) + ", not READ WRITE"))
            << mainState().Text1.text().toStdString();
        EXPECT_FALSE(mainState().Text1.text().contains("Public IP on PRIMARY is set to"));
        EXPECT_TRUE(errors().isEmpty()) << errors().join('\n').toStdString();

        modACC::setOpenModeReader([this] { return openMode; });
        openMode = "READ WRITE";
        modACC::checkClusterAddress();
        EXPECT_EQ(detections(), 1);
        EXPECT_EQ(adds(), 1);
        mainState().Text1.setText(QString());
    }
}

// A primary whose database answers READ WRITE and that holds the cluster address asks each
// minute whether another host answers for it too: two primaries (a host cut off during a
// failover and back with the address). The alarm goes out once per series, with its error line
// and the page's next step; the series ends, and its next step with it, once no other host
// answers, once the database answers another open mode, or once the host releases the address.
// A detection that cannot tell changes nothing.
TEST_F(RoleTest, SecondHostAnsweringForTheHeldAddressIsRaisedAsTwoPrimaries) {
    QStringList mails;
    OperatorAlarm::setMailSender(
        [&](const QString& subject, const QString& body) { mails << subject + "|" + body; });
    const auto restore = qScopeGuard([] { OperatorAlarm::setMailSender(nullptr); });
    set("ROLE", "PRIMARY");
    set("PUBLIC_IP", "127.0.0.1");
    set("SUBNET_MASK", "255.0.0.0");
    set("LAN_NAME", "lo");
    modACC::ACC_READ_CONFIG();
    processes.started.clear();
    const QString alarm =
        "!!! TWO PRIMARIES: another host answers for it on lo (duplicate address detection, "
        "arping -D, got a reply) as this host 192.0.2.1 does, which is PRIMARY with its database "
        "READ WRITE. Find which database the clients write to";
    struct Minute {
        const char* mode;
        int arping;
        int mails;        // alarms raised so far
        bool raised;      // two primaries in force after the minute
        const char* end;  // the line that ends the series, when this minute ends it
    };
    const Minute minutes[] = {
        {"READ WRITE", 0, 0, false, nullptr},
        {"READ WRITE", 1, 1, true, nullptr},
        {"READ WRITE", 1, 1, true, nullptr},
        {"READ WRITE", 2, 1, true, nullptr},
        {"", 1, 1, true, nullptr},
        {"READ WRITE", 0, 1, false,
         "Two primaries no longer seen: no other host answers for the cluster address 127.0.0.1"},
        {"READ WRITE", 1, 2, true, nullptr},
        {"MOUNTED", 1, 2, false,
         "Two primaries no longer seen: this host's database answers \"MOUNTED\", not READ "
         "WRITE"},
        {"READ WRITE", 1, 3, true, nullptr},
    };
    int minute = 0;
    for (const Minute& m : minutes) {
        SCOPED_TRACE(minute++);
        openMode = m.mode;
        processes.outcomes["arping"] = {FakeProcesses::Runs::EndsAtOnce, m.arping};
        modACC::checkClusterAddress();
        ASSERT_EQ(mails.size(), m.mails);
        EXPECT_EQ(RoleState::nextStep().startsWith("two primaries: find which database"), m.raised)
            << RoleState::nextStep().toStdString();
        if (m.end) {
            EXPECT_TRUE(mainState().Text1.text().contains(m.end));
        }
    }
    EXPECT_EQ(adds(), 0);
    for (const QString& mail : mails) EXPECT_TRUE(mail.startsWith("Two primaries !!!|" + alarm));
    EXPECT_TRUE(g::LastError.startsWith(alarm)) << g::LastError.toStdString();
    EXPECT_EQ(errors().filter("modACC.checkClusterAddress() -  - 440:" + alarm).size(), 3);
    EXPECT_TRUE(g::LastError.contains("stop the program and the database of the other primary"));

    // A next step asked for since by something else stays when the series ends.
    RoleState::setNextStep("something else");
    processes.outcomes["arping"] = {FakeProcesses::Runs::EndsAtOnce, 0};
    modACC::checkClusterAddress();
    EXPECT_EQ(RoleState::nextStep(), "something else");

    // The release ends the series.
    processes.outcomes["arping"] = {FakeProcesses::Runs::EndsAtOnce, 1};
    modACC::checkClusterAddress();
    ASSERT_EQ(mails.size(), 4);
    set("ROLE", "MIRROR");
    modACC::ACC_READ_CONFIG();
    EXPECT_TRUE(mainState().Text1.text().contains(
        "Two primaries no longer seen: this host released the cluster address"));
    // A mirror asks nothing.
    const qsizetype asked = detections();
    modACC::checkClusterAddress();
    EXPECT_EQ(detections(), asked);
}

// The primary's load says the cluster address is set only once the add has ended with it on
// this host: ip ended well (then the gratuitous ARP announces it), or the address is there
// already (ip refuses to add it twice). An add that failed says why and announces nothing. An
// address this host holds already needs no detection.
TEST_F(RoleTest, AddressIsSetOnceItsAddHasEnded) {
    struct Case {
        const char* name;
        bool heldHere;  // 127.0.0.1 on lo, else 192.0.2.10 on eth0
        FakeProcesses::Outcome ip;
        const char* failure;  // the line of an add that failed
    };
    const Case cases[] = {
        {"added", false, {FakeProcesses::Runs::EndsAtOnce, 0}, nullptr},
        {"ip failed", false, {FakeProcesses::Runs::EndsAtOnce, 2}, " ended with exit code 2"},
        {"ip missing", false, {FakeProcesses::Runs::CannotStart}, " did not run to its end"},
        {"held, added", true, {FakeProcesses::Runs::EndsAtOnce, 0}, nullptr},
        {"held, ip refused", true, {FakeProcesses::Runs::EndsAtOnce, 2}, nullptr},
    };
    set("ROLE", "PRIMARY");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString address = c.heldHere ? "127.0.0.1" : "192.0.2.10";
        const QString lan = c.heldHere ? "lo" : "eth0";
        set("PUBLIC_IP", address);
        set("SUBNET_MASK", c.heldHere ? "255.0.0.0" : "255.255.255.0");
        set("LAN_NAME", lan);
        // The first load writes the scripts of this address, the second runs them.
        modACC::ACC_READ_CONFIG();
        processes.started.clear();
        processes.detached.clear();
        mainState().Text1.setText(QString());
        modLOG::resetState();
        processes.outcomes["ip"] = c.ip;
        modACC::ACC_READ_CONFIG();
        processes.outcomes.erase("ip");

        EXPECT_EQ(detections(), c.heldHere ? 0 : 1);
        const bool announced = c.ip.runs == FakeProcesses::Runs::EndsAtOnce && c.ip.exitCode == 0;
        const bool set = announced || c.heldHere;
        std::vector<QStringList> announcements;
        for (const platform::ProcessSpec& spec : processes.detached)
            if (spec.program == "arping") announcements.push_back(spec.arguments);
        const std::vector<QStringList> expected = {{"-U", "-c", "3", "-I", lan, address}};
        EXPECT_EQ(announcements, announced ? expected : std::vector<QStringList>());
        const QString log = mainState().Text1.text();
        EXPECT_EQ(log.contains("Public IP on PRIMARY is set to : " + address), set)
            << log.toStdString();
        const QString failed = "Public IP " + address + " not added: ip -batch " + folder.path() +
                               "/IP-SWITCH/setipORCL.txt";
        EXPECT_EQ(log.contains(failed + (c.failure ? c.failure : "")), c.failure != nullptr)
            << log.toStdString();
    }
}

// The configuration database moved away while the program runs: the role cannot be written
// ("attempt to write a readonly database", and no file at the path to read it back). The host
// keeps the role it took, every load applies it instead of the stale stored one and tries the
// write again, which stores it once the file is back at the path.
TEST_F(RoleTest, RoleNotStoredIsHeldInMemoryUntilWritten) {
    QStringList mails;
    OperatorAlarm::setMailSender(
        [&](const QString& subject, const QString& body) { mails << subject + "|" + body; });
    const auto restore = qScopeGuard([] { OperatorAlarm::setMailSender(nullptr); });
    const auto storedRole = [] {
        return modACC::ACC_RS_FILL("select VAL from CONFIG where VAR = 'ROLE'")->text("VAL");
    };
    set("ROLE", "MIRROR");
    modACC::ACC_READ_CONFIG();
    ASSERT_TRUE(mainState().T_DBPing.enabled());

    const QString path = modACC::activeDatabasePath();
    ASSERT_TRUE(QFile::rename(path, path + ".away"));
    EXPECT_FALSE(modACC::storeRole("PRIMARY"));
    EXPECT_EQ(modACC::roleNotStored(), "PRIMARY");
    EXPECT_TRUE(g::LastError.startsWith("!!! ROLE PRIMARY NOT stored in " + path))
        << g::LastError.toStdString();
    EXPECT_TRUE(g::LastError.contains("readonly database")) << g::LastError.toStdString();
    ASSERT_EQ(mails.size(), 1);
    EXPECT_TRUE(mails[0].startsWith("ROLE PRIMARY not stored !!!|"));
    EXPECT_TRUE(errors().last().contains("modACC.storeConfigRow() -  - 3709:!!! ROLE PRIMARY NOT"));

    // Each load applies the role held, never the stale MIRROR: the watchdog stays off.
    for (int load = 0; load < 2; ++load) {
        modACC::ACC_READ_CONFIG();
        EXPECT_EQ(g::Config.ROLE, "PRIMARY");
        EXPECT_EQ(mainState().lbl_ROLE.caption(), "PRIMARY");
        EXPECT_FALSE(mainState().T_DBPing.enabled());
    }
    EXPECT_EQ(modACC::roleNotStored(), "PRIMARY");
    EXPECT_EQ(mails.size(), 1) << "one alarm for the role";
    EXPECT_EQ(storedRole(), "MIRROR");

    // The file back at its path: the next load stores the role held.
    ASSERT_TRUE(QFile::rename(path + ".away", path));
    modACC::ACC_READ_CONFIG();
    EXPECT_EQ(modACC::roleNotStored(), "");
    EXPECT_EQ(storedRole(), "PRIMARY");
    EXPECT_TRUE(mainState().Text1.text().contains("ROLE PRIMARY stored in " + path));
    EXPECT_TRUE(modACC::storeRole("MIRROR"));
    EXPECT_EQ(storedRole(), "MIRROR");
}
