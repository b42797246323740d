#include <algorithm>

#include <QAbstractButton>
#include <QCoreApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTabWidget>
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
    // A widget's place in the window.
    QRect placeOf(const QWidget* widget) {
        return QRect(widget->mapTo(&view, QPoint(0, 0)), widget->size());
    }
    QWidget* control(const char* name) {
        auto* widget = view.findChild<QWidget*>(QString::fromLatin1(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    void showLaidOut() {
        view.show();
        QCoreApplication::processEvents();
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
    auto* light = view.findChild<QWidget*>("shp_pom");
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

// Every control the operator reads carries its own caption and tool tip, and nothing else: the
// two engine switches have no caption, only the tool tip that says what unticking them does.
// The only fixed texts of the window are the captions of the five status values.
TEST_F(ViewTest, ControlsCarryTheirCaptionsAndToolTips) {
    const QString switchesOff =
        "If unchecked, logswitch and roleswitch is disabled. (usefull for a "
        "second mirror)";
    const struct {
        const char* name;
        QString caption;
        QString toolTip;
    } controls[] = {
        {"chk_LogSwitch", "", switchesOff},
        {"chk_recover", "", switchesOff},
        {"chkZIP", "ArcZipTransfer", ""},
        {"chk_SqlLog", "", "write sql-trace to \\log\\sql_trace.log"},
        {"lbl_TIME", "...", "date/time of mirror database"},
        {"lbl_ROLE", "Role", ""},
        {"cmd_SWITCH_LOG", "   Switch logfile", ""},
        {"cmd_RECOVER_TO", "recover to date/time", ""},
        {"cmd_FILESYNC", "FileSync", ""},
        {"cmd_HOT_BACKUP", "hot backup", ""},
        {"cmd_READ_CONFIG", "read config", ""},
        {"cmd_HIDE", "hide me", ""},
    };
    for (const auto& c : controls) {
        QWidget* widget = control(c.name);
        if (!widget) continue;
        const auto* button = qobject_cast<QAbstractButton*>(widget);
        const auto* label = qobject_cast<QLabel*>(widget);
        EXPECT_EQ(button ? button->text() : label ? label->text() : "?", c.caption) << c.name;
        EXPECT_EQ(widget->toolTip(), c.toolTip) << c.name;
    }

    // The SQL view: light grey text on dark grey; the text colour the program writes shows.
    EXPECT_TRUE(control("txt_sql")->styleSheet().contains("#404040"));
    state().lbl_TIME.setForeColor(QColor(0x40, 0x40, 0x40));
    EXPECT_EQ(control("lbl_TIME")->palette().color(QPalette::WindowText), QColor(0x40, 0x40, 0x40));
    // Three panels: the log, the SQL view, and the third, switched off.
    auto* tabs = view.findChild<QTabWidget*>("SSTABS");
    ASSERT_NE(tabs, nullptr);
    ASSERT_EQ(tabs->count(), 3);
    EXPECT_EQ(tabs->widget(0), control("Text1"));
    EXPECT_TRUE(tabs->widget(1)->isAncestorOf(control("txt_sql")));
    EXPECT_TRUE(tabs->widget(1)->isAncestorOf(control("chk_SqlLog")));
    EXPECT_FALSE(tabs->isTabEnabled(2));

    QStringList fixedTexts;
    for (const QLabel* label : view.findChildren<QLabel*>())
        if (label->objectName().isEmpty()) fixedTexts << label->text();
    EXPECT_EQ(
        fixedTexts,
        QStringList({" mirror last archive :", " primary last archive :", " last copied archive :",
                     " mirror open mode :", " primary open mode :"}));
}

// Each status value sits on one line between its caption (left) and its light (right).
TEST_F(ViewTest, EachLightSitsBesideItsStatusValue) {
    const struct {
        const char* caption;
        const char* label;
        const char* light;
    } rows[] = {
        {" mirror last archive :", "lbl_mirror_last_arc", "shp_mla"},
        {" primary last archive :", "lbl_primary_last_arc", "shp_pla"},
        {" last copied archive :", "lbl_last_copied_log", "shp_lca"},
        {" mirror open mode :", "lbl_mirror_open_mode", "shp_mom"},
        {" primary open mode :", "lbl_primary_open_mode", "shp_pom"},
    };
    showLaidOut();
    for (UiLabel* label : {&state().lbl_mirror_last_arc, &state().lbl_primary_last_arc,
                           &state().lbl_last_copied_log})
        label->setCaption("1207");
    state().lbl_mirror_open_mode.setCaption("MOUNTED");
    state().lbl_primary_open_mode.setCaption("READ WRITE");
    QCoreApplication::processEvents();
    for (const auto& row : rows) {
        QLabel* caption = label(row.caption);
        QWidget* value = control(row.label);
        QWidget* light = control(row.light);
        ASSERT_TRUE(caption && value && light) << row.label;
        EXPECT_TRUE(light->isVisible()) << row.light;
        const QRect c = placeOf(caption), v = placeOf(value), l = placeOf(light);
        EXPECT_NEAR(c.center().y(), v.center().y(), 2) << row.label;
        EXPECT_NEAR(l.center().y(), v.center().y(), 2) << row.light;
        EXPECT_LE(c.right(), v.left()) << row.label;
        EXPECT_LE(v.right(), l.left()) << row.light;
        // Beside: no more than a light's width between the value and its light.
        EXPECT_LE(l.left() - v.right(), 2 * l.width()) << row.light;
    }
}

// The operator frame holds the mirror's controls top to bottom, each engine switch beside the
// button whose work it switches off, and "FileSync" among them: hidden with the frame on the
// primary, where only the buttons outside the frame show.
TEST_F(ViewTest, OperatorFrameHoldsTheMirrorsWork) {
    showLaidOut();
    QWidget* frame = control("frm_BUTTON");
    ASSERT_NE(frame, nullptr);
    const char* topToBottom[] = {"cmd_READ_ONLY",
                                 "cmd_SWITCH_LOG",
                                 "cmd_COPY_ARC",
                                 "cmd_mirror_recover",
                                 "cmd_RECOVER_TO",
                                 "cmd_MIRROR_ACTIVATE",
                                 "cmd_CREATE_MIRROR",
                                 "cmd_MAINTANACE_SWITCH",
                                 "cmd_ZIP_ALERT",
                                 "cmd_FILESYNC",
                                 "chkZIP"};
    int previousTop = -1;
    for (const char* name : topToBottom) {
        QWidget* widget = control(name);
        if (!widget) continue;
        EXPECT_TRUE(frame->isAncestorOf(widget)) << name;
        EXPECT_GT(placeOf(widget).top(), previousTop) << name;
        previousTop = placeOf(widget).top();
    }
    EXPECT_TRUE(frame->isAncestorOf(control("cmd_ZIP_TRACE")));
    for (auto [box, button] : {std::pair{"chk_LogSwitch", "cmd_SWITCH_LOG"},
                               std::pair{"chk_recover", "cmd_mirror_recover"}}) {
        const QRect b = placeOf(control(box)), c = placeOf(control(button));
        EXPECT_NEAR(b.center().y(), c.center().y(), 2) << box;
        EXPECT_LE(c.right(), b.left()) << box;
    }

    const char* outside[] = {"cmd_HOT_BACKUP", "cmd_READ_CONFIG", "cmd_HIDE"};
    for (bool mirror : {false, true}) {
        state().frm_BUTTON.setVisible(mirror);
        EXPECT_EQ(control("cmd_FILESYNC")->isVisible(), mirror);
        EXPECT_EQ(control("chk_LogSwitch")->isVisible(), mirror);
        for (const char* name : outside) {
            EXPECT_FALSE(frame->isAncestorOf(control(name))) << name;
            EXPECT_TRUE(control(name)->isVisible()) << name << mirror;
        }
    }
}
