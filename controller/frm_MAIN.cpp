#include "controller/frm_MAIN.h"

#include <algorithm>

#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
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

frm_MAIN::frm_MAIN(frm_MAIN_State& state, QWidget* parent) : QWidget(parent), state_(state) {
    setWindowTitle(QStringLiteral("Duplanexis"));
    auto* layout = new QVBoxLayout(this);

    auto* status = new QFormLayout;
    const std::pair<const char*, UiLabel*> labels[] = {
        {"Role", &state.lbl_ROLE},
        {"Mirror last archive", &state.lbl_mirror_last_arc},
        {"Primary last archive", &state.lbl_primary_last_arc},
        {"Last copied archive", &state.lbl_last_copied_log},
        {"Mirror open mode", &state.lbl_mirror_open_mode},
        {"Primary open mode", &state.lbl_primary_open_mode},
        {"Checkpoint time", &state.lbl_TIME},
        {"Process", &state.lbl_PROCESS},
    };
    for (const auto& [title, label] : labels) {
        auto* view = new QLabel;
        bindLabel(*label, view);
        status->addRow(QString::fromLatin1(title), view);
    }
    layout->addLayout(status);
    for (UiLabel* warning : {&state.lbl_DELAYED, &state.lbl_ROLE_SWITCH}) {
        auto* view = new QLabel;
        view->setStyleSheet(QStringLiteral("color: red; font-weight: bold"));
        bindLabel(*warning, view);
        layout->addWidget(view);
    }

    auto* readConfig = new QPushButton;
    bindButton(state.cmd_READ_CONFIG, readConfig);
    layout->addWidget(readConfig);

    auto* frame = new QGroupBox;
    auto* grid = new QGridLayout(frame);
    UiButton* buttons[] = {
        &state.cmd_READ_ONLY,      &state.cmd_SWITCH_LOG,        &state.cmd_COPY_ARC,
        &state.cmd_mirror_recover, &state.cmd_MIRROR_ACTIVATE,   &state.cmd_CREATE_MIRROR,
        &state.cmd_ZIP_ALERT,      &state.cmd_MAINTANACE_SWITCH, &state.cmd_RECOVER_TO};
    int index = 0;
    for (UiButton* button : buttons) {
        auto* view = new QPushButton;
        bindButton(*button, view);
        grid->addWidget(view, index / 3, index % 3);
        ++index;
    }
    const std::pair<const char*, UiCheckBox*> boxes[] = {{"LogSwitch", &state.chk_LogSwitch},
                                                         {"recover", &state.chk_recover},
                                                         {"ArcZipTransfer", &state.chkZIP}};
    for (const auto& [caption, box] : boxes) {
        auto* view = new QCheckBox(QString::fromLatin1(caption));
        bindCheckBox(*box, view);
        grid->addWidget(view, index / 3, index % 3);
        ++index;
    }
    frame->setVisible(state.frm_BUTTON.visible());
    connect(&state.frm_BUTTON, &UiFrame::changed, frame,
            [frame, &state] { frame->setVisible(state.frm_BUTTON.visible()); });
    layout->addWidget(frame);

    auto* tabs = new QTabWidget;
    auto* functionLog = new QPlainTextEdit;
    functionLog->setReadOnly(true);
    bindTextBox(state.Text1, functionLog);
    tabs->addTab(functionLog, QStringLiteral("Log"));
    auto* sqlPage = new QWidget;
    auto* sqlLayout = new QVBoxLayout(sqlPage);
    auto* sqlView = new QPlainTextEdit;
    sqlView->setReadOnly(true);
    bindTextBox(state.txt_sql, sqlView);
    auto* sqlLog = new QCheckBox(QStringLiteral("sql-trace"));
    sqlLog->setToolTip(QStringLiteral("write sql-trace to \\log\\sql_trace.log"));
    bindCheckBox(state.chk_SqlLog, sqlLog);
    sqlLayout->addWidget(sqlView);
    sqlLayout->addWidget(sqlLog);
    tabs->addTab(sqlPage, QStringLiteral("SQL"));
    layout->addWidget(tabs, 1);
    frm_MAIN_Bindings::addControllerControls(state, this, layout);
}

void frm_MAIN::bindLabel(UiLabel& label, QLabel* view) {
    auto show = [&label, view] {
        view->setText(label.caption());
        view->setVisible(label.visible());
    };
    show();
    connect(&label, &UiLabel::changed, view, show);
    frm_MAIN_Bindings::bindLabelEvents(label, view);
}

void frm_MAIN::bindButton(UiButton& button, QPushButton* view) {
    auto show = [&button, view] {
        view->setText(button.caption());
        view->setEnabled(button.enabled());
        const QColor color((button.backColor() & 0xFF), (button.backColor() >> 8) & 0xFF,
                           (button.backColor() >> 16) & 0xFF);
        view->setStyleSheet("background-color: " + color.name());
    };
    show();
    connect(&button, &UiButton::changed, view, show);
    connect(view, &QPushButton::clicked, &button, &UiButton::click);
    connect(&button, &UiButton::focusRequested, view, [view] { view->setFocus(); });
}

void frm_MAIN::bindCheckBox(UiCheckBox& box, QCheckBox* view) {
    view->setChecked(box.value() == 1);
    connect(&box, &UiCheckBox::changed, view, [&box, view] { view->setChecked(box.value() == 1); });
    connect(view, &QCheckBox::toggled, &box, [&box](bool on) {
        if ((box.value() == 1) != on) box.setValue(on ? 1 : 0);
    });
}

void frm_MAIN::bindTextBox(UiTextBox& box, QPlainTextEdit* view) {
    // The view only shows the box: no undo history, which would keep every cut-off line.
    view->setUndoRedoEnabled(false);
    view->setPlainText(box.text());
    connect(&box, &UiTextBox::changed, view, [&box, view] {
        if (view->toPlainText() != box.text()) view->setPlainText(box.text());
    });
    connect(&box, &UiTextBox::prepended, view,
            [view](const QString& entry, qsizetype kept) { prependInView(view, entry, kept); });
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
