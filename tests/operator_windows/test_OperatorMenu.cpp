/*
 * Tests for the operator menu and its tray handling. They cover the mapping from tray activation
 * reasons to reactions, and the entries and submenus of the menu that OperatorMenu::build returns.
 * They also check that its file entries start the viewer on peer paths and that an editor chosen
 * twice stays a single window. The last test runs OperatorWindows on a platform without a tray:
 * the splash closes on its timer or when the editors unload, and the menu moves to the main
 * window's context menu.
 */
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>

#include "controller/frm_MAIN.h"
#include "operator_windows/OperatorMenu.h"
#include "operator_windows/frm_CONFIG.h"
#include "operator_windows/frm_INFO.h"
#include "operator_windows/frm_SCHEDULE.h"
#include "platform/PeerPath.h"
#include "tests/operator_windows/OperatorWindowsTest.h"

namespace {

// findChild searches recursively, so actions inside the Files submenus are found from the top menu
// by object name; it returns nullptr if no action has that name.
QAction* action(QMenu* menu, const char* name) {
    return menu->findChild<QAction*>(QString::fromLatin1(name));
}

// A submenu appears here as the text of its menu action, which is why "Files" shows up among the
// top-level captions.
QStringList captions(const QMenu* menu) {
    QStringList texts;
    for (const QAction* item : menu->actions()) texts << item->text();
    return texts;
}

}  // namespace

TEST(TrayIcon, AClickOrADoubleClickShowsTheWindowTheContextMenuOpensByItself) {
    using OperatorMenu::TrayReaction;
    const std::pair<QSystemTrayIcon::ActivationReason, TrayReaction> table[] = {
        {QSystemTrayIcon::Trigger, TrayReaction::ShowWindow},
        {QSystemTrayIcon::DoubleClick, TrayReaction::ShowWindow},
        {QSystemTrayIcon::Context, TrayReaction::Nothing},
        {QSystemTrayIcon::MiddleClick, TrayReaction::Nothing},
        {QSystemTrayIcon::Unknown, TrayReaction::Nothing},
    };
    // Streaming the reason makes a failure print which activation reason mapped wrongly.
    for (const auto& [reason, reaction] : table)
        EXPECT_EQ(OperatorMenu::reactionTo(reason), reaction) << reason;
}

TEST_F(ConfigDbTest, TheMenuHoldsTheEditorsTheHostsFilesAndTheExit) {
    g::Config.LOCAL_IP = "10.0.0.2";
    g::Config.REMOTE_IP = "10.0.0.1";
    g::Config.INIT_ORA = "/u01/dbs/init ORCL.ora";
    g::Config.ALERT_LOG = "/u01/bdump/alert_ORCL.log";
    std::unique_ptr<QMenu> menu(OperatorMenu::build());
    EXPECT_EQ(menu->title(), "Menu");
    EXPECT_EQ(captions(menu.get()),
              QStringList({"Configuration", "Start/Stop Services", "FileSync Setup",
                           "Schedule Setup", "Files", "Exit"}));
    QMenu* files = menu->findChild<QMenu*>("mFiles");
    ASSERT_NE(files, nullptr);
    EXPECT_EQ(captions(files), QStringList({"Lokal", "Remote"}));
    EXPECT_EQ(captions(files->findChild<QMenu*>("mRemote")),
              QStringList({"init.ora", "alert.log"}));

    // The files open through the peer path, as one argument of the viewer.
    processes.defaultOutcome = {FakeProcesses::Runs::EndsAtOnce, 0};
    // The order of this loop must match the order of expected below, entry for entry.
    for (const char* name : {"m_init_local", "m_alert_local", "m_init_remote", "m_alert_remote"}) {
        QAction* item = action(menu.get(), name);
        ASSERT_NE(item, nullptr) << name;
        item->trigger();
    }
    ASSERT_EQ(processes.detached.size(), 4u);
    // Local entries use LOCAL_IP and remote entries use REMOTE_IP; the path containing a space
    // must reach the viewer as one single argument.
    const QStringList expected = {platform::peer_path("10.0.0.2", "/u01/dbs/init ORCL.ora"),
                                  platform::peer_path("10.0.0.2", "/u01/bdump/alert_ORCL.log"),
                                  platform::peer_path("10.0.0.1", "/u01/dbs/init ORCL.ora"),
                                  platform::peer_path("10.0.0.1", "/u01/bdump/alert_ORCL.log")};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(processes.detached[i].program, "xdg-open");
        EXPECT_EQ(processes.detached[i].arguments, QStringList({expected[i]}));
    }
    // For example, the remote init file resolves under the fixture's peer root, then the IP, then
    // the file's own path.
    EXPECT_TRUE(expected[2].startsWith(folder.peerRoot() + "/10.0.0.1/u01/"));

    // An editor chosen twice is one window, brought up again.
    disks.local = std::vector<Disk>{};
    // Each entry is triggered twice; openWindow then hands back the one window of each editor.
    for (const char* name : {"mCONGIF", "mSched"}) {
        action(menu.get(), name)->trigger();
        action(menu.get(), name)->trigger();
    }
    ASSERT_NE(frm_CONFIG::openWindow(), nullptr);
    ASSERT_NE(frm_SCHEDULE::openWindow(), nullptr);
    EXPECT_TRUE(frm_CONFIG::openWindow()->isVisible());
    const QWidgetList windows = QApplication::topLevelWidgets();
    // Exactly one visible configuration window exists among the top-level widgets.
    EXPECT_EQ(std::count_if(windows.begin(), windows.end(),
                            [](QWidget* w) { return w->inherits("frm_CONFIG") && w->isVisible(); }),
              1);
    frm_CONFIG::openWindow()->close();
    frm_SCHEDULE::openWindow()->close();
    // Runs the deletions queued with deleteLater, so neither window outlives the test.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST_F(ConfigDbTest, WithoutATrayTheWindowKeepsTheMenuAndTheSplashClosesByItself) {
    frm_MAIN view(mainState());
    OperatorWindows windows(&view);
    setMainWindows(&windows);
    windows.showSplash();
    frm_INFO* splash = windows.splash();
    ASSERT_NE(splash, nullptr);
    EXPECT_EQ(splash->Label1->text(), "Duplanexis v2.0");
    EXPECT_EQ(splash->lbl_VER->text(), "Build 2.0.1");
    EXPECT_TRUE(splash->isVisible());
    EXPECT_TRUE(splash->Timer1.enabled());
    EXPECT_EQ(splash->Timer1.interval(), 15000);
    // Fires the 15000 ms timer at once instead of waiting for it.
    splash->Timer1.triggerTimeout();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // splash() returns null once the closed splash has been deleted.
    EXPECT_EQ(windows.splash(), nullptr);

    // The exit sequence closes a splash still shown.
    windows.showSplash();
    // Shows a second splash, which the exit sequence must close.
    windows.unloadEditors();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(windows.splash(), nullptr);

    // The offscreen platform has no tray: the menu opens from the window, which is shown again
    // by the reaction to a click and never hidden.
    ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable());
    // Without a tray no icon is created; the menu is attached to the main window as a custom
    // context menu instead.
    windows.addTrayIcon("tip");
    EXPECT_EQ(windows.trayIcon(), nullptr);
    ASSERT_NE(windows.menu(), nullptr);
    EXPECT_EQ(view.contextMenuPolicy(), Qt::CustomContextMenu);
    mainState().mnBar.setVisible(true);
    windows.showMain();
    EXPECT_TRUE(view.isVisible());
    // showMain turns the menu bar state off.
    EXPECT_FALSE(mainState().mnBar.visible());
    windows.hideMain();
    EXPECT_TRUE(view.isVisible());
    // Clears the global pointer before the local windows object is destroyed.
    setMainWindows(nullptr);
}
