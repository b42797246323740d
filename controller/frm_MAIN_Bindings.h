#pragma once

class QCheckBox;
class QLabel;
class QPushButton;
class QWidget;
class UiButton;
class UiCheckBox;
class UiFrame;
class UiLabel;
class UiShape;

// Widgets of the main window, each bound to one control of the state: it shows what the state
// holds and hands the operator's clicks to the control's handlers. Each widget is named after
// its control and made a child of `parent` (a widget without a parent would open as a window of
// its own when shown).
namespace frm_MAIN_Bindings {

// A label showing the control's caption, text colour and visibility; a click on it runs the label's
// click handler, a double-click its double-click handler.
QLabel* boundLabel(UiLabel& label, const char* name, QWidget* parent);

// A button showing the control's caption, colour, enabled flag and visibility; a click runs its
// handler, and the control's focus request gives it the keyboard focus.
QPushButton* boundButton(UiButton& button, const char* name, QWidget* parent);

// A check box ticked while the control's value is 1; the operator's tick writes the value.
QCheckBox* boundCheckBox(UiCheckBox& box, const char* name, QWidget* parent);

// A status light: a small filled circle in the control's colour, shown while the control is.
// It keeps its place while hidden, so the labels beside it do not move when it appears.
QWidget* lightView(UiShape& shape, const char* name, QWidget* parent);

// `view` is shown while the frame control is.
void bindFrame(UiFrame& frame, QWidget* view);

// The window's title follows the caption control once it holds a text.
void bindCaption(UiLabel& caption, QWidget* window);

}  // namespace frm_MAIN_Bindings
