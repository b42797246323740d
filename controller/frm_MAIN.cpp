#include "controller/frm_MAIN.h"

#include <algorithm>
#include <map>

#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFontMetrics>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTextCursor>
#include <QVBoxLayout>

#include "controller/MainController.h"
#include "controller/frm_MAIN_Bindings.h"
#include "platform/ProgramFolder.h"
#include "startup_config/ErrorLine.h"
#include "startup_config/modACC.h"

namespace {

// Puts a log entry in front of the view's text and cuts the view after the last whole line
// within `kept` characters, as the box cut its own text: one line's work, however long the log.
// Each line is a block of the document and its end counts one character, so positions match
// the box's text (a line end written as "\r\n" counts one, which only keeps a little more).
void prependInView(QPlainTextEdit* view, const QString& entry, qsizetype kept) {
    // Two edits, not one edit block: the document would report a block as one change from the
    // first line to the last, and the whole text would be laid out again.
    QTextCursor cursor(view->document());
    cursor.insertText(entry);
    const int end = view->document()->characterCount() - 1;
    cursor.setPosition(static_cast<int>(std::min<qsizetype>(kept, end)));
    if (!cursor.atBlockStart()) cursor.movePosition(QTextCursor::StartOfBlock);
    cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
}

}  // namespace

using namespace frm_MAIN_Bindings;

frm_MAIN::frm_MAIN(frm_MAIN_State& state, QWidget* parent) : QWidget(parent), state_(state) {
    setWindowTitle(QStringLiteral("Duplanexis"));
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(titleLines());
    auto* columns = new QHBoxLayout;
    auto* left = new QVBoxLayout;
    left->addLayout(statusPanel());
    left->addWidget(tabStrip(), 1);
    columns->addLayout(left, 1);
    auto* right = new QVBoxLayout;
    right->addWidget(operatorFrame());
    right->addLayout(outsideButtons());
    right->addStretch();
    columns->addLayout(right);
    layout->addLayout(columns, 1);
    layout->addWidget(boundLabel(state.lbl_VER, "lbl_VER", this));
    bindCaption(state.Caption, this);
}

QLayout* frm_MAIN::titleLines() {
    auto* lines = new QVBoxLayout;
    QLabel* title = boundLabel(state_.Label8, "Label8", this);
    title->setFont(QFont(QStringLiteral("Arial"), 18));
    lines->addWidget(title);
    QLabel* task = boundLabel(state_.lbl_MyTask, "lbl_MyTask", this);
    task->setFont(QFont(QStringLiteral("Arial"), 9));
    lines->addWidget(task);
    return lines;
}

QLayout* frm_MAIN::statusPanel() {
    auto* grid = new QGridLayout;
    grid->setVerticalSpacing(2);
    QLabel* role = boundLabel(state_.lbl_ROLE, "lbl_ROLE", this);
    role->setFont(QFont(QStringLiteral("Arial"), 12, QFont::Bold));
    role->setAlignment(Qt::AlignCenter);

    struct Row {
        const char* caption;
        UiLabel* label;
        const char* name;
        UiShape* light;
        const char* lightName;
        bool openMode;
    };
    const Row rows[] = {
        {" mirror last archive :", &state_.lbl_mirror_last_arc, "lbl_mirror_last_arc",
         &state_.shp_mla, "shp_mla", false},
        {" primary last archive :", &state_.lbl_primary_last_arc, "lbl_primary_last_arc",
         &state_.shp_pla, "shp_pla", false},
        {" last copied archive :", &state_.lbl_last_copied_log, "lbl_last_copied_log",
         &state_.shp_lca, "shp_lca", false},
        {" mirror open mode :", &state_.lbl_mirror_open_mode, "lbl_mirror_open_mode",
         &state_.shp_mom, "shp_mom", true},
        {" primary open mode :", &state_.lbl_primary_open_mode, "lbl_primary_open_mode",
         &state_.shp_pom, "shp_pom", true},
    };
    // Captions, values and lights stay together on the left; the last column takes the rest.
    constexpr int kColumns = 4;
    int line = 1;
    int valueWidth = 0;
    for (const Row& row : rows) {
        grid->addWidget(new QLabel(QString::fromLatin1(row.caption), this), line, 0);
        QLabel* value = boundLabel(*row.label, row.name, this);
        // Sequences line up on the right; open modes stand out, centred.
        if (row.openMode) {
            QFont bold = value->font();
            bold.setBold(true);
            value->setFont(bold);
            value->setAlignment(Qt::AlignCenter);
            valueWidth = QFontMetrics(bold).horizontalAdvance(QStringLiteral("READ WRITE")) + 8;
        } else {
            value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        }
        grid->addWidget(value, line, 1);
        grid->addWidget(lightView(*row.light, row.lightName, this), line, 2, Qt::AlignVCenter);
        ++line;
    }
    grid->setColumnMinimumWidth(1, valueWidth);
    grid->setColumnStretch(kColumns - 1, 1);
    grid->addWidget(role, 0, 0, 1, kColumns);

    QLabel* time = boundLabel(state_.lbl_TIME, "lbl_TIME", this);
    time->setToolTip(QStringLiteral("date/time of mirror database"));
    time->setAlignment(Qt::AlignCenter);
    grid->addWidget(time, line++, 0, 1, kColumns);
    QLabel* process = boundLabel(state_.lbl_PROCESS, "lbl_PROCESS", this);
    process->setStyleSheet(QStringLiteral("color: gray; font-weight: bold"));
    process->setAlignment(Qt::AlignCenter);
    // Empty while idle: it keeps a line's height, so a double-click can still reach it.
    process->setMinimumHeight(process->fontMetrics().height());
    grid->addWidget(process, line++, 0, 1, kColumns);
    const std::pair<UiLabel*, const char*> warnings[] = {
        {&state_.lbl_ROLE_SWITCH, "lbl_ROLE_SWITCH"}, {&state_.lbl_DELAYED, "lbl_DELAYED"}};
    for (const auto& [warning, name] : warnings) {
        QLabel* view = boundLabel(*warning, name, this);
        view->setStyleSheet(QStringLiteral("color: red; font-weight: bold"));
        view->setAlignment(Qt::AlignCenter);
        grid->addWidget(view, line++, 0, 1, kColumns);
    }
    return grid;
}

QWidget* frm_MAIN::tabStrip() {
    auto* tabs = new QTabWidget(this);
    tabs->setObjectName(QStringLiteral("SSTABS"));
    tabs->addTab(textView(state_.Text1, "Text1"), QStringLiteral("Log"));
    auto* sqlPage = new QWidget;
    auto* sqlLayout = new QVBoxLayout(sqlPage);
    QPlainTextEdit* sql = textView(state_.txt_sql, "txt_sql");
    sql->setStyleSheet(QStringLiteral("background-color: #404040; color: #C0C0C0"));
    sqlLayout->addWidget(sql);
    QCheckBox* sqlLog = boundCheckBox(state_.chk_SqlLog, "chk_SqlLog", sqlPage);
    sqlLog->setToolTip(QStringLiteral("write sql-trace to \\log\\sql_trace.log"));
    sqlLayout->addWidget(sqlLog);
    tabs->addTab(sqlPage, QStringLiteral("SQL"));
    // The third panel would hold the window's controls that show nothing (timers, sockets); it
    // is switched off, so the operator cannot select it.
    tabs->setTabEnabled(tabs->addTab(new QWidget, QStringLiteral("Controls")), false);
    return tabs;
}

QWidget* frm_MAIN::operatorFrame() {
    auto* frame = new QFrame(this);
    frame->setObjectName(QStringLiteral("frm_BUTTON"));
    frame->setFrameShape(QFrame::StyledPanel);
    frame->setStyleSheet(QStringLiteral("QFrame#frm_BUTTON { background-color: #FFFFC0; }"));
    auto* grid = new QGridLayout(frame);
    grid->setVerticalSpacing(2);
    const std::pair<UiButton*, const char*> buttons[] = {
        {&state_.cmd_READ_ONLY, "cmd_READ_ONLY"},
        {&state_.cmd_SWITCH_LOG, "cmd_SWITCH_LOG"},
        {&state_.cmd_COPY_ARC, "cmd_COPY_ARC"},
        {&state_.cmd_mirror_recover, "cmd_mirror_recover"},
        {&state_.cmd_RECOVER_TO, "cmd_RECOVER_TO"},
        {&state_.cmd_MIRROR_ACTIVATE, "cmd_MIRROR_ACTIVATE"},
        {&state_.cmd_CREATE_MIRROR, "cmd_CREATE_MIRROR"},
        {&state_.cmd_MAINTANACE_SWITCH, "cmd_MAINTANACE_SWITCH"},
        {&state_.cmd_ZIP_ALERT, "cmd_ZIP_ALERT"},
        {&state_.cmd_ZIP_TRACE, "cmd_ZIP_TRACE"},
        {&state_.cmd_FILESYNC, "cmd_FILESYNC"},
    };
    // The two engine switches sit beside the buttons whose work they switch off.
    const QString switchesOff = QStringLiteral(
        "If unchecked, logswitch and roleswitch is disabled. (usefull for a second mirror)");
    const std::map<const UiButton*, std::pair<UiCheckBox*, const char*>> beside = {
        {&state_.cmd_SWITCH_LOG, {&state_.chk_LogSwitch, "chk_LogSwitch"}},
        {&state_.cmd_mirror_recover, {&state_.chk_recover, "chk_recover"}}};
    int line = 0;
    for (const auto& [button, name] : buttons) {
        grid->addWidget(boundButton(*button, name, frame), line, 0);
        if (const auto box = beside.find(button); box != beside.end()) {
            QCheckBox* view = boundCheckBox(*box->second.first, box->second.second, frame);
            view->setToolTip(switchesOff);
            grid->addWidget(view, line, 1);
        }
        ++line;
    }
    QCheckBox* zip = boundCheckBox(state_.chkZIP, "chkZIP", frame);
    zip->setText(QStringLiteral("ArcZipTransfer"));
    grid->addWidget(zip, line, 0, 1, 2);
    bindFrame(state_.frm_BUTTON, frame);
    return frame;
}

QLayout* frm_MAIN::outsideButtons() {
    auto* column = new QVBoxLayout;
    const std::pair<UiButton*, const char*> buttons[] = {
        {&state_.cmd_HOT_BACKUP, "cmd_HOT_BACKUP"},
        {&state_.cmd_READ_CONFIG, "cmd_READ_CONFIG"},
        {&state_.cmd_HIDE, "cmd_HIDE"}};
    for (const auto& [button, name] : buttons) column->addWidget(boundButton(*button, name, this));
    // The focus sink: tiny and without caption. The window opens with the focus on it, so no
    // button of a job is pressed by a key meant for something else.
    QPushButton* dummy = boundButton(state_.cmd_DUMMY, "cmd_DUMMY", this);
    dummy->setFixedSize(2, 2);
    column->addWidget(dummy);
    dummy->setFocus();
    return column;
}

QPlainTextEdit* frm_MAIN::textView(UiTextBox& box, const char* name) {
    auto* view = new QPlainTextEdit(this);
    view->setObjectName(QString::fromLatin1(name));
    view->setReadOnly(true);
    // The view only shows the box: no undo history, which would keep every cut-off line.
    view->setUndoRedoEnabled(false);
    view->setPlainText(box.text());
    connect(&box, &UiTextBox::changed, view, [&box, view] {
        if (view->toPlainText() != box.text()) view->setPlainText(box.text());
    });
    connect(&box, &UiTextBox::prepended, view,
            [view](const QString& entry, qsizetype kept) { prependInView(view, entry, kept); });
    return view;
}

void frm_MAIN::closeEvent(QCloseEvent* event) {
    event->ignore();
    const auto* tray = findChild<QSystemTrayIcon*>();
    if (tray && tray->isVisible() && QSystemTrayIcon::isSystemTrayAvailable())
        hide();
    else
        showMinimized();
}

void frm_MAIN::load() { mainController().Form_Load(); }
