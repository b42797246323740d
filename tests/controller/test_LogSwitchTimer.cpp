#include "platform/Clock.h"
#include "startup_config/ErrorLine.h"
#include "tests/controller/ControllerTest.h"

namespace {

class LogSwitchTimerTest : public ControllerTest {
  protected:
    LogSwitchTimerTest() {
        state().T_SWITCH_LOG_TIMER.setInterval(1000);
        state().T_SWITCH_LOG_TIMER.setEnabled(true);
    }
    // The ticks (from 1) on which a switch was forced.
    std::vector<int> switchTicks(int ticks) {
        std::vector<int> at;
        for (int i = 1; i <= ticks; ++i) {
            const qsizetype before = engine.calls.count("primary_switch_log");
            state().T_SWITCH_LOG_TIMER.triggerTimeout();
            if (engine.calls.count("primary_switch_log") > before) at.push_back(i);
        }
        return at;
    }
};

}  // namespace

TEST_F(LogSwitchTimerTest, SwitchFollowsEveryNPlusOneTicks) {
    g::Config.LOG_SWITCH_SECONDS = "3";
    EXPECT_EQ(switchTicks(12), std::vector<int>({4, 8, 12}));
    g::Config.LOG_SWITCH_SECONDS = "0";
    EXPECT_EQ(switchTicks(3), std::vector<int>({1, 2, 3}));
}

// A pause keeps the count: the next switch comes when the rest of it has run out.
TEST_F(LogSwitchTimerTest, PauseKeepsTheCount) {
    g::Config.LOG_SWITCH_SECONDS = "3";
    EXPECT_TRUE(switchTicks(2).empty());
    state().T_SWITCH_LOG_TIMER.setEnabled(false);
    EXPECT_TRUE(switchTicks(5).empty());
    EXPECT_EQ(controller().switchLogCount(), 2);
    state().T_SWITCH_LOG_TIMER.setEnabled(true);
    EXPECT_EQ(switchTicks(2), std::vector<int>({2}));
}

// During the switch the toggle is disabled and the indicator yellow; afterwards both are back
// even when the switch failed, and a tick that comes meanwhile is skipped.
TEST_F(LogSwitchTimerTest, DuringAndAfterTheSwitch) {
    g::Config.LOG_SWITCH_SECONDS = "0";
    frm_MAIN_State& s = state();
    bool disabledMeanwhile = false;
    unsigned indicatorMeanwhile = 0;
    engine.effects["primary_switch_log"] = [&] {
        disabledMeanwhile = !s.cmd_READ_ONLY.enabled();
        indicatorMeanwhile = s.sh_SWITCH_LOG.fillColor();
        s.T_SWITCH_LOG_TIMER.triggerTimeout();
        throw DxError(dxerr::kUnexpected, "switch failed");
    };
    s.T_SWITCH_LOG_TIMER.triggerTimeout();
    EXPECT_EQ(engine.calls.count("primary_switch_log"), 1);
    EXPECT_TRUE(disabledMeanwhile);
    EXPECT_EQ(indicatorMeanwhile, 0xFFFFu);
    EXPECT_TRUE(s.cmd_READ_ONLY.enabled());
    EXPECT_EQ(s.sh_SWITCH_LOG.fillColor(), 0xFF00u);
    EXPECT_TRUE(errorLog().last().contains("switch failed"));

    // An activation inside the switch leaves the toggle disabled.
    engine.effects["primary_switch_log"] = [&] { s.lbl_mirror_open_mode.setCaption("READ WRITE"); };
    s.T_SWITCH_LOG_TIMER.triggerTimeout();
    EXPECT_FALSE(s.cmd_READ_ONLY.enabled());
}

// A limit that is no number: an error line at each tick, the count goes on, no switch.
TEST_F(LogSwitchTimerTest, LimitThatIsNoNumber) {
    g::Config.LOG_SWITCH_SECONDS = "abc";
    EXPECT_TRUE(switchTicks(4).empty());
    EXPECT_EQ(controller().switchLogCount(), 4);
    EXPECT_EQ(errorLog().size(), 4);
}

// On the primary host the settings loader leaves the interval at 0: switching the timer on
// makes no tick.
TEST_F(LogSwitchTimerTest, IntervalZeroNeverTicks) {
    g::Config.LOG_SWITCH_SECONDS = "0";
    state().T_SWITCH_LOG_TIMER.setInterval(0);
    state().T_SWITCH_LOG_TIMER.setEnabled(true);
    EXPECT_TRUE(switchTicks(3).empty());
}

// A switch that falls due while another job holds the busy marker is lost (the switch finds the
// marker held and returns at once): the count starts again, and the next switch comes after
// another N + 1 ticks, not at the first tick after the job.
TEST_F(LogSwitchTimerTest, DueSwitchDuringAJobHoldingTheMarkerIsLost) {
    g::Config.LOG_SWITCH_SECONDS = "1";
    frm_MAIN_State& s = state();
    std::vector<QString> markerAtSwitch;
    engine.effects["primary_switch_log"] = [&] {
        markerAtSwitch.push_back(s.lbl_PROCESS.caption());
    };
    engine.effects["mirror_recover"] = [&] {
        s.lbl_PROCESS.setCaption("recover");
        int ticks = 0;
        clock.onSleep = [&](int) {
            if (++ticks <= 2) s.T_SWITCH_LOG_TIMER.triggerTimeout();
        };
        platform::clock().waitFor([] { return false; }, 5000, 1000);
        clock.onSleep = nullptr;
        s.lbl_PROCESS.setCaption(QString());
    };
    engineActions().mirror_recover();
    EXPECT_EQ(markerAtSwitch, std::vector<QString>{"recover"});
    EXPECT_EQ(controller().switchLogCount(), 0);
    EXPECT_EQ(switchTicks(3), std::vector<int>({2}));
}

// The watchdog's probe holds no marker while it waits: a switch due meanwhile would run inside
// it and hold up a failover on a primary that does not answer. It waits for the first tick after
// the probe.
TEST_F(LogSwitchTimerTest, DueSwitchWaitsForTheProbe) {
    g::Config.LOG_SWITCH_SECONDS = "1";
    g::Config.ROLE_SWITCH = "true";
    g::Config.PINGS_PRIMARY_DB_ALIVE = "3";
    frm_MAIN_State& s = state();
    qsizetype switchesDuringTheProbe = -1;
    engine.effects["DoConnect(REMOTE,SYSTEM)"] = [&] {
        clock.onSleep = [&](int) { s.T_SWITCH_LOG_TIMER.triggerTimeout(); };
        platform::clock().waitFor([] { return false; }, 5000, 1000);
        clock.onSleep = nullptr;
        switchesDuringTheProbe = engine.calls.count("primary_switch_log");
    };
    s.T_DBPing.setInterval(10000);
    s.T_DBPing.setEnabled(true);
    s.T_DBPing.triggerTimeout();
    EXPECT_EQ(switchesDuringTheProbe, 0);
    EXPECT_EQ(switchTicks(1), std::vector<int>({1}));
}

// The count is a 16-bit number: a limit beyond its top is never reached, and every tick past the
// top logs an overflow error; the top itself, 32767, still switches.
TEST_F(LogSwitchTimerTest, CountStopsAtItsTopWithAnOverflowError) {
    g::Config.LOG_SWITCH_SECONDS = "32768";
    EXPECT_TRUE(switchTicks(32770).empty());
    EXPECT_EQ(controller().switchLogCount(), 32767);
    const QStringList errors = errorLog();
    EXPECT_EQ(errors.size(), 3);
    for (const QString& line : errors)
        EXPECT_TRUE(line.endsWith("frm_MAIN.T_SWITCH_LOG_TIMER_Timer() -  - 6:Overflow"))
            << line.toStdString();
    g::Config.LOG_SWITCH_SECONDS = "32767";
    EXPECT_EQ(switchTicks(1), std::vector<int>({1}));
}
