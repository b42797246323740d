#pragma once

#include <QWidget>

#include "controller/frm_MAIN_State.h"

class QTabWidget;

// The main window: a view of frm_MAIN_State, plus the window's load step.
class frm_MAIN : public QWidget {
    Q_OBJECT
  public:
    explicit frm_MAIN(frm_MAIN_State& state, QWidget* parent = nullptr);

    // The load step: the window's load sequence (MainController::Form_Load), which connects to
    // the configuration database named by ConfigFile, loads the settings, applies the host's
    // role and arms the start-up work.
    static void load();

  protected:
    // Closing the window never ends the program. It hides the window only while a tray icon
    // (a QSystemTrayIcon child of the window, in a system tray) can bring it back; otherwise
    // the window is minimised, so it stays reachable.
    void closeEvent(QCloseEvent* event) override;

  private:
    void bindLabel(UiLabel& label, class QLabel* view);
    void bindButton(UiButton& button, class QPushButton* view);
    void bindCheckBox(UiCheckBox& box, class QCheckBox* view);
    void bindTextBox(UiTextBox& box, class QPlainTextEdit* view);

    frm_MAIN_State& state_;
};
