#pragma once

#include <algorithm>

#include <QColor>
#include <QObject>
#include <QString>

// The main window's controls as state. The engine and the controller read and write these;
// a view, when there is a display, shows them. Every write emits `changed`, also when the value
// stays the same, because the program reacts to each write of a label (its change event).

class UiLabel : public QObject {
    Q_OBJECT
  public:
    explicit UiLabel(const QString& caption = QString(), QObject* parent = nullptr)
        : QObject(parent), caption_(caption) {}

    const QString& caption() const { return caption_; }
    void setCaption(const QString& caption) {
        caption_ = caption;
        emit changed();
        emit captionWritten();
    }
    bool visible() const { return visible_; }
    void setVisible(bool visible) {
        visible_ = visible;
        emit changed();
    }
    const QColor& foreColor() const { return foreColor_; }
    void setForeColor(const QColor& color) {
        foreColor_ = color;
        emit changed();
    }
    // Run the label's click and double-click handlers.
    void click() { emit clicked(); }
    void doubleClick() { emit doubleClicked(); }

  signals:
    // Anything of the label was written (the view redraws).
    void changed();
    // The caption was written, also with the same text: the label's change event, which the
    // status lights follow. Colour and visibility writes do not raise it.
    void captionWritten();
    void clicked();
    void doubleClicked();

  private:
    QString caption_;
    bool visible_ = true;
    QColor foreColor_ = Qt::black;
};

class UiButton : public QObject {
    Q_OBJECT
  public:
    explicit UiButton(const QString& caption = QString(), QObject* parent = nullptr)
        : QObject(parent), caption_(caption) {}

    static constexpr unsigned kWhite = 0xFFFFFF;
    static constexpr unsigned kGreen = 0x00FF00;

    const QString& caption() const { return caption_; }
    void setCaption(const QString& caption) {
        caption_ = caption;
        emit changed();
    }
    // Back colour as the program writes it: &HFFFFFF white, &HFF00 green.
    unsigned backColor() const { return backColor_; }
    void setBackColor(unsigned color) {
        backColor_ = color;
        emit changed();
    }
    bool enabled() const { return enabled_; }
    void setEnabled(bool enabled) {
        enabled_ = enabled;
        emit changed();
    }
    bool visible() const { return visible_; }
    void setVisible(bool visible) {
        visible_ = visible;
        emit changed();
    }
    // Runs the button's click handler.
    void click() { emit clicked(); }
    // Asks the view to give this button the keyboard focus.
    void setFocus() { emit focusRequested(); }

  signals:
    void changed();
    void clicked();
    void focusRequested();

  private:
    QString caption_;
    unsigned backColor_ = kWhite;
    bool enabled_ = true;
    bool visible_ = true;
};

// A round indicator: a fill colour (&H00BBGGRR) and a visibility.
class UiShape : public QObject {
    Q_OBJECT
  public:
    explicit UiShape(unsigned fillColor = 0, bool visible = true, QObject* parent = nullptr)
        : QObject(parent), fillColor_(fillColor), visible_(visible) {}

    unsigned fillColor() const { return fillColor_; }
    void setFillColor(unsigned color) {
        fillColor_ = color;
        emit changed();
    }
    bool visible() const { return visible_; }
    void setVisible(bool visible) {
        visible_ = visible;
        emit changed();
    }

  signals:
    void changed();

  private:
    unsigned fillColor_;
    bool visible_;
};

class UiCheckBox : public QObject {
    Q_OBJECT
  public:
    explicit UiCheckBox(int value = 0, QObject* parent = nullptr)
        : QObject(parent), value_(value) {}

    // 1 ticked, 0 unticked.
    int value() const { return value_; }
    // A change of the value runs the click handler, as a check box does when its value is set.
    void setValue(int value) {
        const bool differs = value != value_;
        value_ = value;
        emit changed();
        if (differs) emit clicked();
    }

  signals:
    void changed();
    void clicked();

  private:
    int value_;
};

class UiTextBox : public QObject {
    Q_OBJECT
  public:
    explicit UiTextBox(const QString& text = QString(), QObject* parent = nullptr)
        : QObject(parent), text_(text) {}

    const QString& text() const { return text_; }
    void setText(const QString& text) {
        text_ = text;
        if (selStart_ > text_.size()) selStart_ = static_cast<int>(text_.size());
        selLength_ = 0;
        emit changed();
    }
    // Puts `entry` before the text and keeps the text within `limit` characters, cut after the
    // last whole line that fits. The text changes in place: an entry costs its own length, not
    // a copy of the whole text. Views learn of it through prepended(), so they too can put the
    // entry in front and cut their tail instead of taking the whole text again.
    void prependBounded(const QString& entry, qsizetype limit) {
        text_.prepend(entry);
        if (text_.size() > limit) {
            text_.truncate(limit);
            const qsizetype lastLineEnd = text_.lastIndexOf('\n');
            if (lastLineEnd >= 0) text_.truncate(lastLineEnd + 1);
        }
        if (selStart_ > text_.size()) selStart_ = static_cast<int>(text_.size());
        selLength_ = 0;
        emit prepended(entry, text_.size());
    }
    int selStart() const { return selStart_; }
    void setSelStart(int position) {
        selStart_ = std::clamp(position, 0, static_cast<int>(text_.size()));
        selLength_ = 0;
        emit changed();
    }
    int selLength() const { return selLength_; }
    void setSelLength(int length) {
        selLength_ = std::clamp(length, 0, static_cast<int>(text_.size()) - selStart_);
        emit changed();
    }
    QString selText() const { return text_.mid(selStart_, selLength_); }

  signals:
    // The text was replaced, or the selection moved.
    void changed();
    // `entry` was put before the text, which was then cut to its first `kept` characters.
    void prepended(const QString& entry, qsizetype kept);

  private:
    QString text_;
    int selStart_ = 0;
    int selLength_ = 0;
};

// A frame or menu whose visibility the engine switches.
class UiFrame : public QObject {
    Q_OBJECT
  public:
    explicit UiFrame(bool visible = true, QObject* parent = nullptr)
        : QObject(parent), visible_(visible) {}
    bool visible() const { return visible_; }
    void setVisible(bool visible) {
        visible_ = visible;
        emit changed();
    }

  signals:
    void changed();

  private:
    bool visible_;
};
