#pragma once

#include <QWidget>

#include "shared_state/frm_MAIN_State.h"

class QLayout;
class QPlainTextEdit;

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
    // The title and the task line.
    QLayout* titleLines();
    // The role, the five status values, each between its caption and its light, the recovery
    // time, the busy marker and the two warnings.
    QLayout* statusPanel();
    // The function log and the SQL view with its trace box.
    QWidget* tabStrip();
    // The operator frame: the buttons and check boxes of the mirror's work, top to bottom.
    QWidget* operatorFrame();
    // The buttons every host shows, and the focus sink.
    QLayout* outsideButtons();
    QPlainTextEdit* textView(UiTextBox& box, const char* name);

    frm_MAIN_State& state_;
};
