#pragma once

#include <memory>

#include <QProcess>
#include <QString>
#include <QStringList>

// A virtual X display for the programs' windows and an operator at its keyboard: the server
// (Xvfb) listens on its filesystem socket only, which programs in other network namespaces
// reach as long as they see this machine's /tmp. Input is synthetic (xdotool) and goes to the
// window given the keyboard focus; there is no window manager, so nothing moves or raises a
// window behind the test's back.
class OperatorScreen {
  public:
    OperatorScreen();
    ~OperatorScreen();
    OperatorScreen(const OperatorScreen&) = delete;
    OperatorScreen& operator=(const OperatorScreen&) = delete;

    // Empty when the display is up; otherwise why not.
    QString error() const { return error_; }
    // The value for DISPLAY, ":<number>".
    QString display() const { return display_; }

    // The id of a shown window whose title matches the regular expression `title`; empty
    // while there is none.
    QString findWindow(const QString& title) const;
    // Gives `window` the keyboard focus and types `keys` (xdotool key names) one by one; empty
    // on success, otherwise the tool's output.
    QString type(const QString& window, const QStringList& keys) const;

  private:
    QString xdotool(const QStringList& arguments, bool* ok = nullptr) const;

    std::unique_ptr<QProcess> server_;
    QString display_;
    QString error_;
};
