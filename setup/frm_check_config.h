#pragma once

#include <QLabel>
#include <QWidget>

#include "platform/WindowTimer.h"

// The self-check window: five seconds after it is shown it writes the self-check report, shows
// it to the operator and closes.
class frm_check_config : public QWidget {
    Q_OBJECT
  public:
    explicit frm_check_config(QWidget* parent = nullptr);

    QLabel* lbl_DO;
    platform::WindowTimer T_check{5000, true};

    void T_check_Timer();

    // The program's exit code after the report: 0, or the start's code for a configuration
    // whose settings cannot be read.
    int exitCode() const { return exitCode_; }

  private:
    bool ran_ = false;
    int exitCode_ = 0;
};
