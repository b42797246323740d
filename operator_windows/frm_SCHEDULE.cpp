/*
 * Runs the schedule editor: a task list, start date, start time and a repeat count with its unit
 * sit above a grid of SCHEDULE rows. Form_Load fills the task list and units, then Fill_DG_TASKS
 * reads the rows with kScheduleById and sets their captions and widths. A click on a grid row
 * loads it into the editor and turns the save button's caption from kSave to kUpdate.
 * cmd_INSERT_Click inserts or updates according to that caption. It and cmd_DELETE_Click both
 * reset the editor and reread the grid, so the caption and the grid's current row are the state
 * the handlers share.
 */
#include "operator_windows/frm_SCHEDULE.h"

#include <algorithm>

#include <QComboBox>
#include <QDateEdit>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTableView>
#include <QTimeEdit>
#include <QVBoxLayout>

#include "operator_windows/RecordsetModel.h"
#include "operator_windows/SEV_TOOLS.h"
#include "operator_windows/SingleWindow.h"
#include "platform/Clock.h"
#include "platform/OperatorPrompt.h"
#include "shared_state/Globals.h"
#include "startup_config/ErrorLine.h"
#include "startup_config/OperatorTables.h"
#include "startup_config/modACC.h"

namespace ot = OperatorTables;

namespace {

// Procedure names handed to trapStep and to the model, one per handler, so each step is tagged
// with the handler it ran in.
const QString kInsertName = QStringLiteral("frm_SCHEDULE.cmd_INSERT_Click()");
const QString kDeleteName = QStringLiteral("frm_SCHEDULE.cmd_DELETE_Click()");
const QString kFillName = QStringLiteral("frm_SCHEDULE.Fill_DG_TASKS()");
// The save button's text is also the editor's mode: kSave writes a new row, kUpdate rewrites the
// grid's current row. ls_TASK_Click and cmd_INSERT_Click both compare against these two strings.
const QString kSave = QStringLiteral("Save");
const QString kUpdate = QStringLiteral("Update");

// Caption and width in twips for one grid column, listed in the order of the query's columns;
// pixels and fitColumn turn the twips into screen widths.
struct GridColumn {
    const char* caption;
    int twips;
};
// Six entries. Fill_DG_TASKS stops at whichever is smaller, this count or the model's column
// count, so any further query columns are left as the model gives them.
const GridColumn kColumns[] = {{"ID", 150},          {"Task", 1700},  {"next start", 1800},
                               {"last start", 1800}, {"every", 1000}, {" ", 2000}};

// The grid shows this many rows at least.
constexpr int kShownRows = 4;
// Smallest width of the task list in pixels, kept even when every entry is narrower.
constexpr int kTaskListWidth = 160;

// The list is as large as all its entries: every task shows whole, none needs scrolling.
void showAllEntries(QListWidget* list) {
    // The height is the sum of each row's size hint plus the frame at top and bottom. For example,
    // a frame of 1 and four rows of 16 give 66 pixels. The width is column 0's hint plus both
    // frames, raised to kTaskListWidth when smaller.
    int height = 2 * list->frameWidth();
    for (int row = 0; row < list->count(); ++row) height += list->sizeHintForRow(row);
    const int width = list->sizeHintForColumn(0) + 2 * list->frameWidth();
    list->setFixedSize(std::max(kTaskListWidth, width), height);
}

}  // namespace

// Only lays out the widgets and wires the signals; the lists, date, time and grid stay empty until
// Form_Load runs.
frm_SCHEDULE::frm_SCHEDULE(QWidget* parent) : QWidget(parent) {
    setWindowTitle(QStringLiteral(" Schedule"));
    auto* layout = new QVBoxLayout(this);
    auto* title = new QLabel(QStringLiteral("Duplanexis - Schedule"));
    title->setStyleSheet(QStringLiteral("font-family: Arial; font-size: 18pt"));
    layout->addWidget(title);

    auto* editor = new QHBoxLayout;
    ls_TASK = new QListWidget;
    editor->addWidget(ls_TASK, 0, Qt::AlignTop);
    auto* fields = new QFormLayout;
    lbl_TASK = new QLabel;
    lbl_TASK->setStyleSheet(QStringLiteral("font-weight: bold; color: #c0c0c0"));
    fields->addRow(lbl_TASK);
    txt_DATE = new QDateEdit;
    txt_DATE->setCalendarPopup(true);
    txt_DATE->setDisplayFormat(QLocale().dateFormat(QLocale::ShortFormat));
    fields->addRow(QStringLiteral(" start date"), txt_DATE);
    txt_time = new QTimeEdit;
    txt_time->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    fields->addRow(QStringLiteral(" start time"), txt_time);
    auto* interval = new QHBoxLayout;
    txt_INTERVAL = new QLineEdit(QStringLiteral("1"));
    txt_INTERVAL->setMaxLength(8);
    txt_INTERVAL->setAlignment(Qt::AlignRight);
    // The validator admits 0 to 99999999, which fits the eight-character limit, but an empty field
    // still gets through, so cmd_INSERT_Click checks the number again.
    txt_INTERVAL->setValidator(new QIntValidator(0, 99999999, txt_INTERVAL));
    ls_INTERVAL = new QComboBox;
    interval->addWidget(txt_INTERVAL);
    interval->addWidget(ls_INTERVAL);
    fields->addRow(QStringLiteral(" interval"), interval);
    editor->addLayout(fields, 1);
    const SEV_TOOLS::EditorButtons buttons =
        SEV_TOOLS::addEditorButtons(editor, new QVBoxLayout, kSave);
    cmd_INSERT = buttons.save;
    cmd_DELETE = buttons.remove;
    cmd_EXIT = buttons.exit;
    layout->addLayout(editor);

    DG_TASKS = new QTableView;
    tasks = new RecordsetModel(this);
    tasks->setProcedure(kFillName);
    layout->addWidget(DG_TASKS, 1);

    connect(ls_TASK, &QListWidget::itemClicked, this, &frm_SCHEDULE::ls_TASK_Click);
    connect(DG_TASKS, &QTableView::clicked, this,
            [this](const QModelIndex& index) { DG_TASKS_CellClick(index.row()); });
    connect(cmd_INSERT, &QPushButton::clicked, this, &frm_SCHEDULE::cmd_INSERT_Click);
    connect(cmd_DELETE, &QPushButton::clicked, this, &frm_SCHEDULE::cmd_DELETE_Click);
    connect(cmd_EXIT, &QPushButton::clicked, this, &frm_SCHEDULE::cmd_EXIT_Click);
}

frm_SCHEDULE* frm_SCHEDULE::showWindow() { return showSingleWindow(instance_); }

void frm_SCHEDULE::Form_Load() {
    // The tasks are added in order, so a list row plus one is the task position that
    // taskAtPosition and ScheduleTask::position use.
    for (const ot::ScheduleTask& task : ot::scheduleTasks())
        ls_TASK->addItem(QString::fromLatin1(task.listText));
    showAllEntries(ls_TASK);
    SEV_TOOLS::placeEditor(this);
    // Today by the platform clock at midnight, the same defaults resetEditor restores.
    txt_DATE->setDate(platform::clock().now().date());
    txt_time->setTime(QTime(0, 0, 0));
    ls_INTERVAL->addItems(ot::intervalUnits());
    // Preselects "day(s)". If intervalUnits has no such entry, the first unit that addItems made
    // current stays selected.
    ls_INTERVAL->setCurrentText(QStringLiteral("day(s)"));
    Fill_DG_TASKS();
    // The grid now holds its rows and its columns their width: placed again for them.
    SEV_TOOLS::placeEditor(this);
}

void frm_SCHEDULE::Fill_DG_TASKS() {
    g::SqlText = ot::kScheduleById;
    const auto rows = modACC::ACC_RS_FILL(g::SqlText);
    SEV_TOOLS::Grid_Prepare1(DG_TASKS);
    SEV_TOOLS::Grid_Prepare2(DG_TASKS, tasks, rows);
    trapStep(kFillName, [this] {
        tasks->setDisplay(2, SEV_TOOLS::shownDate);
        tasks->setDisplay(3, SEV_TOOLS::shownDate);
        // Column 0 gets a fixed pixel width from its twips and is hidden right after. The others
        // go through fitColumn with their twips.
        for (int column = 0; column < tasks->columnCount() && column < 6; ++column) {
            tasks->setCaption(column, QString::fromLatin1(kColumns[column].caption));
            if (column == 0)
                DG_TASKS->setColumnWidth(column, SEV_TOOLS::pixels(kColumns[column].twips));
            else
                SEV_TOOLS::fitColumn(DG_TASKS, column, kColumns[column].twips);
        }
        // The ID stays in the model so the update and delete handlers can read it by field name,
        // but the operator never sees it.
        DG_TASKS->setColumnHidden(0, true);
        SEV_TOOLS::fitGridWidth(DG_TASKS);
        SEV_TOOLS::showRows(DG_TASKS, kShownRows);
    });
}

// Gives the 1-based task position: list row 0 gives 1. It gives 0 when there is no current item,
// or when the current item is not selected, as after resetEditor clears the selection.
int frm_SCHEDULE::selectedPosition() const {
    const QListWidgetItem* item = ls_TASK->currentItem();
    return item && item->isSelected() ? ls_TASK->row(item) + 1 : 0;
}

// Picking a task enables saving. In Save mode delete is switched off because no grid row is being
// edited; in Update mode delete keeps its state.
void frm_SCHEDULE::ls_TASK_Click() {
    cmd_INSERT->setEnabled(true);
    if (cmd_INSERT->text() == kSave) cmd_DELETE->setEnabled(false);
    if (const ot::ScheduleTask* task = ot::taskAtPosition(selectedPosition()))
        lbl_TASK->setText(QString::fromLatin1(task->description));
}

// Copies the row's fields into the editor. A STARTDATE that dateFromStored cannot read leaves the
// date and time as they were.
void frm_SCHEDULE::DG_TASKS_CellClick(int row) {
    trapStep(QStringLiteral("frm_SCHEDULE.DG_TASKS_CellClick()"), [&] {
        DG_TASKS->selectRow(row);
        cmd_INSERT->setText(kUpdate);
        cmd_INSERT->setEnabled(true);
        cmd_DELETE->setEnabled(true);
        const std::optional<QDateTime> start =
            ot::dateFromStored(tasks->field(row, QStringLiteral("STARTDATE")).toString());
        if (start) txt_DATE->setDate(start->date());
        if (const ot::ScheduleTask* task =
                ot::taskOfKeyword(tasks->field(row, QStringLiteral("TASK")).toString())) {
            // The task position is 1-based and the list row 0-based, hence the minus one. A
            // keyword with no known task leaves the list and the label unchanged.
            ls_TASK->setCurrentRow(task->position - 1);
            ls_TASK_Click();
        }
        if (start) txt_time->setTime(start->time());
        txt_INTERVAL->setText(tasks->field(row, QStringLiteral("INTERVAL_CNT")).toString());
        const QString unit = tasks->field(row, QStringLiteral("INTERVAL_VAL")).toString();
        // A stored unit missing from the list is appended, so it shows as stored and is written
        // back unchanged on an update.
        if (ls_INTERVAL->findText(unit) < 0) ls_INTERVAL->addItem(unit);
        ls_INTERVAL->setCurrentText(unit);
    });
}

void frm_SCHEDULE::cmd_INSERT_Click() {
    const ot::ScheduleTask* task = ot::taskAtPosition(selectedPosition());
    if (!task) {
        // Without a selected task the operator gets a critical prompt titled with the local SID,
        // and nothing is written.
        platform::operatorPrompt().inform(QStringLiteral("No task selected"),
                                          "Duplanexis " + g::Config.LOCAL_SID,
                                          platform::OperatorPrompt::Icon::Critical);
        return;
    }
    trapStep(kInsertName, [&] {
        // Date and time are joined into one value, then turned by storedDate into the form the
        // table keeps.
        const QString start = ot::storedDate(QDateTime(txt_DATE->date(), txt_time->time()));
        bool whole = false;
        // " 3 " trims to 3. An empty field or "2.5" is not a whole number, so the step throws and
        // no row is written.
        const qint64 count = txt_INTERVAL->text().trimmed().toLongLong(&whole);
        // The count is a whole number or nothing is stored, as the table's type demands.
        if (!whole || count < 0)
            throw DxError(dxerr::kTypeMismatch,
                          "Data type mismatch in criteria expression: interval \"" +
                              txt_INTERVAL->text() + "\"");
        const QVariantList values = {QString::fromLatin1(task->keyword), start, count,
                                     ls_INTERVAL->currentText()};
        // The caption picks the statement. An update passes the same four values followed by the
        // ID of the grid's current row, which selectRow in DG_TASKS_CellClick set.
        if (cmd_INSERT->text() == kSave) {
            modACC::ACC_Do(ot::kScheduleInsert, values);
        } else {
            const QVariant id = tasks->field(DG_TASKS->currentIndex().row(), QStringLiteral("ID"));
            modACC::ACC_Do(ot::kScheduleUpdate, QVariantList(values) << id);
        }
    });
    // The editor goes back to Save mode and the grid is reread, so it shows the table as it now
    // stands.
    resetEditor();
    Fill_DG_TASKS();
}

void frm_SCHEDULE::cmd_DELETE_Click() {
    trapStep(kDeleteName, [&] {
        // The grid's current row. Delete is only enabled after a grid click, and that click
        // selects the row.
        const QVariant id = tasks->field(DG_TASKS->currentIndex().row(), QStringLiteral("ID"));
        modACC::ACC_Do(ot::kScheduleDelete, {id});
    });
    resetEditor();
    Fill_DG_TASKS();
}

// Back to Save mode: today at midnight, no task selected, and both buttons off until a task or a
// row is picked. The interval count and unit keep what was last entered.
void frm_SCHEDULE::resetEditor() {
    txt_DATE->setDate(platform::clock().now().date());
    txt_time->setTime(QTime(0, 0, 0));
    ls_TASK->setCurrentRow(-1);
    ls_TASK->clearSelection();
    cmd_INSERT->setEnabled(false);
    cmd_DELETE->setEnabled(false);
    cmd_INSERT->setText(kSave);
}

void frm_SCHEDULE::cmd_EXIT_Click() { close(); }
