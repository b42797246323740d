#include "controller/MainController.h"

#include "controller/PeerLink.h"

MainController::MainController(frm_MAIN_State& state) : QObject(&state), state_(state) { wire(); }

// Every tick, click and label write of the state reaches its handler here. The timers skip a
// tick that comes while their previous one still runs, so no handler runs inside itself.
void MainController::wire() {
    frm_MAIN_State& s = state_;
    connect(&s.T_START, &WindowTimer::tick, this, &MainController::T_START_Timer);
    connect(&s.T_DBPing, &WindowTimer::tick, this, &MainController::T_DBPing_Timer);
    connect(&s.T_SWITCH_LOG_TIMER, &WindowTimer::tick, this,
            &MainController::T_SWITCH_LOG_TIMER_Timer);
    connect(&s.T_RECOVER, &WindowTimer::tick, this, &MainController::T_RECOVER_Timer);
    connect(&s.T_SCHED, &WindowTimer::tick, this, &MainController::T_SCHED_Timer);
    connect(&s.Timer1, &WindowTimer::tick, this, &MainController::Timer1_Timer);
    connect(&s.T_STEPDOWN, &WindowTimer::tick, this, &MainController::T_STEPDOWN_Timer);
    connect(&s.T_ROLE_STORE, &WindowTimer::tick, this, &MainController::T_ROLE_STORE_Timer);
    connect(&s.T_LISTEN, &WindowTimer::tick, this, &MainController::T_LISTEN_Timer);
    // The peer link's step-down runs below the window; the window reads its status after it.
    PeerLink::afterStepDown = [] { mainController().readStatusAfterRoleChange(); };

    const std::pair<UiButton*, void (MainController::*)()> buttons[] = {
        {&s.cmd_READ_ONLY, &MainController::cmd_READ_ONLY_Click},
        {&s.cmd_SWITCH_LOG, &MainController::cmd_SWITCH_LOG_Click},
        {&s.cmd_COPY_ARC, &MainController::cmd_COPY_ARC_Click},
        {&s.cmd_mirror_recover, &MainController::cmd_mirror_recover_Click},
        {&s.cmd_RECOVER_TO, &MainController::cmd_RECOVER_TO_Click},
        {&s.cmd_MIRROR_ACTIVATE, &MainController::cmd_MIRROR_ACTIVATE_Click},
        {&s.cmd_CREATE_MIRROR, &MainController::cmd_CREATE_MIRROR_Click},
        {&s.cmd_MAINTANACE_SWITCH, &MainController::cmd_MAINTANACE_SWITCH_Click},
        {&s.cmd_ZIP_ALERT, &MainController::cmd_ZIP_ALERT_Click},
        {&s.cmd_ZIP_TRACE, &MainController::cmd_ZIP_TRACE_Click},
        {&s.cmd_FILESYNC, &MainController::cmd_FILESYNC_Click},
        {&s.cmd_HOT_BACKUP, &MainController::cmd_HOT_BACKUP_Click},
        {&s.cmd_READ_CONFIG, &MainController::cmd_READ_CONFIG_Click},
        {&s.cmd_HIDE, &MainController::cmd_HIDE_Click},
    };
    // A click runs its handler at once, also while another job waits: a job that finds the
    // busy marker held does nothing, so such a click is lost without a message.
    for (const auto& [button, handler] : buttons)
        connect(button, &UiButton::clicked, this, handler);

    wireLights();
}

MainController& mainController() {
    frm_MAIN_State& state = mainState();
    auto* controller = state.findChild<MainController*>(QString(), Qt::FindDirectChildrenOnly);
    return controller ? *controller : *new MainController(state);
}
