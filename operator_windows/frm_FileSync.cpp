/*
 * Edits the list of folders in the FILE_SYNC table through a line edit, a browse button and a
 * grid. Form_Load places the window, fills the grid and places it again; Fill_DG_FOLDER reloads
 * the grid from the table after each insert. Save and Delete take turns: typing in the field
 * enables Save and disables Delete, and clicking a grid row does the reverse. An insert writes the
 * field's text as a new row, clears the field and refills the grid. A delete removes the current
 * grid row through the model and leaves the grid unrefilled.
 */
#include "operator_windows/frm_FileSync.h"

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
#include "startup_config/ErrorLine.h"
#include "startup_config/OperatorTables.h"
#include "startup_config/modACC.h"

namespace ot = OperatorTables;

namespace {

// Width of the folder column, passed to SEV_TOOLS::fitColumn in its unit.
constexpr int kFolderTwips = 8000;
// The grid shows this many rows at least.
constexpr int kShownRows = 4;

}  // namespace

frm_FileSync::frm_FileSync(QWidget* parent) : QWidget(parent) {
    setWindowTitle(QStringLiteral(" FileSync"));
    auto* layout = new QVBoxLayout(this);
    auto* title = new QLabel(QStringLiteral("Duplanexis - FileSync"));
    title->setStyleSheet(QStringLiteral("font-family: Arial; font-size: 18pt"));
    layout->addWidget(title);

    auto* row = new QHBoxLayout;
    txt_FOLDER = new QLineEdit;
    auto* browse = new QPushButton(QStringLiteral("..."));
    browse->setFixedWidth(30);
    row->addWidget(new QLabel(QStringLiteral(" Folder to sync")));
    row->addWidget(txt_FOLDER, 1);
    row->addWidget(browse);
    layout->addLayout(row);

    const SEV_TOOLS::EditorButtons buttons =
        SEV_TOOLS::addEditorButtons(layout, new QHBoxLayout, QStringLiteral("Save"));
    cmd_INSERT = buttons.save;
    cmd_DELETE = buttons.remove;
    cmd_EXIT = buttons.exit;

    DG_FOLDER = new QTableView;
    folders = new RecordsetModel(this);
    folders->setProcedure(QStringLiteral("frm_FileSync.cmd_DELETE_Click()"));
    layout->addWidget(DG_FOLDER, 1);

    connect(txt_FOLDER, &QLineEdit::textChanged, this, &frm_FileSync::txt_FOLDER_Change);
    // A chosen folder goes into the field, and that text change enables Save through
    // txt_FOLDER_Change. Cancelling the dialog returns an empty string, and the field is then left
    // as it was.
    connect(browse, &QPushButton::clicked, this, [this] {
        const QString folder = QFileDialog::getExistingDirectory(this);
        if (!folder.isEmpty()) txt_FOLDER->setText(folder);
    });
    // The clicked row is handed on by number, so a click anywhere in the row selects the whole row
    // for Delete.
    connect(DG_FOLDER, &QTableView::clicked, this,
            [this](const QModelIndex& index) { DG_FOLDER_CellClick(index.row()); });
    connect(cmd_INSERT, &QPushButton::clicked, this, &frm_FileSync::cmd_INSERT_Click);
    connect(cmd_DELETE, &QPushButton::clicked, this, &frm_FileSync::cmd_DELETE_Click);
    connect(cmd_EXIT, &QPushButton::clicked, this, &frm_FileSync::cmd_EXIT_Click);
}

frm_FileSync* frm_FileSync::showWindow() { return showSingleWindow(instance_); }

void frm_FileSync::Form_Load() {
    SEV_TOOLS::placeEditor(this);
    Fill_DG_FOLDER();
    // The grid now holds its rows and its column its width: placed again for them.
    SEV_TOOLS::placeEditor(this);
}

void frm_FileSync::Fill_DG_FOLDER() {
    // The query text goes through the shared g::SqlText before the fill reads it.
    g::SqlText = ot::kFileSyncAll;
    const auto rows = modACC::ACC_RS_FILL(g::SqlText);
    SEV_TOOLS::Grid_Prepare1(DG_FOLDER);
    SEV_TOOLS::Grid_Prepare2(DG_FOLDER, folders, rows);
    // The captions and sizes are one trapped step: a failure there leaves the grid filled but
    // unsized.
    trapStep(QStringLiteral("frm_FileSync.Fill_DG_FOLDER()"), [this] {
        folders->setCaption(0, QStringLiteral("Foldername"));
        SEV_TOOLS::fitColumn(DG_FOLDER, 0, kFolderTwips);
        SEV_TOOLS::fitGridWidth(DG_FOLDER);
        SEV_TOOLS::showRows(DG_FOLDER, kShownRows);
    });
}

void frm_FileSync::txt_FOLDER_Change() {
    // Any edit makes Save the pending action and takes Delete away, so the two buttons never both
    // act on a stale choice.
    cmd_INSERT->setEnabled(true);
    cmd_DELETE->setEnabled(false);
}

void frm_FileSync::DG_FOLDER_CellClick(int row) {
    // selectRow sets the current index that cmd_DELETE_Click later deletes by.
    DG_FOLDER->selectRow(row);
    cmd_INSERT->setEnabled(false);
    cmd_DELETE->setEnabled(true);
}

void frm_FileSync::cmd_INSERT_Click() {
    // An empty field writes nothing and only switches Save off.
    if (txt_FOLDER->text().isEmpty()) {
        cmd_INSERT->setEnabled(false);
        return;
    }
    modACC::ACC_Do(ot::kFileSyncInsert, {txt_FOLDER->text()});
    {
        // Clearing with signals blocked keeps txt_FOLDER_Change from enabling Save again and
        // disabling Delete for the cleared field.
        const QSignalBlocker quiet(txt_FOLDER);
        txt_FOLDER->clear();
    }
    cmd_INSERT->setEnabled(false);
    // Refilled so the new row shows in the grid.
    Fill_DG_FOLDER();
}

// The row goes from the table and the grid; the grid is not refilled.
void frm_FileSync::cmd_DELETE_Click() {
    // The row is the one made current by DG_FOLDER_CellClick.
    folders->deleteRow(DG_FOLDER->currentIndex().row());
    cmd_DELETE->setEnabled(false);
}

void frm_FileSync::cmd_EXIT_Click() { close(); }
