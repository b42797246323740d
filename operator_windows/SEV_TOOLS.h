#pragma once

#include <memory>

class AccRecordset;
class QBoxLayout;
class QPushButton;
class QTableView;
class QVariant;
class QWidget;
class QString;
class RecordsetModel;

// The common behaviour of every grid over the configuration database: a QTableView showing a
// RecordsetModel.
namespace SEV_TOOLS {

// Twips to pixels at 96 dots per inch.
inline int pixels(int twips) { return twips / 15; }

// Before a grid is bound: the grid draws changes at once and moves between cells with Tab.
void Grid_Prepare1(QTableView* grid);

// Binds `rows` to the grid through its model: every column locked, the grid read-only, rows in
// the order of the query (a click on a header does not sort), columns movable and sizable to
// their content. The model becomes the grid's model when it is not yet.
void Grid_Prepare2(QTableView* grid, RecordsetModel* model, std::shared_ptr<AccRecordset> rows);

// Lets the unlocked columns of a prepared grid be edited (a double click, a key or typing).
void allowEdit(QTableView* grid);

// Sets a grid column to its designed width, or wider where its caption or its values need more,
// so that both show whole (values up to a bound: one long value does not widen the window
// without end).
void fitColumn(QTableView* grid, int column, int twips);

// The grid is never narrower than its shown columns side by side, with room for the row
// numbers and a vertical scroll bar.
void fitGridWidth(QTableView* grid);

// The grid is never lower than its header and `rows` rows of their normal height.
void showRows(QTableView* grid, int rows);

// Places an editor window as the main window's neighbour: flush with the top and right edges of
// the screen, 8640 twips wide and as high as the main window (or its designed height when none
// is shown); wider or higher where its captions, lists and grids need more to show whole.
void placeEditor(QWidget* window);

// The editors' button row: "Save" and "Delete" (both disabled until a row or a text asks for
// them) and "Exit", added to `buttons`, which `layout` then holds.
struct EditorButtons {
    QPushButton* save;
    QPushButton* remove;
    QPushButton* exit;
};
EditorButtons addEditorButtons(QBoxLayout* layout, QBoxLayout* buttons, const QString& saveCaption);

// The configuration database's stored date text in the locale's short form; other texts as
// they are.
QString shownDate(const QVariant& stored);

}  // namespace SEV_TOOLS
