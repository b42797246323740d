/*
 * Shows a frameless splash window with the program name and its build number taken from
 * ProgramVersion, centred on the primary screen. Form_Load fills the labels, sizes and centres the
 * window, makes it partly transparent and starts Timer1. When the timer fires, Timer1_Timer stops
 * it and closes the window, so the window closes after a single tick.
 */
#include "operator_windows/frm_INFO.h"

#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QVBoxLayout>

#include "controller/MainController.h"
#include "operator_windows/SEV_TOOLS.h"
#include "startup_config/ErrorLine.h"
#include "statement_services/modTransparentForm.h"

frm_INFO::frm_INFO(QWidget* parent) : QWidget(parent) {
    // SplashScreen keeps the window out of the task list, and FramelessWindowHint drops the title
    // bar.
    setWindowFlags(Qt::SplashScreen | Qt::FramelessWindowHint);
    // A plain QWidget subclass paints a stylesheet background only with WA_StyledBackground set.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("frm_INFO { background-color: #e0e0e0; }"));
    auto* layout = new QVBoxLayout(this);
    Label1 = new QLabel;
    Label1->setStyleSheet(QStringLiteral("font-family: Tahoma; font-size: 18pt; color: #000040"));
    auto* line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setStyleSheet(QStringLiteral("color: #808080"));
    lbl_VER = new QLabel;
    lbl_VER->setStyleSheet(
        QStringLiteral("font-family: Tahoma; font-size: 8.25pt; color: #c0c0c0"));
    layout->addWidget(Label1);
    layout->addWidget(line);
    layout->addWidget(lbl_VER);
    connect(&Timer1, &platform::WindowTimer::tick, this, &frm_INFO::Timer1_Timer);
}

void frm_INFO::Form_Load() {
    const QString name = QStringLiteral("frm_INFO.Form_Load()");
    // Each part of the load is its own trapped step, so a failure in the labels, the placement or
    // the transparency still lets the other parts run and the timer start.
    trapStep(name, [this] {
        const QString version =
            QString::number(ProgramVersion::kMajor) + "." + QString::number(ProgramVersion::kMinor);
        lbl_VER->setText("Build " + version + "." + QString::number(ProgramVersion::kRevision));
        Label1->setText("Duplanexis v" + version);
    });
    trapStep(name, [this] {
        // The size is given in the units that SEV_TOOLS::pixels converts, then centred on the
        // screen's available area.
        resize(SEV_TOOLS::pixels(6870), SEV_TOOLS::pixels(1140));
        if (const QScreen* screen = QGuiApplication::primaryScreen())
            move(screen->availableGeometry().center() - rect().center());
    });
    trapStep(name, [this] { modTransparentForm::Mache_Transparent(this, 239); });
    Timer1.setEnabled(true);
}

void frm_INFO::Timer1_Timer() {
    // Stopped first so the timer fires only once, even if the close fails.
    Timer1.setEnabled(false);
    trapStep(QStringLiteral("frm_INFO.Timer1_Timer()"), [this] { close(); });
}
