#pragma once

class QBoxLayout;
class QLabel;
class QWidget;
class UiLabel;
class frm_MAIN_State;

// The view's part of the controller's controls: label clicks, the lights, the buttons outside
// the operator frame, the title and version lines, and the window caption.
namespace frm_MAIN_Bindings {

// A click on `view` runs the label's click handler, a double-click its double-click handler.
void bindLabelEvents(UiLabel& label, QLabel* view);

// Adds the controls the window's own layout does not hold to `layout` of `window`.
void addControllerControls(frm_MAIN_State& state, QWidget* window, QBoxLayout* layout);

}  // namespace frm_MAIN_Bindings
