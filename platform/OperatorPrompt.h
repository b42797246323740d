#pragma once

#include <functional>

#include <QString>

namespace platform {

// Every message box and Yes/No question of the program goes through here, so tests can answer
// them and a run without a display (the service) gets a logged default instead of a window.
class OperatorPrompt {
  public:
    enum class Icon { None, Information, Warning, Critical, Question };

    virtual ~OperatorPrompt() = default;
    // Shows a message with an OK button.
    virtual void inform(const QString& text, const QString& title, Icon icon) = 0;
    // Asks a Yes/No question with `icon`, Yes the default button. `defaultWithoutOperator` is
    // the answer when nobody can be asked; it must be false for every question that starts
    // something irreversible.
    virtual bool ask(const QString& text, const QString& title, Icon icon,
                     bool defaultWithoutOperator) = 0;
    // The same without an icon, the form most of the program's questions take.
    bool ask(const QString& text, const QString& title, bool defaultWithoutOperator) {
        return ask(text, title, Icon::None, defaultWithoutOperator);
    }
};

// The process-wide prompt: message boxes when a display is there, otherwise the defaults,
// each handed as one line (the message or question and the answer given) to the log set below.
OperatorPrompt& operatorPrompt();
// Installs a prompt (nullptr restores the standard one). The caller keeps ownership.
void setOperatorPrompt(OperatorPrompt* replacement);
// Where the standard prompt writes the answers it gives without a display (the program sets
// its detail log at start; an empty function writes nowhere).
void setDefaultAnswerLog(std::function<void(const QString& line)> log);

}  // namespace platform
