#pragma once

#include <QPointer>

#include "controller/EngineActions.h"
#include "controller/frm_MAIN.h"

// The window steps of the handlers with a display: the main window's place and transparency,
// hiding it, drawing it anew. The tray icon, the splash and the editors are the operator
// windows' (OperatorWindows adds them); here their steps do nothing. The service manager and the
// program's end are as without a display.
class frm_MAIN_Windows : public MainWindows {
  public:
    explicit frm_MAIN_Windows(frm_MAIN* window) : window_(window) {}

    bool runsAsService() override;
    void logServiceEvent(int first, int second, const QString& text) override;
    // Top-right corner of the screen, without a frame, 4960 twips high.
    void placeWindow() override;
    // Alpha 245 of 255.
    void makeTransparent() override;
    void showSplash() override {}
    void addTrayIcon(const QString&) override {}
    void removeTrayIcon() override {}
    void repaint() override;
    // Hidden when a tray icon can bring it back; otherwise minimised, so the window stays
    // reachable.
    void hideMain() override;
    void showRecoverTo() override {}
    void unloadEditors() override {}
    void endProgram(int code) override;

  private:
    QPointer<frm_MAIN> window_;
};
