#include "tests/support/TextFit.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QTabBar>
#include <QTableView>
#include <QTreeView>

namespace textFit {
namespace {

// A line field keeps two pixels between its frame and its text on either side.
constexpr int kLineFieldMargin = 2;

class Findings {
  public:
    explicit Findings(const QWidget* top) : top_(top) {}

    void cut(const QWidget* widget, const QString& text, const QString& why) {
        lines_ << QStringLiteral("%1 \"%2\": %3").arg(nameOf(widget), text, why);
    }
    void tooNarrow(const QWidget* widget, const QString& text, int needed, int has) {
        if (needed > has)
            cut(widget, text, QStringLiteral("needs %1 px, has %2 px").arg(needed).arg(has));
    }
    void tooLow(const QWidget* widget, const QString& text, int needed, int has) {
        if (needed > has)
            cut(widget, text, QStringLiteral("needs %1 px high, has %2 px").arg(needed).arg(has));
    }
    // `part` (in the widget's coordinates) lies wholly inside the widget and every widget
    // around it, up to the window.
    // Named after `named` when given (a grid rather than its viewport).
    void shownWhole(const QWidget* widget, const QRect& part, const QString& text,
                    const QWidget* named = nullptr) {
        QRect place = part;
        for (const QWidget* w = widget; w; w = w->parentWidget()) {
            if (!w->rect().contains(place)) {
                cut(named ? named : widget, text,
                    QStringLiteral("not wholly shown inside %1 (%2,%3 %4x%5 of %6x%7)")
                        .arg(nameOf(w))
                        .arg(place.x())
                        .arg(place.y())
                        .arg(place.width())
                        .arg(place.height())
                        .arg(w->width())
                        .arg(w->height()));
                return;
            }
            if (w == top_ || w->isWindow()) return;
            place.translate(w->pos());
        }
    }
    const QStringList& lines() const { return lines_; }

  private:
    static QString nameOf(const QWidget* widget) {
        const QString name = widget->objectName();
        return QString::fromLatin1(widget->metaObject()->className()) +
               (name.isEmpty() ? QString() : " " + name);
    }

    const QWidget* top_;
    QStringList lines_;
};

void checkLabel(const QLabel* label, Findings& found) {
    const QString text = label->text();
    if (text.isEmpty()) return;
    const int margin = label->margin();
    const QRect space = label->contentsRect().adjusted(margin, margin, -margin, -margin);
    if (label->wordWrap()) {
        found.tooLow(label, text, label->heightForWidth(label->width()), label->height());
        return;
    }
    const QFontMetrics metrics = label->fontMetrics();
    const int indent = label->indent() > 0       ? label->indent()
                       : label->frameWidth() > 0 ? metrics.horizontalAdvance(QLatin1Char('x')) / 2
                                                 : 0;
    const QSize needed = metrics.size(Qt::TextShowMnemonic, text);
    found.tooNarrow(label, text, needed.width() + indent, space.width());
    found.tooLow(label, text, needed.height(), space.height());
    found.shownWhole(label,
                     QStyle::alignedRect(label->layoutDirection(), label->alignment(),
                                         needed.boundedTo(space.size()), space),
                     text);
}

void checkButton(const QAbstractButton* button, Findings& found) {
    const QString text = button->text();
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = text;
    QStyle::SubElement contents;
    if (qobject_cast<const QPushButton*>(button))
        contents = QStyle::SE_PushButtonContents;
    else if (qobject_cast<const QCheckBox*>(button))
        contents = QStyle::SE_CheckBoxContents;
    else if (qobject_cast<const QRadioButton*>(button))
        contents = QStyle::SE_RadioButtonContents;
    else
        return;
    found.shownWhole(button, button->rect(), text);
    if (text.isEmpty()) return;
    const QRect space = button->style()->subElementRect(contents, &option, button);
    const QSize needed = button->fontMetrics().size(Qt::TextShowMnemonic, text);
    int iconWidth = 0;
    if (!button->icon().isNull()) iconWidth = button->iconSize().width() + 4;
    found.tooNarrow(button, text, needed.width() + iconWidth, space.width());
    found.tooLow(button, text, needed.height(), space.height());
}

void checkLineField(const QLineEdit* field, Findings& found) {
    const QString text = field->displayText();
    found.shownWhole(field, field->rect(), text);
    if (text.isEmpty()) return;
    const QMargins margins = field->textMargins();
    const int frame = field->hasFrame() ? field->style()->pixelMetric(QStyle::PM_DefaultFrameWidth,
                                                                      nullptr, field)
                                        : 0;
    const int has = field->contentsRect().width() - margins.left() - margins.right() - 2 * frame -
                    2 * kLineFieldMargin;
    found.tooNarrow(field, text, field->fontMetrics().horizontalAdvance(text), has);
}

void checkDropDown(const QComboBox* list, Findings& found) {
    found.shownWhole(list, list->rect(), list->currentText());
    QStyleOptionComboBox option;
    option.initFrom(list);
    option.editable = list->isEditable();
    option.frame = list->hasFrame();
    option.subControls = QStyle::SC_All;
    const QRect field = list->style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                      QStyle::SC_ComboBoxEditField, list);
    // A chosen entry is drawn one pixel inside the field, a typed one inside a line field.
    const int margin = list->isEditable() ? 2 * kLineFieldMargin : 2;
    for (int entry = 0; entry < list->count(); ++entry) {
        const QString text = list->itemText(entry);
        int needed = list->fontMetrics().horizontalAdvance(text) + margin;
        if (!list->itemIcon(entry).isNull()) needed += list->iconSize().width() + 4;
        found.tooNarrow(list, text, needed, field.width());
    }
}

void checkTabs(const QTabBar* tabs, Findings& found) {
    for (int tab = 0; tab < tabs->count(); ++tab) {
        if (!tabs->isTabVisible(tab)) continue;
        const QString text = tabs->tabText(tab);
        const QRect place = tabs->tabRect(tab);
        found.tooNarrow(tabs, text, tabs->fontMetrics().horizontalAdvance(text), place.width());
        found.shownWhole(tabs, place, text);
    }
}

// The header's sections: each as wide as its caption (in the bold face a section takes while
// the selection touches its column) and wholly inside the header.
void checkHeader(const QHeaderView* header, Findings& found) {
    if (!header->isVisible()) return;
    for (int section = 0; section < header->count(); ++section) {
        if (header->isSectionHidden(section)) continue;
        const QString caption =
            header->model()->headerData(section, header->orientation()).toString();
        found.tooNarrow(header, caption, header->sectionSizeHint(section),
                        header->sectionSize(section));
        const QRect place(header->sectionViewportPosition(section), 0, header->sectionSize(section),
                          header->height());
        found.shownWhole(header->viewport(), place, caption, header);
    }
}

// Every row of the view shows whole without scrolling, each cell wide and high enough for
// its text.
void checkView(const QAbstractItemView* view, Findings& found) {
    const QAbstractItemModel* model = view->model();
    if (!model) return;
    const QHeaderView* header = nullptr;
    if (const auto* table = qobject_cast<const QTableView*>(view))
        header = table->horizontalHeader();
    if (const auto* tree = qobject_cast<const QTreeView*>(view)) header = tree->header();
    if (header) checkHeader(header, found);
    const auto* list = qobject_cast<const QListView*>(view);
    const QModelIndex root = view->rootIndex();
    for (int row = 0; row < model->rowCount(root); ++row) {
        if (list && list->isRowHidden(row)) continue;
        for (int column = 0; column < model->columnCount(root); ++column) {
            if (list && column != list->modelColumn()) continue;
            if (header && header->isSectionHidden(column)) continue;
            const QModelIndex index = model->index(row, column, root);
            const QString text = index.data().toString();
            const QRect cell = view->visualRect(index);
            const QSize needed = view->sizeHintForIndex(index);
            found.tooNarrow(view, text, needed.width(), cell.width());
            found.tooLow(view, text, needed.height(), cell.height());
            found.shownWhole(view->viewport(), cell, text, view);
        }
    }
}

void checkWidget(const QWidget* widget, Findings& found) {
    if (const auto* label = qobject_cast<const QLabel*>(widget))
        checkLabel(label, found);
    else if (const auto* button = qobject_cast<const QAbstractButton*>(widget))
        checkButton(button, found);
    else if (const auto* field = qobject_cast<const QLineEdit*>(widget))
        checkLineField(field, found);
    else if (const auto* list = qobject_cast<const QComboBox*>(widget))
        checkDropDown(list, found);
    else if (const auto* tabs = qobject_cast<const QTabBar*>(widget))
        checkTabs(tabs, found);
    else if (qobject_cast<const QHeaderView*>(widget))
        return;  // looked at with its grid
    else if (const auto* view = qobject_cast<const QAbstractItemView*>(widget))
        checkView(view, found);
}

}  // namespace

QStringList cutTexts(const QWidget* window) {
    Findings found(window);
    for (const QWidget* widget : window->findChildren<QWidget*>()) {
        if (!widget->isVisibleTo(window) || widget->isWindow()) continue;
        checkWidget(widget, found);
    }
    return found.lines();
}

QStringList cutTextsOfView(const QWidget* view) {
    Findings found(view->window());
    checkWidget(view, found);
    return found.lines();
}

}  // namespace textFit
