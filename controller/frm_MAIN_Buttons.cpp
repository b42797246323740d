// The operator's buttons and check boxes. The handlers are thin: each hands its work to one
// operation, which claims the busy marker itself and colours its own button. The check boxes'
// handlers live with the state (frm_MAIN_State.cpp).

#include "controller/EngineActions.h"
#include "controller/MainController.h"
#include "controller/PeerLink.h"
#include "controller/StepDownOrder.h"
#include "platform/OperatorPrompt.h"
#include "shared_state/Globals.h"
#include "startup_config/ErrorLine.h"
#include "startup_config/modACC.h"
#include "startup_config/modLOG.h"
#include "statement_services/OpenMode.h"

namespace {

// Runs a handler's step under its standard error-line name; the next step runs either way.
template <class Step>
void step(const char* handler, Step&& work) {
    trapStep("frm_MAIN." + QString::fromLatin1(handler) + "()", std::forward<Step>(work));
}

void focusToDummy(const char* handler) {
    step(handler, [] { mainState().cmd_DUMMY.setFocus(); });
}

}  // namespace

void MainController::cmd_READ_ONLY_Click() {
    const char* name = "cmd_READ_ONLY_Click";
    // An activated mirror is a primary database now: sending it back to standby would shut it
    // down and throw away what was written since.
    if (state_.lbl_mirror_open_mode.caption() == openmode::kReadWrite) {
        modLOG::LOG_FUNC(QStringLiteral("Read only toggle refused: mirror is open READ WRITE"));
        return;
    }
    // The forced log switch pauses meanwhile and then resumes as it was: a timer that a job or
    // the alert-log gate had stopped stays stopped.
    const bool logSwitchWasOn = state_.T_SWITCH_LOG_TIMER.enabled();
    step(name, [&] { state_.T_SWITCH_LOG_TIMER.setEnabled(false); });
    step(name, [&] {
        if (state_.cmd_READ_ONLY.caption() == QLatin1String("Read Only is off"))
            engineActions().mirror_to_read_only();
        else
            engineActions().mirror_back_to_standby();
    });
    step(name, [&] {
        if (state_.lbl_mirror_open_mode.caption().contains(QLatin1String("_MODE")))
            engineActions().mirror_back_to_standby();
    });
    state_.T_SWITCH_LOG_TIMER.setEnabled(logSwitchWasOn);
}

void MainController::cmd_SWITCH_LOG_Click() {
    focusToDummy("cmd_SWITCH_LOG_Click");
    step("cmd_SWITCH_LOG_Click", [] { engineActions().primary_switch_log(); });
}

void MainController::cmd_COPY_ARC_Click() {
    focusToDummy("cmd_COPY_ARC_Click");
    step("cmd_COPY_ARC_Click", [] { engineActions().copy_arc(); });
}

void MainController::cmd_mirror_recover_Click() {
    focusToDummy("cmd_mirror_recover_Click");
    step("cmd_mirror_recover_Click", [] { engineActions().mirror_recover(); });
}

void MainController::cmd_RECOVER_TO_Click() {
    focusToDummy("cmd_RECOVER_TO_Click");
    step("cmd_RECOVER_TO_Click", [] { mainWindows().showRecoverTo(); });
}

void MainController::cmd_MIRROR_ACTIVATE_Click() {
    const char* name = "cmd_MIRROR_ACTIVATE_Click";
    focusToDummy(name);
    step(name, [] { engineActions().primary_switch_log(); });
    step(name, [] { engineActions().mirror_activate(QStringLiteral("YES")); });
}

void MainController::cmd_CREATE_MIRROR_Click() {
    focusToDummy("cmd_CREATE_MIRROR_Click");
    step("cmd_CREATE_MIRROR_Click", [] { engineActions().mirror_create(); });
}

void MainController::cmd_ZIP_ALERT_Click() {
    focusToDummy("cmd_ZIP_ALERT_Click");
    step("cmd_ZIP_ALERT_Click", [] { engineActions().mirror_create_tempfiles(); });
}

void MainController::cmd_ZIP_TRACE_Click() {
    focusToDummy("cmd_ZIP_TRACE_Click");
    step("cmd_ZIP_TRACE_Click", [] { engineActions().zip_trace_files(); });
}

void MainController::cmd_FILESYNC_Click() {
    step("cmd_FILESYNC_Click", [] { engineActions().FileSync(); });
}

void MainController::cmd_HOT_BACKUP_Click() {
    focusToDummy("cmd_HOT_BACKUP_Click");
    step("cmd_HOT_BACKUP_Click", [] { engineActions().make_BACKUP(); });
}

void MainController::cmd_READ_CONFIG_Click() {
    focusToDummy("cmd_READ_CONFIG_Click");
    step("cmd_READ_CONFIG_Click", [] { engineActions().ACC_READ_CONFIG(); });
}

void MainController::cmd_HIDE_Click() {
    step("cmd_HIDE_Click", [] { mainWindows().hideMain(); });
}

// The planned role switch: the primary is told to step down, then this host takes over. It
// happens only when the primary's peer link answers.
void MainController::cmd_MAINTANACE_SWITCH_Click() {
    const char* name = "cmd_MAINTANACE_SWITCH_Click";
    focusToDummy(name);
    if (g::Config.ROLE == QLatin1String("PRIMARY")) {
        modLOG::LOG_FUNC(QStringLiteral("Not allowed on PRIMARY   !!!"));
        return;
    }
    bool confirmed = false;
    step(name, [&] {
        confirmed = platform::operatorPrompt().ask(QStringLiteral("Perform maintenance-switch?"),
                                                   "Duplanexis " + g::Config.LOCAL_SID,
                                                   platform::OperatorPrompt::Icon::Critical, false);
    });
    if (!confirmed) return;
    // The primary is told to step down only when this host's database says it is a standby that
    // can take over from it (mounted to be asked when it is not mounted), or one this host
    // activated itself; an old primary never rebuilt is refused, and so is a database that says
    // nothing.
    const QString procedure = "frm_MAIN." + QString::fromLatin1(name) + "()";
    standbycheck::Kind kind = standbycheck::Kind::Unknown;
    QString said;
    standbycheck::Answer answer;
    step(name, [&] {
        // The operator's switch may start an instance that is down, as the activation does.
        answer = engineActions().localDatabase(standbycheck::Start::IfDown);
        kind = answer.kind;
        said = answer.said;
    });
    const QString stageBefore = modACC::takeoverStage();
    const bool activatedHere =
        kind == standbycheck::Kind::NotStandby && modACC::activatedHere(stageBefore);
    if (kind == standbycheck::Kind::NotStandby && !activatedHere) {
        standbycheck::raiseNotStandby(procedure, said);
        return;
    }
    if (kind == standbycheck::Kind::Unknown) {
        standbycheck::raiseCannotSay(procedure, said);
        return;
    }
    // The order names the incarnation the switch ends: the primary obeys only while its
    // database is in it.
    const std::optional<stepdown::Order> order = stepdown::takeoverOrder(answer, activatedHere);
    if (!order) {
        step(name, [&] {
            platform::operatorPrompt().inform("This host's database named no incarnation (" + said +
                                                  ").\nMaintananceSwitch aborted!",
                                              QStringLiteral("Duplanexis"),
                                              platform::OperatorPrompt::Icon::Critical);
        });
        return;
    }
    modLOG::LOG_FUNC(QStringLiteral("Activate MIRROR WITH IP-SWITCH   !!!"));
    // Stored before "SWITCH" goes out: a restart in the middle of the takeover finishes it.
    step(name, [&] {
        modACC::storeTakeover(activatedHere ? modACC::kTakeoverSwitchActivated
                                            : modACC::kTakeoverSwitch);
    });
    bool sent = false;
    step(name, [&] {
        sent =
            PeerLink::sendToPrimary(stepdown::message(*order), PeerLink::Sender::MaintenanceSwitch);
    });
    if (sent) {
        step(name, [] { engineActions().SWITCH(true); });
        readStatusAfterRoleChange();
        return;
    }
    // Nothing went out: no takeover is under way.
    step(name, [&] { modACC::storeTakeover(stageBefore); });
    step(name, [] {
        platform::operatorPrompt().inform(
            QStringLiteral("Can't connect PRIMARY-socket!\nMaintananceSwitch aborted!"),
            QStringLiteral("Duplanexis"), platform::OperatorPrompt::Icon::Critical);
    });
}
