#include <algorithm>
#include <csignal>

#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTimer>

#include "tests/controller/ControllerTest.h"
#include "tests/support/LoopbackPorts.h"
#include "tests/support/PortHolder.h"
#include "tests/support/ReplacedFile.h"

namespace {

// The engine calls of the start-up work, in order, on every role.
const QStringList kStartupCalls = kStatusReads + QStringList{"primary_purge_recyclebin(show)"};

class StartupTest : public ControllerTest {
  protected:
    StartupTest() {
        for (const auto& [key, value] : std::initializer_list<std::pair<const char*, const char*>>{
                 {"WEB_PORT", "0"},
                 {"SOCKET_PORT", "0"},
                 {"LOCAL_SID", "ORCL"},
                 {"LOCAL_HOST_NAME", "host2"},
                 {"LOCAL_IP", "192.0.2.2"},
                 {"REMOTE_IP", "192.0.2.1"},
                 {"REMOTE_SID", "PROD"},
                 {"REMOTE_HOST_NAME", "host1"},
                 {"PUBLIC_IP", "192.0.2.10"},
                 {"SUBNET_MASK", "255.255.255.0"},
                 {"LAN_NAME", "eth0"},
                 {"SMTP_ENABLED", "false"},
                 {"BACKUP_LW", " "},
                 {"BACKUP_UNC", " "}})
            set(key, value);
    }
};

}  // namespace

// The load and the start-up work on each role: captions, the frame, the peer link's listener,
// the order of the engine calls, one "Started !" mail, the log-switch timer on.
TEST_F(StartupTest, LoadAndStartupWorkOnEachRole) {
    struct Case {
        const char* role;
        const char* task;
        bool frameShown;
        bool listening;
        int switchInterval;
    };
    const Case cases[] = {
        {"PRIMARY", "PRIMARY on local host --> SID: ORCL", false, true, 0},
        {"MIRROR", "PROD@host1 --> ORCL@host2", true, false, 1000},
        // Neither role: the primary's captions, but the frame and no listener.
        {"", "PRIMARY on local host --> SID: ORCL", true, false, 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.role);
        resetMainState();
        controller();
        engine.calls.clear();
        engine.mails.clear();
        windows.calls.clear();
        set("ROLE", c.role);

        controller().Form_Load();
        frm_MAIN_State& s = state();
        EXPECT_EQ(s.lbl_MyTask.caption(), c.task);
        EXPECT_EQ(s.Caption.caption(), QString(" ") + c.task);
        EXPECT_EQ(s.Label8.caption(), "Duplanexis v2.0");
        EXPECT_EQ(s.lbl_VER.caption(), "Build 2.0.1  [host1_ORCL.mdb]  Socket: 0");
        EXPECT_TRUE(g::LastError.startsWith("Duplanexis started at "))
            << g::LastError.toStdString();
        EXPECT_TRUE(s.T_START.enabled());
        EXPECT_EQ(windows.calls,
                  QStringList({"placeWindow", "showSplash", "addTrayIcon", "makeTransparent"}));
        // A primary's load asks its own database before it adds the cluster address.
        const QStringList loadCalls = c.listening
                                          ? QStringList({"own_open_mode", "IsSetPupIP(192.0.2.10)"})
                                          : QStringList({"IsSetPupIP(192.0.2.10)"});
        EXPECT_EQ(engine.calls, loadCalls);
        EXPECT_TRUE(functionLog().contains("Public IP is set"));

        engine.calls.clear();
        s.T_START.triggerTimeout();
        EXPECT_EQ(engine.calls, kStartupCalls);
        EXPECT_EQ(engine.mails, QStringList({"Started !| "}));
        EXPECT_FALSE(s.T_START.enabled());
        EXPECT_EQ(s.frm_BUTTON.visible(), c.frameShown);
        EXPECT_EQ(s.wsPRIMARY.isListening(), c.listening);
        EXPECT_TRUE(s.T_SWITCH_LOG_TIMER.enabled());
        EXPECT_EQ(s.T_SWITCH_LOG_TIMER.interval(), c.switchInterval);
    }
}

// The start-up work runs once: the timer is off before its first engine call, and a tick that
// comes while the work still runs does not start it again.
TEST_F(StartupTest, StartupWorkRunsOnceEvenWhenTicksComeDuringIt) {
    set("ROLE", "MIRROR");
    controller().Form_Load();
    bool offDuringWork = false;
    engine.effects["mirror_recover_time"] = [&] {
        offDuringWork = !state().T_START.enabled();
        state().T_START.setEnabled(true);
        state().T_START.triggerTimeout();
        controller().T_START_Timer();
    };
    state().T_START.triggerTimeout();
    state().T_START.setEnabled(true);
    state().T_START.triggerTimeout();
    EXPECT_TRUE(offDuringWork);
    EXPECT_EQ(engine.calls.count("mirror_recover_time"), 1);
    EXPECT_EQ(engine.mails, QStringList({"Started !| "}));
    EXPECT_FALSE(state().T_START.enabled());
}

// The start-up work's tick comes while the watchdog's probe of a primary that is gone waits: the
// work does not run inside the probe (each of its calls would wait on that primary before the
// watchdog could go on), but right after it, once.
TEST_F(StartupTest, StartupWorkWaitsForTheProbeInProgress) {
    set("ROLE", "MIRROR");
    set("ROLE_SWITCH", "true");
    set("PINGS_PRIMARY_DB_ALIVE", "2");
    controller().Form_Load();
    engine.probeAnswer = std::nullopt;
    qsizetype startupCallsInsideTheProbe = -1;
    engine.effects["DoConnect(REMOTE,SYSTEM)"] = [&] {
        clock.onSleep = [&](int) { state().T_START.triggerTimeout(); };
        platform::clock().waitFor([] { return false; }, 30000, 10000);
        clock.onSleep = nullptr;
        startupCallsInsideTheProbe = engine.calls.count("mirror_recover_time");
    };
    engine.calls.clear();
    state().T_DBPing.triggerTimeout();
    EXPECT_EQ(startupCallsInsideTheProbe, 0);
    EXPECT_TRUE(functionLog().contains("DB Ping  cnt: 1"));

    engine.effects.clear();
    QCoreApplication::processEvents();
    EXPECT_EQ(engine.calls.mid(1), kStartupCalls);
    EXPECT_EQ(engine.mails, QStringList({"Started !| "}));
    EXPECT_FALSE(state().T_START.enabled());
}

TEST_F(StartupTest, ServiceAndRecycleBinLines) {
    set("ROLE", "MIRROR");
    engine.publicIpResult = -1;
    engine.recycleBinFull = true;
    windows.asService = true;
    controller().Form_Load();
    state().T_START.triggerTimeout();
    const QStringList log = functionLog();
    EXPECT_TRUE(log.contains("Public IP is unset"));
    EXPECT_TRUE(log.contains("Running as service"));
    EXPECT_TRUE(log.contains("To much objects in recyclebin! Clear recyclebin"));
    EXPECT_EQ(windows.serviceLog, QStringList({"1,109,Service started"}));
}

TEST_F(StartupTest, TrayTipIsTheCaptionCutTo63Characters) {
    set("ROLE", "MIRROR");
    set("REMOTE_HOST_NAME", QString(70, 'h'));
    controller().Form_Load();
    EXPECT_GT(state().Caption.caption().size(), 63);
    EXPECT_EQ(windows.trayTip, state().Caption.caption().left(63));
}

// The exit in its order, once; the configuration connection is closed before the end.
TEST_F(StartupTest, ExitSequenceInOrderAndOnce) {
    set("ROLE", "MIRROR");
    controller().Form_Load();
    windows.calls.clear();
    bool connectedAtEnd = true;
    windows.calls.clear();
    controller().mnExit_Click();
    connectedAtEnd = modACC::CfgConnection && modACC::CfgConnection->isOpen();
    controller().mnExit_Click();
    EXPECT_EQ(windows.calls, QStringList({"removeTrayIcon", "unloadEditors", "endProgram"}));
    EXPECT_EQ(engine.mails, QStringList({"Stopped| "}));
    EXPECT_FALSE(connectedAtEnd);
    EXPECT_EQ(functionLog().count("ACC_Disconnect"), 1);
}

// SIGTERM (the service manager's stop) reaches the exit sequence as an event of the loop, also
// when it comes in while a job waits and lets events run; it writes one service-log entry.
TEST_F(StartupTest, StopSignalRunsTheExitSequence) {
    set("ROLE", "MIRROR");
    controller().Form_Load();
    engine.effects["copy_arc"] = [&] {
        std::raise(SIGTERM);
        QElapsedTimer waited;
        waited.start();
        while (!windows.calls.contains("endProgram") && waited.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    };
    state().cmd_COPY_ARC.click();
    EXPECT_EQ(windows.serviceLog, QStringList({"1,109,Service stopped"}));
    EXPECT_EQ(windows.calls.count("endProgram"), 1);
    EXPECT_EQ(engine.mails, QStringList({"Stopped| "}));
}

// A configuration database that is no database ends the load before anything is applied: no
// socket, no address command, no start-up work; the program ends with exit code 8.
TEST_F(StartupTest, UnreadableConfigurationEndsTheProgramBeforeAnythingIsApplied) {
    {
        QFile file(folder.path() + "/CONFIG/host1_ORCL.mdb");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QByteArray(4096, '\0'));
        file.write("not a database");
    }
    controller().Form_Load();
    EXPECT_TRUE(windows.calls.contains("endProgram"));
    EXPECT_EQ(windows.endCode, modACC::kExitConfigurationUnreadable);
    EXPECT_TRUE(engine.calls.isEmpty()) << engine.calls.join(',').toStdString();
    EXPECT_TRUE(engine.mails.isEmpty());
    EXPECT_TRUE(processes.started.empty());
    EXPECT_TRUE(processes.detached.empty());
    EXPECT_FALSE(state().wsWEB.isListening());
    EXPECT_FALSE(state().T_START.enabled());
    EXPECT_FALSE(functionLog().contains("Public IP released : "));
}

// The alarm of a refused cluster address goes out as alert mail (this primary's database
// answers READ WRITE, another host answers for the address: two primaries); the scheduler's
// tick asks again and adds the address once nobody answers for it.
TEST_F(StartupTest, RefusedAddressIsMailedAndTriedAgainAtTheSchedulerTick) {
    set("ROLE", "PRIMARY");
    processes.outcomes["arping"] = {FakeProcesses::Runs::EndsAtOnce, 1};
    controller().Form_Load();
    ASSERT_EQ(engine.mails.size(), 1);
    EXPECT_TRUE(engine.mails[0].startsWith(
        "Two primaries !!!|!!! Public IP 192.0.2.10 NOT set: another host answers"))
        << engine.mails[0].toStdString();
    // The status page's warning says why, not that the program started.
    EXPECT_TRUE(g::LastError.startsWith("!!! Public IP 192.0.2.10 NOT set: another host answers"))
        << g::LastError.toStdString();
    const auto adds = [&] {
        return std::count_if(processes.started.begin(), processes.started.end(),
                             [](const platform::ProcessSpec& spec) {
                                 return spec.arguments.join(' ').contains("setipORCL.txt");
                             });
    };
    EXPECT_EQ(adds(), 0);

    state().T_SCHED.triggerTimeout();
    EXPECT_EQ(adds(), 0);
    EXPECT_EQ(engine.mails.size(), 1);
    processes.outcomes["arping"] = {FakeProcesses::Runs::EndsAtOnce, 0};
    state().T_SCHED.triggerTimeout();
    EXPECT_EQ(adds(), 1);
}

// A step-down owed since a failover before this start (STEPDOWN_OWED) is offered again by the
// primary whose partner it names; any other start clears it. A configuration database without
// the row owes nothing and gets no row.
TEST_F(StartupTest, OwedStepDownIsResumedOnlyByThePrimaryItIsOwedBy) {
    struct Case {
        const char* role;
        const char* owed;  // nullptr: no row
        bool offered;
        const char* storedAfter;  // nullptr: no row
    };
    const Case cases[] = {
        {"PRIMARY", "192.0.2.1", true, "192.0.2.1"},
        {"MIRROR", "192.0.2.1", false, ""},
        {"PRIMARY", "192.0.2.7", false, ""},
        {"PRIMARY", nullptr, false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.role) + " " + (c.owed ? c.owed : "(no row)"));
        resetMainState();
        controller();
        set("ROLE", c.role);
        modACC::ACC_Do("delete from CONFIG where VAR = 'STEPDOWN_OWED'");
        if (c.owed) set("STEPDOWN_OWED", c.owed);

        controller().Form_Load();
        EXPECT_EQ(state().T_STEPDOWN.enabled(), c.offered);
        EXPECT_EQ(controller().stepDownOffersLeft(),
                  c.offered ? MainController::kStepDownOffers : 0);
        const auto rows = modACC::ACC_RS_FILL("select VAL from CONFIG where VAR = 'STEPDOWN_OWED'");
        if (!c.storedAfter) {
            EXPECT_EQ(rows->recordCount(), 0);
        } else {
            ASSERT_EQ(rows->recordCount(), 1);
            EXPECT_EQ(rows->text("VAL"), c.storedAfter);
        }
    }
}

// A takeover under way when the program stopped (TAKEOVER) is finished at the load of a mirror,
// before the owed step-down is looked at, so that the primary it becomes offers it. A start as
// PRIMARY clears the row (the role is stored: the takeover is over); an activation by the button
// alone is no takeover.
TEST_F(StartupTest, TakeoverUnderWayIsFinishedAtTheLoad) {
    struct Case {
        const char* role;
        const char* stage;  // nullptr: no row
        bool resumed;
        const char* storedAfter;  // nullptr: no row
    };
    const Case cases[] = {
        {"MIRROR", "SWITCH ACTIVATED", true, "SWITCH ACTIVATED"},
        {"MIRROR", "SWITCH", true, "SWITCH"},
        {"MIRROR", "ACTIVATED", false, "ACTIVATED"},
        {"PRIMARY", "SWITCH ACTIVATED", false, ""},
        {"MIRROR", nullptr, false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.role) + " " + (c.stage ? c.stage : "(no row)"));
        resetMainState();
        controller();
        engine.calls.clear();
        set("ROLE", c.role);
        set("STEPDOWN_OWED", "192.0.2.1");
        modACC::ACC_Do("delete from CONFIG where VAR = 'TAKEOVER'");
        if (c.stage) set("TAKEOVER", c.stage);
        // The resumed takeover stores the role PRIMARY.
        engine.effects["resumeTakeover"] = [] { g::Config.ROLE = "PRIMARY"; };

        controller().Form_Load();
        EXPECT_EQ(engine.calls.contains("resumeTakeover"), c.resumed);
        // The step-down the takeover owes is offered by the primary it made.
        EXPECT_EQ(state().T_STEPDOWN.enabled(), c.resumed || QString(c.role) == "PRIMARY");
        const auto rows = modACC::ACC_RS_FILL("select VAL from CONFIG where VAR = 'TAKEOVER'");
        if (!c.storedAfter) {
            EXPECT_EQ(rows->recordCount(), 0);
        } else {
            ASSERT_EQ(rows->recordCount(), 1);
            EXPECT_EQ(rows->text("VAL"), c.storedAfter);
        }
    }
}

// The scheduler's minute tick on a primary without the cluster address (the recorded "ip" adds
// nothing, so it stays missing): it is added again, after the detection, only while this host's
// own database answers READ WRITE.
TEST_F(StartupTest, MinuteTickAddsAMissingAddressOnlyForAReadWriteDatabase) {
    set("ROLE", "PRIMARY");
    processes.outcomes["arping"] = {FakeProcesses::Runs::EndsAtOnce, 0};
    controller().Form_Load();
    const auto adds = [&] {
        return std::count_if(processes.started.begin(), processes.started.end(),
                             [](const platform::ProcessSpec& spec) {
                                 return spec.arguments.join(' ').contains("setipORCL.txt");
                             });
    };
    const auto detections = [&] {
        return std::count_if(
            processes.started.begin(), processes.started.end(),
            [](const platform::ProcessSpec& spec) { return spec.arguments.contains("-D"); });
    };
    ASSERT_EQ(adds(), 1);

    for (const char* mode : {"MOUNTED", "", "READ ONLY"}) {
        SCOPED_TRACE(mode);
        engine.openMode = mode;
        const auto asked = detections();
        state().T_SCHED.triggerTimeout();
        EXPECT_EQ(adds(), 1);
        EXPECT_EQ(detections(), asked);
    }
    EXPECT_TRUE(functionLog().contains(
        "Public IP 192.0.2.10 not on this host and not added: this host's database answers "
        "\"MOUNTED\", not READ WRITE"));

    engine.openMode = "READ WRITE";
    const auto asked = detections();
    state().T_SCHED.triggerTimeout();
    EXPECT_EQ(adds(), 2);
    EXPECT_EQ(detections(), asked + 1);
    state().T_SCHED.triggerTimeout();
    EXPECT_EQ(adds(), 3);

    // An address this host carries is not added again; the minute only asks whether another
    // host answers for it too, and that only while the database answers READ WRITE.
    set("PUBLIC_IP", "127.0.0.1");
    set("SUBNET_MASK", "255.0.0.0");
    set("LAN_NAME", "lo");
    modACC::ACC_READ_CONFIG();
    const auto added = adds();
    for (const char* mode : {"READ WRITE", "MOUNTED"}) {
        SCOPED_TRACE(mode);
        engine.openMode = mode;
        const auto before = detections();
        state().T_SCHED.triggerTimeout();
        EXPECT_EQ(detections(), before + (engine.openMode == "READ WRITE" ? 1 : 0));
        EXPECT_EQ(adds(), added);
    }
}

// The rows a role change writes (ROLE, and STEPDOWN_OWED at a failover the old primary did not
// hear) and the records of archive copies go to the configuration database at its path, however
// the file there was replaced while the program runs. A file renamed over it, or deleted and
// written anew, takes them at once, though the program's connection was on the file replaced. A
// file moved away, deleted with no file at the path, spoilt in place, emptied, or one that is no
// database renamed over it, takes nothing: each row is held (a role change raised once), and
// written by the minute timer of its own (which runs with every engine timer off, as the role
// switch leaves them) once a good file is at the path again, from when the program uses it.
TEST_F(StartupTest, RowsChangedAreStoredInTheFileAtThePath) {
    const auto readsBack = [](const QString& path, const QString& key) {
        SqliteDb db;
        db.open(path);
        SqliteStatement row(db, "select VAL from CONFIG where VAR = ?");
        row.bind({key});
        return row.step() ? row.value(0).toString() : QString("(no row)");
    };
    const modACC::ArchiveCopy copy{600000001, 8, 2048, 1765000060000, "/u01/arch/ORCL/1_8.dbf"};
    for (const FileReplacement& c : fileReplacements()) {
        SCOPED_TRACE(c.name);
        resetMainState();
        controller();
        modACC::ACC_Connect();
        set("ROLE", "MIRROR");
        modACC::ACC_Do("delete from CONFIG where VAR = 'STEPDOWN_OWED'");
        modACC::forgetArchiveCopies({copy.source});
        controller().Form_Load();
        engine.mails.clear();
        const QString path = modACC::activeDatabasePath();

        const std::function<void()> mend = c.replace(path);
        const bool held = static_cast<bool>(mend);
        EXPECT_EQ(modACC::storeStepDownOwed("192.0.2.1"), !held);
        EXPECT_EQ(modACC::storeRole("PRIMARY"), !held);
        EXPECT_EQ(modACC::storeArchiveCopy(copy.source, copy), !held);
        EXPECT_EQ(g::Config.ROLE, "PRIMARY");
        EXPECT_EQ(modACC::stepDownOwed(), "192.0.2.1");
        for (WindowTimer* timer :
             {&state().T_DBPing, &state().T_SWITCH_LOG_TIMER, &state().Timer1, &state().T_SCHED})
            timer->setEnabled(false);
        ASSERT_TRUE(state().T_ROLE_STORE.isActive());
        if (held) {
            EXPECT_EQ(engine.mails.filter("not stored !!!|").size(), 2)
                << engine.mails.join('\n').toStdString();
            state().T_ROLE_STORE.triggerTimeout();
            EXPECT_EQ(modACC::roleNotStored(), "PRIMARY");
            EXPECT_EQ(modACC::rowNotStored("STEPDOWN_OWED"), "192.0.2.1");
            mend();
            state().T_ROLE_STORE.triggerTimeout();
            EXPECT_TRUE(functionLog().contains("ROLE PRIMARY stored in " + path + " (read back)"));
            EXPECT_TRUE(modACC::CfgConnection->isOnFileAt(path));
        }
        EXPECT_TRUE(engine.mails.filter("not stored !!!|").size() == (held ? 2 : 0));
        EXPECT_EQ(modACC::roleNotStored(), "");
        EXPECT_EQ(modACC::rowNotStored("STEPDOWN_OWED"), std::nullopt);
        EXPECT_EQ(readsBack(path, "ROLE"), "PRIMARY");
        EXPECT_EQ(readsBack(path, "STEPDOWN_OWED"), "192.0.2.1");
        SqliteDb db;
        db.open(path);
        SqliteStatement recorded(db, "select SEQUENCE from ARCHIVE_COPIES");
        ASSERT_TRUE(recorded.step());
        EXPECT_EQ(recorded.value(0).toDouble(), 8);
        modACC::forgetRowsNotStored();
    }
}

// Each listening port held by another socket, on each way its listen starts: the program's start
// (the load, and the start-up work that listens on SOCKET_PORT again), the role change (a mirror
// that takes over listens on SOCKET_PORT, a primary that steps down on the zip reply port), and
// a changed setting read again. The port raises one alarm (error line, LastError, mail) with the
// advice to reserve the ports; further loads and T_LISTEN's ticks do not raise it again. Freed,
// it is listened on at T_LISTEN's next tick, said once.
TEST_F(StartupTest, TakenPortRaisesOneAlarmAndIsListenedOnOnceFreed) {
    enum class Way { Start, RoleChange, SettingChange };
    const struct {
        const char* name;
        ListeningSocket frm_MAIN_State::*socket;
        const char* setting;  // empty: the zip reply port
        const char* role;     // the role that listens on the port
        Way way;
    } cases[] = {
        {"web, start", &frm_MAIN_State::wsWEB, "WEB_PORT", "MIRROR", Way::Start},
        {"peer link, start", &frm_MAIN_State::wsPRIMARY, "SOCKET_PORT", "PRIMARY", Way::Start},
        {"zip replies, start", &frm_MAIN_State::wsZIP, "", "MIRROR", Way::Start},
        {"peer link, role change", &frm_MAIN_State::wsPRIMARY, "SOCKET_PORT", "PRIMARY",
         Way::RoleChange},
        {"zip replies, role change", &frm_MAIN_State::wsZIP, "", "MIRROR", Way::RoleChange},
        {"web, setting changed", &frm_MAIN_State::wsWEB, "WEB_PORT", "PRIMARY", Way::SettingChange},
        {"peer link, setting changed", &frm_MAIN_State::wsPRIMARY, "SOCKET_PORT", "PRIMARY",
         Way::SettingChange},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        resetMainState();
        controller();
        engine.mails.clear();
        // A port below the range of outgoing connections' local ports: once freed, no connection
        // of a test beside this one can take it before the program listens there again.
        ListeningSocket holder;
        QString error;
        holder.setLocalPort(loopbackports::freePort());
        ASSERT_TRUE(holder.listen(&error)) << error.toStdString();
        const QString port = QString::number(holder.listeningPort());
        const QString setting = *c.setting ? QString(c.setting) : QString("zip reply port");
        const auto takePort = [&] {
            if (*c.setting)
                set(c.setting, port);
            else
                frm_MAIN_State::zipReplyPort = holder.listeningPort();
        };
        // The logs run on over the cases: only this case's lines are counted.
        const QString errorLine = "10048:!!! " + setting + " " + port + " cannot be listened on";
        const QString listenedAgain = setting + " " + port + " listened on again";
        const qsizetype errorsBefore = errorLog().filter(errorLine).size();
        const qsizetype linesBefore = functionLog().filter(listenedAgain).size();
        const QString other = QString(c.role) == "PRIMARY" ? "MIRROR" : "PRIMARY";
        set("ROLE", c.way == Way::RoleChange ? other : c.role);
        if (c.way != Way::SettingChange) takePort();
        controller().Form_Load();
        state().T_START.triggerTimeout();
        if (c.way == Way::RoleChange) set("ROLE", c.role);
        if (c.way == Way::SettingChange) takePort();
        if (c.way != Way::Start) modACC::ACC_READ_CONFIG();

        ListeningSocket& socket = state().*c.socket;
        const QString alarm = "Port " + port + " not listened on !!!|";
        const auto alarms = [&] { return engine.mails.filter(alarm); };
        EXPECT_FALSE(socket.isListening());
        ASSERT_EQ(alarms().size(), 1) << engine.mails.join('\n').toStdString();
        EXPECT_TRUE(alarms()[0].contains("net.ipv4.ip_local_reserved_ports="))
            << alarms()[0].toStdString();
        EXPECT_TRUE(g::LastError.contains(setting + " " + port + " cannot be listened on"))
            << g::LastError.toStdString();
        EXPECT_EQ(errorLog().filter(errorLine).size() - errorsBefore, 1)
            << errorLog().join('\n').toStdString();

        state().T_LISTEN.triggerTimeout();
        modACC::ACC_READ_CONFIG();
        EXPECT_FALSE(socket.isListening());
        EXPECT_EQ(alarms().size(), 1);

        holder.close();
        ASSERT_TRUE(state().T_LISTEN.isActive());
        state().T_LISTEN.triggerTimeout();
        EXPECT_TRUE(socket.isListening());
        EXPECT_EQ(socket.listeningPort(), port.toUShort());
        state().T_LISTEN.triggerTimeout();
        modACC::ACC_READ_CONFIG();
        EXPECT_EQ(functionLog().filter(listenedAgain).size() - linesBefore, 1);
        EXPECT_EQ(alarms().size(), 1);
        // The sockets of the next case listen on ports of their own again.
        for (const char* key : {"WEB_PORT", "SOCKET_PORT"}) set(key, "0");
        frm_MAIN_State::zipReplyPort = 0;
    }
}

// Each way another socket may hold a listening port, on the ports of each role (the web port on
// either, the peer link's on the primary, the zip replies' on the mirror). Once its holder gives
// the port up, T_LISTEN's next tick listens on it, also while the system still keeps the holder's
// closed connection (for a minute: TIME_WAIT, or FIN_WAIT2 while the other end is open), which
// is ended and said. A connection that stays open keeps the port and stays connected.
TEST_F(StartupTest, PortGivenUpIsListenedOnAtTheNextTickWhateverHeldIt) {
    using Kind = PortHolder::Kind;
    const QString remnantEnded =
        ", after ending 1 connection closed there that the system still kept (TIME_WAIT)";
    const struct {
        const char* name;
        Kind kind;
        bool listened;
        QString said;  // the end of the line that says so
    } holders[] = {
        {"listening socket", Kind::Listener, true, ""},
        {"connection closed by the other end", Kind::ClosedByPeer, true, ""},
        {"connection that stays open", Kind::StaysOpen, false, ""},
        // Last: they need the right to end connections.
        {"connection closed here, then by the other end", Kind::ClosedHere, true, remnantEnded},
        {"connection closed here, the other end open", Kind::ClosedHereOnly, true, remnantEnded},
    };
    const struct {
        const char* name;
        ListeningSocket frm_MAIN_State::*socket;
        QString setting;  // empty: the zip reply port
        const char* role;
    } ports[] = {
        {"web, primary", &frm_MAIN_State::wsWEB, "WEB_PORT", "PRIMARY"},
        {"peer link, primary", &frm_MAIN_State::wsPRIMARY, "SOCKET_PORT", "PRIMARY"},
        {"web, mirror", &frm_MAIN_State::wsWEB, "WEB_PORT", "MIRROR"},
        {"zip replies, mirror", &frm_MAIN_State::wsZIP, "", "MIRROR"},
    };
    for (const auto& h : holders) {
        if (!h.said.isEmpty() && geteuid() != 0)
            GTEST_SKIP() << "needs root (CAP_NET_ADMIN): to end the connections the system keeps";
        for (const auto& p : ports) {
            SCOPED_TRACE(std::string(h.name) + ", " + p.name);
            resetMainState();
            controller();
            const quint16 port = loopbackports::freePort();
            PortHolder holder(h.kind, port);
            ASSERT_TRUE(holder.holding());
            set("ROLE", p.role);
            for (const QString key : {"WEB_PORT", "SOCKET_PORT"})
                set(key, key == p.setting ? QString::number(port) : "0");
            frm_MAIN_State::zipReplyPort = p.setting.isEmpty() ? port : 0;
            controller().Form_Load();
            state().T_START.triggerTimeout();
            ListeningSocket& socket = state().*p.socket;
            ASSERT_FALSE(socket.isListening());
            ASSERT_EQ(socket.portWaitedFor(), port);

            ASSERT_TRUE(holder.giveUp());
            state().T_LISTEN.triggerTimeout();
            EXPECT_EQ(socket.isListening(), h.listened);
            const QString setting = p.setting.isEmpty() ? "zip reply port" : p.setting;
            const QString line =
                setting + " " + QString::number(port) + " listened on again" + h.said;
            EXPECT_EQ(functionLog().count(line), h.listened ? 1 : 0);
            if (!h.listened) {
                EXPECT_TRUE(holder.stillConnected());
            }
        }
    }
    for (const char* key : {"WEB_PORT", "SOCKET_PORT"}) set(key, "0");
    frm_MAIN_State::zipReplyPort = 0;
}
