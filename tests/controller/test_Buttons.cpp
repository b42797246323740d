#include <QCoreApplication>
#include <QTcpServer>
#include <QTcpSocket>

#include "controller/PeerLink.h"
#include "platform/Clock.h"
#include "startup_config/ErrorLine.h"
#include "tests/controller/ControllerTest.h"
#include "tests/support/WaitUntil.h"

namespace {

using ButtonTest = ControllerTest;

// This host as the mirror whose partner's peer link is `primary`, listening on loopback.
void mirrorOf(QTcpServer& primary) {
    ASSERT_TRUE(primary.listen(QHostAddress::LocalHost, 0));
    g::Config.ROLE = "MIRROR";
    g::Config.REMOTE_IP = "127.0.0.1";
    g::Config.SOCKET_PORT = QString::number(primary.serverPort());
}

}  // namespace

// A button clicked while another job waits runs its handler at once, inside that wait, and never
// again once the job is over: an activation is not put off until a long job ends.
TEST_F(ButtonTest, ClickDuringAJobRunsAtOnceAndNotAfterIt) {
    struct Case {
        UiButton frm_MAIN_State::*button;
        QStringList calls;
    };
    const Case cases[] = {
        {&frm_MAIN_State::cmd_COPY_ARC, {"copy_arc"}},
        {&frm_MAIN_State::cmd_MIRROR_ACTIVATE, {"primary_switch_log", "mirror_activate(YES)"}},
    };
    frm_MAIN_State& s = state();
    for (const Case& c : cases) {
        UiButton& button = s.*c.button;
        SCOPED_TRACE(button.caption().toStdString());
        engine.calls.clear();
        QStringList callsDuringTheJob;
        engine.effects["mirror_recover"] = [&] {
            clock.onSleep = [&](int) {
                clock.onSleep = nullptr;
                button.click();
            };
            platform::clock().waitFor([] { return false; }, 3000, 1000);
            callsDuringTheJob = engine.calls;
        };
        s.cmd_mirror_recover.click();
        EXPECT_EQ(callsDuringTheJob, QStringList{"mirror_recover"} + c.calls);
        // Events posted when the job's waits ended have run: nothing more was started.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        EXPECT_EQ(engine.calls, QStringList{"mirror_recover"} + c.calls);
    }
}

// Each button hands its work to its one operation; most move the focus to cmd_DUMMY first.
TEST_F(ButtonTest, EachButtonCallsItsOperation) {
    struct Case {
        UiButton frm_MAIN_State::*button;
        QStringList engineCalls;
        QStringList windowCalls;
        bool focus;
    };
    const Case cases[] = {
        {&frm_MAIN_State::cmd_SWITCH_LOG, {"primary_switch_log"}, {}, true},
        {&frm_MAIN_State::cmd_COPY_ARC, {"copy_arc"}, {}, true},
        {&frm_MAIN_State::cmd_mirror_recover, {"mirror_recover"}, {}, true},
        {&frm_MAIN_State::cmd_RECOVER_TO, {}, {"showRecoverTo"}, true},
        {&frm_MAIN_State::cmd_MIRROR_ACTIVATE,
         {"primary_switch_log", "mirror_activate(YES)"},
         {},
         true},
        {&frm_MAIN_State::cmd_CREATE_MIRROR, {"mirror_create"}, {}, true},
        {&frm_MAIN_State::cmd_ZIP_ALERT, {"mirror_create_tempfiles"}, {}, true},
        {&frm_MAIN_State::cmd_ZIP_TRACE, {"zip_trace_files"}, {}, true},
        {&frm_MAIN_State::cmd_FILESYNC, {"FileSync"}, {}, false},
        {&frm_MAIN_State::cmd_HOT_BACKUP, {"make_BACKUP"}, {}, true},
        {&frm_MAIN_State::cmd_READ_CONFIG, {"ACC_READ_CONFIG"}, {}, true},
        {&frm_MAIN_State::cmd_HIDE, {}, {"hideMain"}, false},
    };
    int focusRequests = 0;
    QObject::connect(&state().cmd_DUMMY, &UiButton::focusRequested, [&] { ++focusRequests; });
    for (const Case& c : cases) {
        UiButton& button = state().*c.button;
        SCOPED_TRACE(button.caption().toStdString());
        engine.calls.clear();
        windows.calls.clear();
        focusRequests = 0;
        button.click();
        EXPECT_EQ(engine.calls, c.engineCalls);
        EXPECT_EQ(windows.calls, c.windowCalls);
        EXPECT_EQ(focusRequests, c.focus ? 1 : 0);
    }
}

TEST_F(ButtonTest, LabelClicksAndTheBusyMarkerDoubleClick) {
    struct Case {
        UiLabel frm_MAIN_State::*label;
        const char* call;
    };
    const Case cases[] = {
        {&frm_MAIN_State::lbl_last_copied_log, "mirror_last_copied_log"},
        {&frm_MAIN_State::lbl_mirror_last_arc, "mirror_last_arc(NO)"},
        {&frm_MAIN_State::lbl_mirror_open_mode, "mirror_last_arc(NO)"},
        {&frm_MAIN_State::lbl_primary_last_arc, "primary_last_arc"},
        {&frm_MAIN_State::lbl_primary_open_mode, "primary_open_mode"},
    };
    for (const Case& c : cases) {
        engine.calls.clear();
        (state().*c.label).click();
        EXPECT_EQ(engine.calls, QStringList({c.call}));
    }
    state().lbl_PROCESS.setCaption("copy arc");
    state().lbl_PROCESS.doubleClick();
    EXPECT_EQ(state().lbl_PROCESS.caption(), "");
}

// The read-only toggle: the caption picks the direction, "_MODE" afterwards sends the mirror
// back once more, and the log-switch timer ends as it was, whatever happened.
TEST_F(ButtonTest, ReadOnlyToggle) {
    struct Case {
        const char* caption;
        const char* modeAfter;
        bool timerBefore;
        bool fails;
        QStringList calls;
    };
    const Case cases[] = {
        {"Read Only is off", "READ ONLY", true, false, {"mirror_to_read_only"}},
        {"Read Only is on", "MOUNTED", true, false, {"mirror_back_to_standby"}},
        {"anything", "MOUNTED", false, false, {"mirror_back_to_standby"}},
        {"Read Only is off", "READ WRITE", true, false, {"mirror_to_read_only"}},
        {"Read Only is off",
         "OPEN_MODE",
         true,
         false,
         {"mirror_to_read_only", "mirror_back_to_standby"}},
        {"Read Only is on",
         "_MODE",
         false,
         false,
         {"mirror_back_to_standby", "mirror_back_to_standby"}},
        {"Read Only is off", "MOUNTED", true, true, {"mirror_to_read_only"}},
        {"Read Only is off", "MOUNTED", false, true, {"mirror_to_read_only"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.caption) + " -> " + c.modeAfter);
        frm_MAIN_State& s = state();
        s.lbl_mirror_open_mode.setCaption("MOUNTED");
        s.cmd_READ_ONLY.setCaption(c.caption);
        s.T_SWITCH_LOG_TIMER.setInterval(1000);
        s.T_SWITCH_LOG_TIMER.setEnabled(c.timerBefore);
        bool pausedMeanwhile = false;
        const auto effect = [&, mode = QString(c.modeAfter), fails = c.fails] {
            pausedMeanwhile = !s.T_SWITCH_LOG_TIMER.enabled();
            s.lbl_mirror_open_mode.setCaption(mode);
            if (fails) throw DxError(dxerr::kUnexpected, "failed");
        };
        engine.effects["mirror_to_read_only"] = effect;
        engine.effects["mirror_back_to_standby"] = effect;
        engine.calls.clear();
        s.cmd_READ_ONLY.click();
        EXPECT_EQ(engine.calls, c.calls);
        EXPECT_TRUE(pausedMeanwhile);
        EXPECT_EQ(s.T_SWITCH_LOG_TIMER.enabled(), c.timerBefore);
    }
}

// An activated mirror (READ WRITE) is never toggled: no open-mode change, the timer untouched.
TEST_F(ButtonTest, ReadOnlyToggleRefusesAnActivatedMirror) {
    frm_MAIN_State& s = state();
    s.lbl_mirror_open_mode.setCaption("READ WRITE");
    s.cmd_READ_ONLY.setCaption("Read Only is on");
    s.T_SWITCH_LOG_TIMER.setInterval(1000);
    s.T_SWITCH_LOG_TIMER.setEnabled(false);
    s.cmd_READ_ONLY.click();
    EXPECT_TRUE(engine.calls.isEmpty());
    EXPECT_FALSE(s.T_SWITCH_LOG_TIMER.enabled());
    EXPECT_TRUE(functionLog().contains("Read only toggle refused: mirror is open READ WRITE"));
}

TEST_F(ButtonTest, MaintenanceSwitchRefusedOnPrimaryAndWhenDeclined) {
    g::Config.ROLE = "PRIMARY";
    state().cmd_MAINTANACE_SWITCH.click();
    EXPECT_EQ(functionLog(), QStringList({"Not allowed on PRIMARY   !!!"}));
    EXPECT_TRUE(prompt.asked.isEmpty());

    g::Config.ROLE = "MIRROR";
    prompt.answer = false;
    state().cmd_MAINTANACE_SWITCH.click();
    EXPECT_EQ(prompt.asked, QStringList({"Duplanexis ORCL: Perform maintenance-switch?"}));
    EXPECT_EQ(prompt.askedIcons, std::vector({platform::OperatorPrompt::Icon::Critical}));
    EXPECT_EQ(functionLog(), QStringList({"Not allowed on PRIMARY   !!!"}));
    EXPECT_TRUE(engine.calls.isEmpty());
}

// The primary's link unreachable: 21 looks, then the message; no role switch.
TEST_F(ButtonTest, MaintenanceSwitchAbortsWithoutThePrimary) {
    g::Config.ROLE = "MIRROR";
    g::Config.REMOTE_IP = "127.0.0.1";
    g::Config.SOCKET_PORT = QString::number(closedPort());
    state().cmd_MAINTANACE_SWITCH.click();
    EXPECT_EQ(
        prompt.shown,
        QStringList({"Duplanexis: Can't connect PRIMARY-socket!\nMaintananceSwitch aborted!"}));
    EXPECT_FALSE(engine.calls.contains("SWITCH"));
    const QStringList log = functionLog();
    EXPECT_TRUE(log.contains("Activate MIRROR WITH IP-SWITCH   !!!"));
    EXPECT_TRUE(log.contains("CLIENT_SOCKET CONNECT_SEND -SWITCH-"));
}

// The primary's link answers: it receives exactly "SWITCH" and this host switches its role.
// The order names the incarnation the switch ends: a standby's own (the primary's), or, for a
// database this host activated already, the one before it. A database that names none sends no
// order and switches nothing: the primary would refuse an order without it.
TEST_F(ButtonTest, MaintenanceSwitchTellsThePrimaryTheIncarnationItEnds) {
    struct Case {
        const char* name;
        standbycheck::Kind kind;
        const char* stage;
        qint64 change;
        qint64 prior;
        const char* sent;  // nullptr: nothing sent, nothing switched
    };
    const Case cases[] = {
        {"a standby", standbycheck::Kind::Standby, "", 1000, 1, "SWITCH;1000;1000"},
        {"activated here", standbycheck::Kind::NotStandby, "ACTIVATED", 2000, 1000,
         "SWITCH;2000;1000"},
        {"a standby naming no incarnation", standbycheck::Kind::Standby, "", 0, 0, nullptr},
        {"activated here, naming no prior incarnation", standbycheck::Kind::NotStandby, "ACTIVATED",
         2000, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTcpServer primary;
        ASSERT_NO_FATAL_FAILURE(mirrorOf(primary));
        QByteArray received;
        QTcpSocket* peer = nullptr;
        QObject::connect(&primary, &QTcpServer::newConnection, [&] {
            peer = primary.nextPendingConnection();
            QObject::connect(peer, &QTcpSocket::readyRead, [&] { received += peer->readAll(); });
        });
        engine.calls.clear();
        prompt.shown.clear();
        engine.databaseKind = c.kind;
        engine.databaseChange = c.change;
        engine.databasePriorChange = c.prior;
        ASSERT_TRUE(modACC::storeTakeover(c.stage));
        state().cmd_MAINTANACE_SWITCH.click();
        if (c.sent) {
            // Once the switch applied the new role, the status values are read again.
            EXPECT_EQ(engine.calls, QStringList({"SWITCH"}) + kStatusReadsAfterRoleChange);
            EXPECT_TRUE(prompt.shown.isEmpty());
            EXPECT_TRUE(waitUntil([&] { return received == c.sent; })) << received.toStdString();
        } else {
            EXPECT_FALSE(engine.calls.contains("SWITCH"));
            EXPECT_FALSE(primary.waitForNewConnection(0));
            ASSERT_EQ(prompt.shown.size(), 1);
            EXPECT_TRUE(prompt.shown[0].contains("named no incarnation"))
                << prompt.shown[0].toStdString();
            EXPECT_EQ(modACC::takeoverStage(), c.stage);
        }
    }
}

// This host's database is no standby: the primary is not told to step down, nothing switches.
TEST_F(ButtonTest, MaintenanceSwitchRefusedFromADatabaseThatIsNoStandby) {
    QTcpServer primary;
    ASSERT_NO_FATAL_FAILURE(mirrorOf(primary));
    engine.databaseKind = standbycheck::Kind::NotStandby;
    engine.databaseSaid = "open mode READ WRITE, control file type CURRENT";
    state().cmd_MAINTANACE_SWITCH.click();
    EXPECT_EQ(engine.databaseChecks, 1);
    EXPECT_FALSE(engine.calls.contains("SWITCH"));
    EXPECT_FALSE(primary.waitForNewConnection(0));
    EXPECT_TRUE(
        g::LastError.contains("this host's database is not a standby (open mode READ "
                              "WRITE, control file type CURRENT)"))
        << g::LastError.toStdString();
    EXPECT_FALSE(functionLog().contains("Activate MIRROR WITH IP-SWITCH   !!!"));
}

// This host's database does not say whether it is a standby: the primary is not told to step
// down, nothing switches, and the alarm says why.
TEST_F(ButtonTest, MaintenanceSwitchRefusedFromADatabaseThatSaysNothing) {
    QTcpServer primary;
    ASSERT_NO_FATAL_FAILURE(mirrorOf(primary));
    engine.databaseKind = standbycheck::Kind::Unknown;
    engine.databaseSaid = "ORA-01507: database not mounted; mounted to be asked, then: ORA-00205";
    state().cmd_MAINTANACE_SWITCH.click();
    EXPECT_EQ(engine.databaseChecks, 1);
    EXPECT_FALSE(engine.calls.contains("SWITCH"));
    EXPECT_FALSE(primary.waitForNewConnection(0));
    EXPECT_EQ(g::LastError, standbycheck::cannotSayText(engine.databaseSaid));
    EXPECT_EQ(errorLog().filter("frm_MAIN.cmd_MAINTANACE_SWITCH_Click() -  - 440:").size(), 1);
    EXPECT_EQ(modACC::takeoverStage(), "");
    EXPECT_FALSE(functionLog().contains("Activate MIRROR WITH IP-SWITCH   !!!"));
}

// A mirror this host activated itself (the "activate mirror" button): the planned switch goes on,
// the takeover stored before "SWITCH" goes out. Without a partner to tell, the stage is put back.
TEST_F(ButtonTest, MaintenanceSwitchFromAMirrorActivatedHereGoesOn) {
    QTcpServer primary;
    ASSERT_NO_FATAL_FAILURE(mirrorOf(primary));
    engine.databaseKind = standbycheck::Kind::NotStandby;
    engine.databaseSaid = "open mode READ WRITE, control file type CURRENT";
    ASSERT_TRUE(modACC::storeTakeover("ACTIVATED"));
    QString stageWhenConnected;
    QObject::connect(&primary, &QTcpServer::newConnection,
                     [&] { stageWhenConnected = modACC::takeoverStage(); });
    state().cmd_MAINTANACE_SWITCH.click();
    EXPECT_EQ(engine.calls, QStringList({"SWITCH"}) + kStatusReadsAfterRoleChange);
    EXPECT_EQ(stageWhenConnected, "SWITCH ACTIVATED");
    EXPECT_FALSE(g::LastError.contains("not a standby")) << g::LastError.toStdString();

    engine.calls.clear();
    ASSERT_TRUE(modACC::storeTakeover("ACTIVATED"));
    g::Config.SOCKET_PORT = QString::number(closedPort());
    state().cmd_MAINTANACE_SWITCH.click();
    EXPECT_FALSE(engine.calls.contains("SWITCH"));
    EXPECT_EQ(modACC::takeoverStage(), "ACTIVATED");
}

TEST_F(ButtonTest, CheckBoxesShowTheWarningAndOfferRecoverTo) {
    frm_MAIN_State& s = state();
    s.chk_recover.setValue(0);
    EXPECT_TRUE(s.cmd_RECOVER_TO.enabled());
    s.chk_recover.setValue(1);
    EXPECT_FALSE(s.cmd_RECOVER_TO.enabled());

    g::Config.ROLE_SWITCH = "true";
    s.chk_LogSwitch.setValue(0);
    EXPECT_TRUE(s.lbl_ROLE_SWITCH.visible());
    s.chk_LogSwitch.setValue(1);
    EXPECT_FALSE(s.lbl_ROLE_SWITCH.visible());
    g::Config.ROLE_SWITCH = "false";
    s.chk_LogSwitch.setValue(0);
    s.chk_LogSwitch.setValue(1);
    EXPECT_TRUE(s.lbl_ROLE_SWITCH.visible());
}
