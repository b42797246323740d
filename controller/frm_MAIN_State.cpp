#include "controller/frm_MAIN_State.h"

#include <memory>

frm_MAIN_State::frm_MAIN_State(QObject* parent) : QObject(parent) {
    lbl_DELAYED.setVisible(false);
    lbl_ROLE_SWITCH.setVisible(false);
    cmd_RECOVER_TO.setEnabled(false);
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

void resetMainState() { instance().reset(); }
