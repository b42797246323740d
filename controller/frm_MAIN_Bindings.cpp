/*
 * Builds Qt widgets that mirror the controls of the shared state and keep the two in step. Each
 * binding first shows the control's current values, then connects the control's change signal so
 * every later write redraws the widget. The operator's input travels back through the clicked,
 * toggled or event-filter paths into the control's own handlers. The widgets keep references to
 * their controls, so each control has to outlive its widget.
 */
#include "controller/frm_MAIN_Bindings.h"

#include <QCheckBox>
#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QPalette>
#include <QPushButton>

#include "shared_state/UiElements.h"

namespace frm_MAIN_Bindings {
namespace {

constexpr int kCaptionMargin = 16;

// Red is in the lowest byte, green in the next and blue in the third, with higher bits dropped:
// 0x0000FF gives pure red and 0xFF0000 pure blue.
QColor fromWindowsColour(unsigned colour) {
    return QColor(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF);
}

// Forwards the mouse's clicks on a label widget to the label's handlers.
class LabelEvents final : public QObject {
  public:
    LabelEvents(UiLabel& label, QObject* parent) : QObject(parent), label_(label) {}

  protected:
    // Qt sends a double-click as press, release, double-click, release, so a double-click also
    // runs the click handler on each release. Returning the base result lets the label still
    // receive the event.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonRelease) label_.click();
        if (event->type() == QEvent::MouseButtonDblClick) label_.doubleClick();
        return QObject::eventFilter(watched, event);
    }

  private:
    UiLabel& label_;
};

// A small filled circle showing a light of the state.
class LightView final : public QWidget {
  public:
    LightView(UiShape& shape, QWidget* parent) : QWidget(parent), shape_(shape) {
        setFixedSize(12, 12);
        QSizePolicy policy = sizePolicy();
        policy.setRetainSizeWhenHidden(true);
        setSizePolicy(policy);
        // Starts with the control's visibility, before any change arrives.
        setVisible(shape.visible());
        connect(&shape, &UiShape::changed, this, [this] {
            setVisible(shape_.visible());
            update();
        });
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The colour is read at each paint, which is why the change handler calls update().
        painter.setBrush(fromWindowsColour(shape_.fillColor()));
        painter.setPen(Qt::darkGray);
        // Shrinking by one pixel keeps the antialiased outline inside the 12x12 widget.
        painter.drawEllipse(rect().adjusted(1, 1, -1, -1));
    }

  private:
    UiShape& shape_;
};

}  // namespace

QLabel* boundLabel(UiLabel& label, const char* name, QWidget* parent) {
    auto* view = new QLabel(parent);
    view->setObjectName(QString::fromLatin1(name));
    auto show = [&label, view] {
        view->setText(label.caption());
        view->setVisible(label.visible());
        // The text colour the program writes (a label styled with its own colour keeps that).
        QPalette palette = view->palette();
        palette.setColor(QPalette::WindowText, label.foreColor());
        view->setPalette(palette);
    };
    // Without this first call the widget would stay blank until the control's first change.
    show();
    QObject::connect(&label, &UiLabel::changed, view, show);
    // The filter is a child of the view, so it is deleted with it.
    view->installEventFilter(new LabelEvents(label, view));
    return view;
}

QPushButton* boundButton(UiButton& button, const char* name, QWidget* parent) {
    auto* view = new QPushButton(parent);
    view->setObjectName(QString::fromLatin1(name));
    auto show = [&button, view] {
        view->setText(button.caption());
        // A coloured button is drawn by the style sheet, whose size hint leaves no margin beside
        // the caption: the whole caption shows with room on both sides. (The focus sink has no
        // caption and keeps its own size.)
        if (!button.caption().isEmpty())
            view->setMinimumWidth(view->fontMetrics().horizontalAdvance(button.caption()) +
                                  kCaptionMargin);
        view->setEnabled(button.enabled());
        view->setVisible(button.visible());
        // The sheet is set on every refresh, so a colour change shows at once.
        view->setStyleSheet("background-color: " + fromWindowsColour(button.backColor()).name());
    };
    show();
    QObject::connect(&button, &UiButton::changed, view, show);
    QObject::connect(view, &QPushButton::clicked, &button, &UiButton::click);
    QObject::connect(&button, &UiButton::focusRequested, view, [view] { view->setFocus(); });
    return view;
}

QCheckBox* boundCheckBox(UiCheckBox& box, const char* name, QWidget* parent) {
    auto* view = new QCheckBox(parent);
    view->setObjectName(QString::fromLatin1(name));
    // Any value other than 1 shows as unticked.
    view->setChecked(box.value() == 1);
    QObject::connect(&box, &UiCheckBox::changed, view,
                     [&box, view] { view->setChecked(box.value() == 1); });
    QObject::connect(view, &QCheckBox::toggled, &box, [&box](bool on) {
        // The guard skips the write when the tick only mirrors the control, so a change from the
        // state is not written back to it.
        if ((box.value() == 1) != on) box.setValue(on ? 1 : 0);
    });
    return view;
}

QWidget* lightView(UiShape& shape, const char* name, QWidget* parent) {
    auto* view = new LightView(shape, parent);
    view->setObjectName(QString::fromLatin1(name));
    return view;
}

void bindFrame(UiFrame& frame, QWidget* view) {
    view->setVisible(frame.visible());
    QObject::connect(&frame, &UiFrame::changed, view,
                     [&frame, view] { view->setVisible(frame.visible()); });
}

void bindCaption(UiLabel& caption, QWidget* window) {
    auto show = [&caption, window] {
        // An empty caption leaves the current title as it stands.
        if (!caption.caption().isEmpty()) window->setWindowTitle(caption.caption());
    };
    show();
    QObject::connect(&caption, &UiLabel::changed, window, show);
}

}  // namespace frm_MAIN_Bindings
