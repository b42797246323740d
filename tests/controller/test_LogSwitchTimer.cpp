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

// A switch that comes due while another job waits (its ticks are served inside that wait) would
// run inside that job: it waits, and the first tick after the job switches.
TEST_F(LogSwitchTimerTest, DueSwitchWaitsForTheJobInProgress) {
    g::Config.LOG_SWITCH_SECONDS = "1";
    frm_MAIN_State& s = state();
    qsizetype switchesDuringTheJob = -1;
    engine.effects["mirror_recover"] = [&] {
        clock.onSleep = [&](int) { s.T_SWITCH_LOG_TIMER.triggerTimeout(); };
        platform::clock().waitFor([] { return false; }, 5000, 1000);
        clock.onSleep = nullptr;
        switchesDuringTheJob = engine.calls.count("primary_switch_log");
    };
    engineActions().mirror_recover();
    EXPECT_EQ(switchesDuringTheJob, 0);
    EXPECT_EQ(switchTicks(1), std::vector<int>({1}));
}
