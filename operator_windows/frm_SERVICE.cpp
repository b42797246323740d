/*
 * Edits the table of services and programs, each stored with a position, a type code and a
 * command. Form_Load connects, fills the type list, reads the grid with kServicesAll and proposes
 * the next position from the highest stored one. Typing a command enables Save; a click on a grid
 * row enables Delete instead, so only one action is open at a time. Save writes a row with ACC_Do
 * and Delete removes the current row through the model. Both then refill the grid, which also
 * renews the proposed position.
 */
#include "operator_windows/frm_SERVICE.h"

#include <QComboBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include "operator_windows/RecordsetModel.h"
#include "operator_windows/SEV_TOOLS.h"
#include "operator_windows/SingleWindow.h"
#include "shared_state/Globals.h"
#include "startup_config/AccRecordset.h"
#include "startup_config/ErrorLine.h"
#include "startup_config/OperatorTables.h"
#include "startup_config/modACC.h"

namespace ot = OperatorTables;

namespace {

const QString kInsertName = QStringLiteral("frm_SERVICE.cmd_INSERT_Click()");
const QString kFillName = QStringLiteral("frm_SERVICE.Fill_DG_SERVICE()");

struct GridColumn {
    const char* caption;
    int twips;
};
// Three columns get captions and widths; any further query columns are left as the model gives
// them.
const GridColumn kColumns[] = {{"Pos", 800}, {"Type", 1000}, {"Command", 6500}};

// The grid shows this many rows at least.
constexpr int kShownRows = 4;

}  // namespace

// Only builds the widgets. Form_Load must run before use, because it connects to the database and
// fills the type list.
frm_SERVICE::frm_SERVICE(QWidget* parent) : QWidget(parent) {
    setWindowTitle(QStringLiteral(" Start/Stop Service"));
    auto* layout = new QVBoxLayout(this);
    auto* title = new QLabel(QStringLiteral("Service"));
    title->setStyleSheet(QStringLiteral("font-family: Tahoma; font-size: 18pt"));
    layout->addWidget(title);

    auto* form = new QFormLayout;
    txt_TYPE = new QComboBox;
    txt_TYPE->setEditable(false);
    form->addRow(QStringLiteral(" Type"), txt_TYPE);
    txt_NO = new QLineEdit;
    txt_NO->setAlignment(Qt::AlignCenter);
    form->addRow(QStringLiteral(" Position"), txt_NO);
    auto* command = new QHBoxLayout;
    txt_SERVICE = new QLineEdit;
    browse = new QPushButton(QStringLiteral("..."));
    // Browsing for a file only applies to programs; txt_TYPE_Change hides the button for services.
    browse->setFixedWidth(30);
    command->addWidget(txt_SERVICE, 1);
    command->addWidget(browse);
    serviceCaption = new QLabel(QStringLiteral(" Service / Prog"));
    form->addRow(serviceCaption, command);
    layout->addLayout(form);

    const SEV_TOOLS::EditorButtons buttons =
        SEV_TOOLS::addEditorButtons(layout, new QHBoxLayout, QStringLiteral("Save"));
    cmd_INSERT = buttons.save;
    cmd_DELETE = buttons.remove;
    cmd_EXIT = buttons.exit;

    DG_SERVICE = new QTableView;
    services = new RecordsetModel(this);
    // The model is tagged with the delete handler's name, since cmd_DELETE_Click is the one place
    // here that changes rows through it.
    services->setProcedure(QStringLiteral("frm_SERVICE.cmd_DELETE_Click()"));
    layout->addWidget(DG_SERVICE, 1);

    connect(txt_TYPE, &QComboBox::currentTextChanged, this, &frm_SERVICE::txt_TYPE_Change);
    connect(txt_SERVICE, &QLineEdit::textChanged, this, &frm_SERVICE::txt_SERVICE_Change);
    connect(browse, &QPushButton::clicked, this, [this] {
        // A cancelled dialog returns an empty name and leaves the command as it was.
        const QString program = QFileDialog::getOpenFileName(this);
        if (!program.isEmpty()) txt_SERVICE->setText(program);
    });
    connect(DG_SERVICE, &QTableView::clicked, this,
            [this](const QModelIndex& index) { DG_SERVICE_CellClick(index.row()); });
    connect(cmd_INSERT, &QPushButton::clicked, this, &frm_SERVICE::cmd_INSERT_Click);
    connect(cmd_DELETE, &QPushButton::clicked, this, &frm_SERVICE::cmd_DELETE_Click);
    connect(cmd_EXIT, &QPushButton::clicked, this, &frm_SERVICE::cmd_EXIT_Click);
}

frm_SERVICE* frm_SERVICE::showWindow() { return showSingleWindow(instance_); }

void frm_SERVICE::Form_Load() {
    // Connects before the first query that Fill_DG_SERVICE runs.
    modACC::ACC_Connect();
    SEV_TOOLS::placeEditor(this);
    {
        // Blocked so that filling the list does not fire txt_TYPE_Change. Index -1 leaves no type
        // chosen, and the browse button and caption keep their constructor state until the
        // operator picks.
        const QSignalBlocker quiet(txt_TYPE);
        txt_TYPE->addItems({QStringLiteral("Service"), QStringLiteral("Program")});
        txt_TYPE->setCurrentIndex(-1);
    }
    Fill_DG_SERVICE();
    // The grid now holds its rows and its columns their width: placed again for them.
    SEV_TOOLS::placeEditor(this);
}

void frm_SERVICE::Fill_DG_SERVICE() {
    g::SqlText = ot::kServicesAll;
    const auto rows = modACC::ACC_RS_FILL(g::SqlText);
    SEV_TOOLS::Grid_Prepare1(DG_SERVICE);
    SEV_TOOLS::Grid_Prepare2(DG_SERVICE, services, rows);
    trapStep(kFillName, [this] {
        for (int column = 0; column < services->columnCount() && column < 3; ++column) {
            services->setCaption(column, QString::fromLatin1(kColumns[column].caption));
            SEV_TOOLS::fitColumn(DG_SERVICE, column, kColumns[column].twips);
        }
        SEV_TOOLS::fitGridWidth(DG_SERVICE);
        SEV_TOOLS::showRows(DG_SERVICE, kShownRows);
    });
    // A second query fetches the highest position. If the step were 10 and the highest POS were
    // 20, 30 is proposed. An empty table or a null POS proposes the step alone.
    g::SqlText = ot::kServicesMaxPosition;
    const auto top = modACC::ACC_RS_FILL(g::SqlText);
    trapStep(kFillName, [&] {
        const QVariant position =
            top->recordCount() > 0 ? top->field(QStringLiteral("POS")) : QVariant();
        txt_NO->setText(QString::number(position.isNull()
                                            ? ot::kServicePositionStep
                                            : position.toLongLong() + ot::kServicePositionStep));
    });
}

void frm_SERVICE::txt_TYPE_Change() {
    // Only "Service" hides the browse button; "Program" shows it.
    const bool service = txt_TYPE->currentText() == QLatin1String("Service");
    browse->setVisible(!service);
    serviceCaption->setText(service ? QStringLiteral(" Servicename") : QStringLiteral(" Program"));
}

void frm_SERVICE::txt_SERVICE_Change() {
    // Any edit of the command turns the editor back to adding: Save on, Delete off.
    cmd_INSERT->setEnabled(true);
    cmd_DELETE->setEnabled(false);
}

void frm_SERVICE::DG_SERVICE_CellClick(int row) {
    // Selecting a row allows only deletion; the editor fields are not loaded from the row.
    DG_SERVICE->selectRow(row);
    cmd_INSERT->setEnabled(false);
    cmd_DELETE->setEnabled(true);
}

void frm_SERVICE::cmd_INSERT_Click() {
    // An empty command writes nothing and switches Save off again.
    if (txt_SERVICE->text().isEmpty()) {
        cmd_INSERT->setEnabled(false);
        return;
    }
    trapStep(kInsertName, [this] {
        // Any text other than "Service", including no choice at all, is stored with the program
        // type code.
        const QString type = txt_TYPE->currentText() == QLatin1String("Service")
                                 ? ot::kServiceTypeService
                                 : ot::kServiceTypeProgram;
        bool whole = false;
        // " 30 " trims to 30. An empty position or "3x" is not a whole number and throws before
        // anything is written.
        const qint64 position = txt_NO->text().trimmed().toLongLong(&whole);
        // The position is a whole number or nothing is stored, as the table's type demands.
        if (!whole)
            throw DxError(dxerr::kTypeMismatch,
                          "Data type mismatch in criteria expression: "
                          "position \"" +
                              txt_NO->text() + "\"");
        modACC::ACC_Do(ot::kServicesInsert, {position, type, txt_SERVICE->text()});
    });
    {
        // Cleared with signals blocked, so txt_SERVICE_Change does not switch Save back on right
        // away.
        const QSignalBlocker quiet(txt_SERVICE);
        txt_SERVICE->clear();
    }
    cmd_INSERT->setEnabled(false);
    Fill_DG_SERVICE();
}

void frm_SERVICE::cmd_DELETE_Click() {
    // Deletes the grid's current row. Delete is only enabled after a grid click, and that click
    // selects the row.
    services->deleteRow(DG_SERVICE->currentIndex().row());
    cmd_DELETE->setEnabled(false);
    Fill_DG_SERVICE();
}

void frm_SERVICE::cmd_EXIT_Click() { close(); }
