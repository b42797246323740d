#pragma once

#include <QStringList>

class QWidget;

// Whether a window shows its texts whole: for tests of a window at the size it opens with.
namespace textFit {

// One line per text of `window` that does not show whole as the window now stands (shown,
// laid out), naming the widget and the text; empty when every one shows whole. Looked at, for
// every visible widget of the window:
// - labels, push buttons, check boxes and radio buttons: the caption fits the widget's space
//   for it (word-wrapped labels by height only);
// - line fields (also those of date, time and number fields): the text they hold fits;
// - drop-down lists: every entry fits the closed list's field;
// - tab bars: every tab's caption fits its tab;
// - lists (a list box): every entry fits the viewport's width and shows without scrolling;
// - grids (table and tree views): every header section is as wide as its caption needs and
//   shows whole in the header; every row shows whole in the viewport, and every cell is wide
//   and high enough for its text.
// Every one of these must also lie wholly inside the window and each widget around it.
QStringList cutTexts(const QWidget* window);

// The same for one grid or list on its own (a drop-down list's open popup, say), which need
// not lie inside a window.
QStringList cutTextsOfView(const QWidget* view);

}  // namespace textFit
