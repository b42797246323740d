#pragma once

#include <QWidget>

#include "platform/WindowTimer.h"

class QLabel;

// The splash window: the program's name and build, shown at start and closed by itself 15
// seconds later, or at once by the exit sequence.
class frm_INFO : public QWidget {
    Q_OBJECT
  public:
    explicit frm_INFO(QWidget* parent = nullptr);

    void Form_Load();
    void Timer1_Timer();

    QLabel* Label1 = nullptr;
    QLabel* lbl_VER = nullptr;
    platform::WindowTimer Timer1{15000, false};
};
