#include "platform/OperatorPrompt.h"

#include <QMessageBox>

#include "platform/Display.h"

namespace platform {
namespace {

QMessageBox::Icon boxIcon(OperatorPrompt::Icon icon) {
    switch (icon) {
        case OperatorPrompt::Icon::Information:
            return QMessageBox::Information;
        case OperatorPrompt::Icon::Warning:
            return QMessageBox::Warning;
        case OperatorPrompt::Icon::Critical:
            return QMessageBox::Critical;
        case OperatorPrompt::Icon::Question:
            return QMessageBox::Question;
        case OperatorPrompt::Icon::None:
            break;
    }
    return QMessageBox::NoIcon;
}

std::function<void(const QString&)> defaultAnswerLog;

// A message as one log line: line breaks and other control characters become blanks.
QString oneLine(QString text) {
    for (QChar& c : text)
        if (c.unicode() < 32) c = ' ';
    return text;
}

void logDefaultAnswer(const QString& title, const QString& text, const QString& answer) {
    if (defaultAnswerLog)
        defaultAnswerLog("No operator - " + oneLine(title) + ": " + oneLine(text) + " -> " +
                         answer);
}

// Message boxes on screen; without a display, nothing is shown, questions get their default,
// and both are logged with the answer given.
class StandardPrompt final : public OperatorPrompt {
  public:
    void inform(const QString& text, const QString& title, Icon icon) override {
        if (!hasDisplay()) {
            logDefaultAnswer(title, text, QStringLiteral("OK"));
            return;
        }
        QMessageBox box(boxIcon(icon), title, text, QMessageBox::Ok);
        box.exec();
    }
    bool ask(const QString& text, const QString& title, Icon icon,
             bool defaultWithoutOperator) override {
        if (!hasDisplay()) {
            logDefaultAnswer(title, text,
                             defaultWithoutOperator ? QStringLiteral("Yes") : QStringLiteral("No"));
            return defaultWithoutOperator;
        }
        QMessageBox box(boxIcon(icon), title, text, QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(QMessageBox::Yes);
        return box.exec() == QMessageBox::Yes;
    }
};

StandardPrompt standardPrompt;
OperatorPrompt* current = &standardPrompt;

}  // namespace

OperatorPrompt& operatorPrompt() { return *current; }

void setOperatorPrompt(OperatorPrompt* replacement) {
    current = replacement ? replacement : &standardPrompt;
}

void setDefaultAnswerLog(std::function<void(const QString& line)> log) {
    defaultAnswerLog = std::move(log);
}

}  // namespace platform
