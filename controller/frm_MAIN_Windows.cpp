#include "controller/frm_MAIN_Windows.h"

#include <algorithm>

#include <QGuiApplication>
#include <QScreen>
#include <QSystemTrayIcon>

#include "platform/ProgramEnd.h"
#include "platform/ServiceLog.h"
#include "statement_services/modTransparentForm.h"

namespace {

// Twips per pixel at 96 dots per inch.
constexpr int kTwipsPerPixel = 15;
constexpr int kHeightTwips = 4960;
constexpr int kWidthTwips = 8520;
constexpr quint8 kAlpha = 245;

}  // namespace

bool frm_MAIN_Windows::runsAsService() { return platform::startedAsService(); }

void frm_MAIN_Windows::logServiceEvent(int first, int second, const QString& text) {
    platform::writeServiceLog(first, second, text);
}

void frm_MAIN_Windows::placeWindow() {
    if (!window_) return;
    window_->setWindowFlag(Qt::FramelessWindowHint, true);
    window_->resize(kWidthTwips / kTwipsPerPixel, kHeightTwips / kTwipsPerPixel);
    const QScreen* screen =
        window_->screen() ? window_->screen() : QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect area = screen->availableGeometry();
    // The layout may need more than the designed size; the right edge stays at the screen's.
    window_->move(area.right() + 1 - std::max(window_->width(), window_->minimumSizeHint().width()),
                  area.top());
}

void frm_MAIN_Windows::makeTransparent() {
    if (window_) modTransparentForm::Mache_Transparent(window_, kAlpha);
}

void frm_MAIN_Windows::repaint() {
    if (window_) window_->repaint();
}

void frm_MAIN_Windows::hideMain() {
    if (!window_) return;
    if (QSystemTrayIcon::isSystemTrayAvailable())
        window_->hide();
    else
        window_->showMinimized();
}

void frm_MAIN_Windows::endProgram(int code) { platform::endProgram(code); }
