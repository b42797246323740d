#include <QCoreApplication>

#include "platform/Clock.h"
#include "platform/EventPump.h"
#include "startup_config/ErrorLine.h"
#include "tests/controller/ControllerTest.h"

namespace {

// An interval the tests never reach: only their own ticks come.
constexpr int kNoRealTick = 3600000;

class LogSwitchTimerTest : public ControllerTest {
  protected:
    LogSwitchTimerTest() {
        onlyOwnTicks();
        state().T_SWITCH_LOG_TIMER.setInterval(kNoRealTick);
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

// A limit that is no number (a missing row reads empty, a word, a unit typed after it): raised
// once as a configuration error, not at every tick; the count goes on and no switch is forced.
// Once it is a number the switches come again, and a bad text after that is raised anew.
TEST_F(LogSwitchTimerTest, LimitThatIsNoNumberIsRaisedOnce) {
    int ticks = 0;
    for (const char* text : {"", "abc", "30s", "", "30s"}) {
        SCOPED_TRACE(text);
        g::Config.LOG_SWITCH_SECONDS = text;
        const qsizetype before = errorLog().size();
        EXPECT_TRUE(switchTicks(100).empty());
        ticks += 100;
        EXPECT_EQ(controller().switchLogCount(), ticks);
        EXPECT_EQ(errorLog().size() - before, 1) << errorLog().join('\n').toStdString();
        const QString raised =
            QString(
                "Configuration error: LOG_SWITCH_SECONDS \"%1\" is no number - no log switch "
                "is forced on the primary until it is a number")
                .arg(text);
        EXPECT_TRUE(errorLog().last().endsWith(raised)) << errorLog().last().toStdString();
        EXPECT_EQ(g::LastError, raised);
        if (QString(text) == "30s") {
            g::Config.LOG_SWITCH_SECONDS = "3";
            EXPECT_EQ(switchTicks(5), std::vector<int>({1, 5}));
            ticks = 0;
        }
    }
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
// it and hold up a failover on a primary that does not answer. It is forced right after the
// probe, with no further tick.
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
    s.T_DBPing.setInterval(kNoRealTick);
    s.T_DBPing.setEnabled(true);
    s.T_DBPing.triggerTimeout();
    EXPECT_EQ(switchesDuringTheProbe, 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(engine.calls.count("primary_switch_log"), 1);
    EXPECT_EQ(controller().switchLogCount(), 0);
}

// Every tick comes inside another handler's wait that holds no marker, as when the timer's phase
// lies just after the one-second timer's, whose handler lets events run at each of its ticks:
// each switch that falls due is forced once that wait is over, every N + 1 ticks as ever.
TEST_F(LogSwitchTimerTest, SwitchesGoOnWhenEveryTickComesInsideAWait) {
    g::Config.LOG_SWITCH_SECONDS = "1";
    std::vector<int> at;
    for (int tick = 1; tick <= 6; ++tick) {
        const qsizetype before = engine.calls.count("primary_switch_log");
        {
            const platform::WaitScope oneSecondTimersPump;
            state().T_SWITCH_LOG_TIMER.triggerTimeout();
        }
        QCoreApplication::processEvents();
        if (engine.calls.count("primary_switch_log") > before) at.push_back(tick);
    }
    EXPECT_EQ(at, std::vector<int>({2, 4, 6}));
}

// A switch due inside a wait is forced once, and only while it is still due when the waits are
// over: not after the timer stopped (mirroring stopped, or the role changed to primary), not a
// second time after a tick forced it, and not inside another handler's wait either.
TEST_F(LogSwitchTimerTest, SwitchDueInsideAWaitIsForcedOnceWhileStillDue) {
    g::Config.LOG_SWITCH_SECONDS = "1";
    frm_MAIN_State& s = state();
    WindowTimer& timer = s.T_SWITCH_LOG_TIMER;
    qsizetype before = 0;
    const auto switches = [&] { return engine.calls.count("primary_switch_log") - before; };
    const struct {
        const char* what;
        std::function<void()> insideTheWait;
        std::function<void()> afterIt;
        qsizetype switches;
    } cases[] = {
        {"one due tick", nullptr, nullptr, 1},
        {"two due ticks", [&] { timer.triggerTimeout(); }, nullptr, 1},
        {"the timer stopped", [&] { timer.setEnabled(false); }, nullptr, 0},
        {"its interval set to 0", [&] { timer.setInterval(0); }, nullptr, 0},
        {"a tick outside the waits forced it first", nullptr, [&] { timer.triggerTimeout(); }, 1},
        {"its turn came inside another wait", nullptr,
         [&] {
             const platform::WaitScope anotherHandlerWaits;
             QCoreApplication::processEvents();
             EXPECT_EQ(switches(), 0);
         },
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        timer.setInterval(kNoRealTick);
        timer.setEnabled(true);
        // The count at the limit: the next tick is due.
        while (controller().switchLogCount() < 1) timer.triggerTimeout();
        before = engine.calls.count("primary_switch_log");
        {
            const platform::WaitScope probe;
            timer.triggerTimeout();
            if (c.insideTheWait) c.insideTheWait();
        }
        if (c.afterIt) c.afterIt();
        QCoreApplication::processEvents();
        EXPECT_EQ(switches(), c.switches);
    }
}

// The count is a 16-bit number: a limit beyond its top is never reached, and every tick past the
// top logs an overflow error; the top itself, 32767, still switches.
TEST_F(LogSwitchTimerTest, CountStopsAtItsTopWithAnOverflowError) {
    g::Config.LOG_SWITCH_SECONDS = "32768";
    EXPECT_TRUE(switchTicks(32770).empty());
    EXPECT_EQ(controller().switchLogCount(), 32767);
    // Every tick beyond the top overflows: the first line of a minute is written, the others
    // are summarised once it is over.
    const QString overflow = "frm_MAIN.T_SWITCH_LOG_TIMER_Timer() -  - 6:Overflow";
    ASSERT_EQ(errorLog().size(), 1);
    EXPECT_TRUE(errorLog()[0].endsWith(overflow)) << errorLog()[0].toStdString();
    clock.sleep(60000);
    EXPECT_TRUE(switchTicks(1).empty());
    const QStringList errors = errorLog();
    ASSERT_EQ(errors.size(), 3) << errors.join('\n').toStdString();
    EXPECT_TRUE(errors[1].endsWith(
        QString::fromUtf8("\u2026 2 more in the last minute, the last: ") + overflow))
        << errors[1].toStdString();
    EXPECT_TRUE(errors[2].endsWith(overflow)) << errors[2].toStdString();
    g::Config.LOG_SWITCH_SECONDS = "32767";
    EXPECT_EQ(switchTicks(1), std::vector<int>({1}));
}
