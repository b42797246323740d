#include "controller/frm_MAIN_Bindings.h"

#include <QBoxLayout>
#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>

#include "controller/frm_MAIN_State.h"

namespace frm_MAIN_Bindings {
namespace {

QColor fromWindowsColour(unsigned colour) {
    return QColor(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF);
}

// Forwards the mouse's clicks on a label widget to the label's handlers.
class LabelEvents final : public QObject {
  public:
    LabelEvents(UiLabel& label, QObject* parent) : QObject(parent), label_(label) {}

  protected:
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
    explicit LightView(UiShape& shape) : shape_(shape) {
        setFixedSize(12, 12);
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
        painter.setBrush(fromWindowsColour(shape_.fillColor()));
        painter.setPen(Qt::darkGray);
        painter.drawEllipse(rect().adjusted(1, 1, -1, -1));
    }

  private:
    UiShape& shape_;
};

QLabel* boundLabel(UiLabel& label) {
    auto* view = new QLabel;
    auto show = [&label, view] {
        view->setText(label.caption());
        view->setVisible(label.visible());
    };
    show();
    QObject::connect(&label, &UiLabel::changed, view, show);
    return view;
}

QPushButton* boundButton(UiButton& button) {
    auto* view = new QPushButton;
    auto show = [&button, view] {
        view->setText(button.caption());
        view->setEnabled(button.enabled());
        view->setVisible(button.visible());
        view->setStyleSheet("background-color: " + fromWindowsColour(button.backColor()).name());
    };
    show();
    QObject::connect(&button, &UiButton::changed, view, show);
    QObject::connect(view, &QPushButton::clicked, &button, &UiButton::click);
    QObject::connect(&button, &UiButton::focusRequested, view, [view] { view->setFocus(); });
    return view;
}

}  // namespace

void bindLabelEvents(UiLabel& label, QLabel* view) {
    view->installEventFilter(new LabelEvents(label, view));
}

void addControllerControls(frm_MAIN_State& state, QWidget* window, QBoxLayout* layout) {
    auto* title = boundLabel(state.Label8);
    QFont titleFont(QStringLiteral("Arial"), 18);
    title->setFont(titleFont);
    layout->insertWidget(0, title);
    layout->insertWidget(1, boundLabel(state.lbl_MyTask));

    auto* lights = new QHBoxLayout;
    const std::pair<const char*, UiShape*> shapes[] = {{"mla", &state.shp_mla},
                                                       {"pla", &state.shp_pla},
                                                       {"lca", &state.shp_lca},
                                                       {"mom", &state.shp_mom},
                                                       {"pom", &state.shp_pom}};
    for (const auto& [name, shape] : shapes) {
        auto* light = new LightView(*shape);
        light->setToolTip(QString::fromLatin1(name));
        lights->addWidget(light);
    }
    lights->addStretch();
    layout->addLayout(lights);

    auto* buttons = new QHBoxLayout;
    for (UiButton* button :
         {&state.cmd_HOT_BACKUP, &state.cmd_FILESYNC, &state.cmd_HIDE, &state.cmd_ZIP_TRACE})
        buttons->addWidget(boundButton(*button));
    // The focus sink: tiny and without caption.
    QPushButton* dummy = boundButton(state.cmd_DUMMY);
    dummy->setFixedSize(2, 2);
    buttons->addWidget(dummy);
    layout->addLayout(buttons);
    layout->addWidget(boundLabel(state.lbl_VER));

    auto caption = [&state, window] {
        if (!state.Caption.caption().isEmpty()) window->setWindowTitle(state.Caption.caption());
    };
    caption();
    QObject::connect(&state.Caption, &UiLabel::changed, window, caption);
}

}  // namespace frm_MAIN_Bindings
