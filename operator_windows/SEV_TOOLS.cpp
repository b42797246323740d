/*
 * Gives every configuration-database grid the same handling: preparing a QTableView, binding it to
 * a RecordsetModel, opening chosen columns to edits, sizing, window placement, date display and
 * the editors' button row. Grid_Prepare1 runs before a bind and Grid_Prepare2 performs it.
 * allowEdit and the sizing helpers belong after Grid_Prepare2, because it locks every column,
 * turns editing off, and supplies the values fitColumn measures. Within Grid_Prepare2, only the
 * null check stops the function; each later trapped step runs whether or not an earlier one
 * failed.
 */
#include "operator_windows/SEV_TOOLS.h"

#include <algorithm>

#include <QApplication>
#include <QBoxLayout>
#include <QHeaderView>
#include <QLocale>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTableView>

#include "startup_config/OperatorTables.h"

#include "operator_windows/RecordsetModel.h"
#include "startup_config/AccRecordset.h"
#include "startup_config/ErrorLine.h"

namespace SEV_TOOLS {

void Grid_Prepare1(QTableView* grid) {
    const QString name = QStringLiteral("SEV_TOOLS.Grid_Prepare1()");
    trapStep(name, [&] {
        // A null grid is raised as error 91 inside the trapped step, so it is logged under this
        // function's name instead of being dereferenced.
        if (!grid) throw DxError(91, QStringLiteral("Object variable not set"));
        grid->setUpdatesEnabled(true);
        grid->setTabKeyNavigation(true);
    });
}

void Grid_Prepare2(QTableView* grid, RecordsetModel* model, std::shared_ptr<AccRecordset> rows) {
    const QString name = QStringLiteral("SEV_TOOLS.Grid_Prepare2()");
    // Only this check's outcome is tested: with a null grid or model nothing else runs.
    if (!trapStep(name, [&] {
            if (!grid || !model) throw DxError(91, QStringLiteral("Object variable not set"));
        }))
        return;
    trapStep(name, [&] {
        model->setRecordset(std::move(rows));
        // setModel is skipped when this model is attached already, so a rebind keeps the view's
        // existing selection model.
        if (grid->model() != model) grid->setModel(model);
    });
    trapStep(name, [&] {
        // columnCount is read after the bind, so it counts the new result's fields.
        for (int column = 0; column < model->columnCount(); ++column)
            model->setLocked(column, true);
    });
    trapStep(name, [&] {
        // NoEditTriggers keeps even unlocked columns read-only until allowEdit is called.
        grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
        grid->setUpdatesEnabled(true);
        grid->viewport()->update();
        grid->setSortingEnabled(false);
        grid->horizontalHeader()->setSectionsMovable(true);
        grid->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
        grid->setSelectionBehavior(QAbstractItemView::SelectRows);
        grid->setSelectionMode(QAbstractItemView::SingleSelection);
        grid->setWordWrap(false);
    });
}

void allowEdit(QTableView* grid) {
    // Single-cell selection replaces whole-row selection so one cell can be picked for editing.
    // Locked columns still refuse edits through the model's flags.
    grid->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                          QAbstractItemView::AnyKeyPressed);
    grid->setSelectionBehavior(QAbstractItemView::SelectItems);
}

void fitColumn(QTableView* grid, int column, int twips) {
    // The widest a column grows for its values beyond its designed width.
    constexpr int kWidestValues = 200;
    const int designed = pixels(twips);
    const int caption = grid->horizontalHeader()->sectionSizeHint(column);
    grid->resizeColumnToContents(column);
    // Only the contents width is capped; a caption wider than 200 px still wins.
    const int values = std::min(grid->columnWidth(column), kWidestValues);
    // For example, with 800 twips the designed width is 53 px. A caption hint of 70 px and
    // contents of 300 px then give max(53, 70, 200) = 200.
    grid->setColumnWidth(column, std::max({designed, caption, values}));
}

void fitGridWidth(QTableView* grid) {
    // The sum is the row-number header, the total length of all sections, both frame sides and a
    // scroll bar's width. The scroll bar is counted whether it shows or not.
    grid->setMinimumWidth(grid->verticalHeader()->sizeHint().width() +
                          grid->horizontalHeader()->length() + 2 * grid->frameWidth() +
                          grid->verticalScrollBar()->sizeHint().width());
}

void showRows(QTableView* grid, int rows) {
    // For example, a 25 px header, 5 rows of 30 px and a 1 px frame give 25 + 150 + 2 = 177 px.
    grid->setMinimumHeight(grid->horizontalHeader()->sizeHint().height() +
                           rows * grid->verticalHeader()->defaultSectionSize() +
                           2 * grid->frameWidth());
}

void placeEditor(QWidget* window) {
    constexpr int kWidthTwips = 8640;
    constexpr int kMainHeightTwips = 4960;
    // Without another frm_MAIN top-level widget the height falls back to 4960 / 15 = 330 px.
    int height = pixels(kMainHeightTwips);
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top != window && top->inherits("frm_MAIN")) height = top->height();
    // 8640 twips is 576 px; the window's minimum size hint wins where it is larger.
    const int width = std::max(pixels(kWidthTwips), window->minimumSizeHint().width());
    window->resize(width, std::max(height, window->minimumSizeHint().height()));
    const QScreen* screen = QApplication::primaryScreen();
    // Without a primary screen the window is sized but left where it is.
    if (!screen) return;
    const QRect area = screen->availableGeometry();
    // right() is the last pixel column, so right() + 1 - width puts the window's right edge flush
    // with the area. For example, an area of 0..1919 and a width of 576 give x = 1344.
    window->move(area.right() + 1 - width, area.top());
}

QString shownDate(const QVariant& stored) {
    // A null value becomes an empty text before the date parse. Text that dateFromStored does not
    // parse comes back unchanged.
    const QString text = stored.isNull() ? QString() : stored.toString();
    const std::optional<QDateTime> moment = OperatorTables::dateFromStored(text);
    return moment ? QLocale().toString(*moment, QLocale::ShortFormat) : text;
}

EditorButtons addEditorButtons(QBoxLayout* layout, QBoxLayout* buttons,
                               const QString& saveCaption) {
    const EditorButtons made{new QPushButton(saveCaption),
                             new QPushButton(QStringLiteral("Delete")),
                             new QPushButton(QStringLiteral("Exit"))};
    made.save->setEnabled(false);
    made.remove->setEnabled(false);
    // Only a LeftToRight row gets the stretch first, which pushes the buttons to the end. For any
    // other direction the stretch is added after the buttons.
    const bool row = buttons->direction() == QBoxLayout::LeftToRight;
    if (row) buttons->addStretch();
    for (QPushButton* button : {made.save, made.remove, made.exit}) buttons->addWidget(button);
    if (!row) buttons->addStretch();
    layout->addLayout(buttons);
    // The caller gets the three buttons to connect, with Save and Delete disabled for the caller
    // to enable.
    return made;
}

}  // namespace SEV_TOOLS
