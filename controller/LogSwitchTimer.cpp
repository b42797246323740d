// The log-switch timer: counts seconds and forces a log switch on the primary every
// LOG_SWITCH_SECONDS + 1 ticks. The count survives a pause of the timer. A switch that falls due
// while another job holds the busy marker is lost: the switch finds the marker held and returns
// at once, and the next one comes after another LOG_SWITCH_SECONDS + 1 ticks. One that falls due
// inside a wait that holds no marker is forced as soon as the waits are over.

#include <limits>
#include <optional>

#include "controller/EngineActions.h"
#include "controller/MainController.h"
#include "platform/EventPump.h"
#include "shared_state/Globals.h"
#include "startup_config/ErrorLine.h"
#include "startup_config/SettingValue.h"
#include "statement_services/OpenMode.h"

namespace {

const QString kName = QStringLiteral("frm_MAIN.T_SWITCH_LOG_TIMER_Timer()");
constexpr unsigned kSwitching = 0xFFFF;
constexpr unsigned kSwitched = 0xFF00;
constexpr qint16 kCounterTop = std::numeric_limits<qint16>::max();
// The error of a whole number beyond its type's range.
constexpr int kOverflow = 6;

}  // namespace

bool MainController::switchLogAhead() const {
    // A limit that is no number (a missing row reads empty) is raised once, not at every tick,
    // and the count goes on as if the limit were still ahead, so no switch is forced.
    const std::optional<double> limit = settings::number(
        QStringLiteral("LOG_SWITCH_SECONDS"), g::Config.LOG_SWITCH_SECONDS,
        QStringLiteral("no log switch is forced on the primary until it is a number"), kName);
    return !limit || switchLogCount_ < *limit;
}

void MainController::T_SWITCH_LOG_TIMER_Timer() {
    if (switchLogAhead()) {
        // The count stops at its top (a limit beyond it is never reached): every further tick
        // is an overflow, logged as one, once a minute with the repeats summarised.
        if (switchLogCount_ < kCounterTop)
            ++switchLogCount_;
        else
            logRepeatedError(kName, kOverflow, QStringLiteral("Overflow"),
                             QStringLiteral("log switch count"));
        platform::pumpEvents();
        return;
    }
    // The watchdog's probe and failover hold no busy marker while they wait: a switch inside
    // them would stall the failover on a primary that does not answer. It stays due and is
    // forced once the waits are over. Not at the first tick outside them: each tick may come
    // inside another handler's wait (the one-second timer's pump), and none would force it.
    if (platform::insideWait() && state_.lbl_PROCESS.caption().isEmpty()) {
        dueLogSwitch_.run();
        return;
    }
    forceLogSwitch();
}

void MainController::forceDueLogSwitch() {
    // Still due: no tick forced it meanwhile, and the timer still runs (a stopped mirroring, or
    // a role change, stopped it).
    if (!state_.T_SWITCH_LOG_TIMER.isActive() || switchLogAhead()) return;
    forceLogSwitch();
}

void MainController::forceLogSwitch() {
    switchLogCount_ = 0;
    frm_MAIN_State& s = state_;
    s.sh_SWITCH_LOG.setFillColor(kSwitching);
    platform::pumpEvents();
    s.cmd_READ_ONLY.setEnabled(false);
    platform::pumpEvents();
    trapStep(kName, [] { engineActions().primary_switch_log(); });
    // An activation that ran inside the switch keeps the toggle disabled: its mirror is a
    // primary database now.
    s.cmd_READ_ONLY.setEnabled(s.lbl_mirror_open_mode.caption() != openmode::kReadWrite);
    s.sh_SWITCH_LOG.setFillColor(kSwitched);
    platform::pumpEvents();
}
