#include "shared_state/frm_MAIN_State.h"

#include <memory>

#include "shared_state/Globals.h"
#include "shared_state/RoleState.h"
#include "shared_state/SettingText.h"

frm_MAIN_State::frm_MAIN_State(QObject* parent) : QObject(parent) {
    lbl_DELAYED.setVisible(false);
    lbl_ROLE_SWITCH.setVisible(false);
    cmd_RECOVER_TO.setEnabled(false);
    mnBar.setVisible(false);
    cmd_ZIP_TRACE.setVisible(false);

    // Unticking the log-switch box disables the role switch, so its warning shows; ticking it
    // hides the warning unless role switching is off in the settings anyway.
    connect(&chk_LogSwitch, &UiCheckBox::clicked, this, [this] {
        if (chk_LogSwitch.value() == 0) {
            lbl_ROLE_SWITCH.setVisible(true);
        } else {
            lbl_ROLE_SWITCH.setVisible(false);
            // An unclear setting keeps automatic failover off.
            if (settingtext::flagOf(g::Config.ROLE_SWITCH) != true)
                lbl_ROLE_SWITCH.setVisible(true);
        }
    });
    // Recovery to a point in time is offered only while automatic recovery is off.
    connect(&chk_recover, &UiCheckBox::clicked, this,
            [this] { cmd_RECOVER_TO.setEnabled(chk_recover.value() == 0); });
}

namespace {

std::unique_ptr<frm_MAIN_State>& instance() {
    static std::unique_ptr<frm_MAIN_State> state;
    return state;
}

}  // namespace

frm_MAIN_State& mainState() {
    auto& state = instance();
    if (!state) state = std::make_unique<frm_MAIN_State>();
    return *state;
}

void resetMainState() {
    instance().reset();
    RoleState::reset();
}
