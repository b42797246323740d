#pragma once

#include <QMenu>
#include <QPointer>
#include <QSystemTrayIcon>

#include "controller/frm_MAIN_Windows.h"
#include "operator_windows/frm_INFO.h"

// The main window's menu: the editors, the two hosts' parameter files and alert logs, and the
// exit. Each editor is one window: choosing it again brings it up.
namespace OperatorMenu {

// Builds the menu ("Menu") with its entries named as the window names them (mCONGIF, mSERVICE,
// mFILE_SYNC, mSched, mFiles, mLocal, m_init_local, ..., mnExit).
QMenu* build(QWidget* parent = nullptr);

// Opens a file of the host at `ip` (this host's or the partner's) with the desktop's viewer,
// through the peer path, without waiting for it.
void openHostFile(const QString& ip, const QString& path);

// The program's icon (the tray's and the windows').
QIcon programIcon();

// What a click on the tray icon does.
enum class TrayReaction { Nothing, ShowWindow };
TrayReaction reactionTo(QSystemTrayIcon::ActivationReason reason);

}  // namespace OperatorMenu

// The main window's steps with a display, complete: the window's own steps, plus the splash,
// the tray icon with the menu, the recover-to window and the editors. Where no system tray
// exists the menu opens from a right click on the main window, which is then never hidden.
class OperatorWindows final : public frm_MAIN_Windows {
  public:
    explicit OperatorWindows(frm_MAIN* window);
    ~OperatorWindows() override;

    void showSplash() override;
    void addTrayIcon(const QString& tip) override;
    void removeTrayIcon() override;
    void showRecoverTo() override;
    void unloadEditors() override;

    // Shows the main window (brought up when it is visible already) and hides the menu bar.
    void showMain();
    QSystemTrayIcon* trayIcon() const { return tray_; }
    QMenu* menu() const { return menu_; }
    frm_INFO* splash() const { return splash_; }

  private:
    QPointer<frm_MAIN> main_;
    QPointer<QMenu> menu_;
    QPointer<QSystemTrayIcon> tray_;
    QPointer<frm_INFO> splash_;
};
