#include <gtest/gtest.h>

#include <QLabel>
#include <QSystemTrayIcon>

#include "controller/frm_MAIN.h"
#include "shared_state/frm_MAIN_State.h"
#include "tests/support/TestProgramFolder.h"

TEST(MainWindow, StatusLabelsStartWithTheirCaptions) {
    TestProgramFolder folder;
    frm_MAIN window(mainState());
    EXPECT_EQ(mainState().lbl_TIME.caption(), "...");
    EXPECT_EQ(mainState().lbl_ROLE.caption(), "Role");
    QStringList shown;
    for (const QLabel* label : window.findChildren<QLabel*>()) shown << label->text();
    EXPECT_TRUE(shown.contains("...")) << shown.join('|').toStdString();
    // The label itself; it has no row title.
    EXPECT_EQ(shown.count("Role"), 1) << shown.join('|').toStdString();
}

// Without a system tray (none under the offscreen platform), a hidden window could never be
// brought back: closing it minimises it, with or without a tray icon made.
TEST(MainWindow, ClosingWithoutATrayKeepsTheWindowReachable) {
    TestProgramFolder folder;
    ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable());
    frm_MAIN window(mainState());
    for (bool withIcon : {false, true}) {
        if (withIcon) (new QSystemTrayIcon(&window))->show();
        window.showNormal();
        EXPECT_FALSE(window.close()) << withIcon;
        EXPECT_TRUE(window.isVisible()) << withIcon;
        EXPECT_TRUE(window.isMinimized()) << withIcon;
    }
}
