#include <algorithm>

#include <QCoreApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTextDocument>

#include "controller/frm_MAIN.h"
#include "controller/frm_MAIN_Windows.h"
#include "tests/controller/ControllerTest.h"

namespace {

class ViewTest : public ControllerTest {
  protected:
    template <class Widget>
    Widget* find(const std::function<bool(Widget*)>& match) {
        for (Widget* widget : view.findChildren<Widget*>())
            if (match(widget)) return widget;
        return nullptr;
    }
    QPushButton* button(const QString& caption) {
        return find<QPushButton>([&](QPushButton* b) { return b->text() == caption; });
    }
    QLabel* label(const QString& text) {
        return find<QLabel>([&](QLabel* l) { return l->text() == text; });
    }
    static void mouse(QWidget* widget, QEvent::Type type) {
        QMouseEvent event(type, QPointF(2, 2), QPointF(2, 2), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(widget, &event);
    }

    frm_MAIN view{state()};
};

}  // namespace

// The window's widgets reach the handlers: a button's click, a label's click and the busy
// marker's double-click; a light appears when its label is written.
TEST_F(ViewTest, WidgetsReachTheHandlers) {
    view.show();
    ASSERT_NE(button("copy archive"), nullptr);
    button("copy archive")->click();
    ASSERT_NE(button("hot backup"), nullptr);
    button("hot backup")->click();
    EXPECT_EQ(engine.calls, QStringList({"copy_arc", "make_BACKUP"}));
    EXPECT_FALSE(button("zip trace")->isVisible());

    state().lbl_primary_open_mode.setCaption("MOUNTED");
    QWidget* light = find<QWidget>([](QWidget* w) { return w->toolTip() == "pom"; });
    ASSERT_NE(light, nullptr);
    EXPECT_TRUE(light->isVisible());
    engine.calls.clear();
    mouse(label("MOUNTED"), QEvent::MouseButtonRelease);
    EXPECT_EQ(engine.calls, QStringList({"primary_open_mode"}));

    state().lbl_PROCESS.setCaption("copy arc");
    mouse(label("copy arc"), QEvent::MouseButtonDblClick);
    EXPECT_EQ(state().lbl_PROCESS.caption(), "");

    state().Caption.setCaption(" PRIMARY on local host --> SID: ORCL");
    EXPECT_EQ(view.windowTitle(), " PRIMARY on local host --> SID: ORCL");
}

// With a display: the window goes to the top-right corner, frameless and slightly transparent;
// "hide me" without a tray to bring it back only minimises it.
TEST_F(ViewTest, WindowStepsWithADisplay) {
    frm_MAIN_Windows viewWindows(&view);
    setMainWindows(&viewWindows);
    viewWindows.placeWindow();
    viewWindows.makeTransparent();
    view.show();
    EXPECT_TRUE(view.windowFlags() & Qt::FramelessWindowHint);
    const QRect area = view.screen()->availableGeometry();
    EXPECT_EQ(view.frameGeometry().right(), area.right());
    EXPECT_EQ(view.frameGeometry().top(), area.top());
    EXPECT_NEAR(view.windowOpacity(), 245 / 255.0, 0.01);

    ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable());
    view.show();
    state().cmd_HIDE.click();
    EXPECT_TRUE(view.isVisible());
    EXPECT_TRUE(view.isMinimized());
    setMainWindows(&windows);
}

// The on-screen log shows what the box holds, newest first and cut at the box's bound, and each
// entry changes only its own line and the lines cut off the tail: the text is never laid out
// afresh. A text set as a whole replaces the view's text.
TEST_F(ViewTest, LogViewTakesEachEntryInFront) {
    UiTextBox& log = state().Text1;
    log.setText("old 1\nold 2\n");
    QPlainTextEdit* shown =
        find<QPlainTextEdit>([&](QPlainTextEdit* e) { return e->toPlainText() == log.text(); });
    ASSERT_NE(shown, nullptr);
    int largestChange = 0;
    QObject::connect(shown->document(), &QTextDocument::contentsChange,
                     [&](int, int removed, int added) {
                         largestChange = std::max({largestChange, removed, added});
                     });
    const qsizetype limit = 40;
    const QStringList entries = {"entry one\n", "entry two\n", "3\n", "a longer fourth entry\n",
                                 "fifth\n",     "sixth\r\n"};
    for (const QString& entry : entries) {
        log.prependBounded(entry, limit);
        EXPECT_LE(log.text().size(), limit);
        EXPECT_EQ(shown->toPlainText(), QString(log.text()).replace("\r\n", "\n"));
    }
    EXPECT_TRUE(shown->toPlainText().startsWith("sixth\nfifth\na longer fourth entry\n"));
    // No change reaches the length of the text the view held (over 30 characters after each
    // entry); the longest entry, or tail cut, has 22.
    EXPECT_LE(largestChange, 22);
    EXPECT_FALSE(shown->document()->isUndoAvailable());

    log.setText("replaced\n");
    EXPECT_EQ(shown->toPlainText(), "replaced\n");
}
