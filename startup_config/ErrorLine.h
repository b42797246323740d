#pragma once

#include <exception>
#include <stdexcept>

#include <QString>

// A failure with the number and text that the standard error-log line reports.
class DxError : public std::runtime_error {
  public:
    DxError(int number, const QString& text)
        : std::runtime_error(text.toStdString()), number_(number), text_(text) {}
    int number() const { return number_; }
    const QString& text() const { return text_; }

  private:
    int number_;
    QString text_;
};

// Error numbers for failures that carry none of their own.
namespace dxerr {
inline constexpr int kFileNotFound = 53;
inline constexpr int kPermissionDenied = 70;
inline constexpr int kPathNotFound = 76;
inline constexpr int kInvalidArgument = 5;
inline constexpr int kTypeMismatch = 13;
inline constexpr int kAddressInUse = 10048;
inline constexpr int kUnexpected = 440;
// The configuration database could not be used: not open, no database, a table missing.
inline constexpr int kNotReadable = 3709;
}  // namespace dxerr

// The standard error-log line: "<module.procedure()> -  - <number>:<text>".
QString errorLine(const QString& procedure, int number, const QString& text);

// A value or a text from outside as one log line shows it: the backslash and the control
// characters are written as escapes ("\\", "\r", "\n", "\t", "\x1b", "\u2028"), so the text
// can neither start a line or an entry of its own nor drive a terminal, and the line still
// shows exactly what came.
QString printable(const QString& text);

// Writes the standard error-log line for a failure of `procedure`.
void logError(const QString& procedure, int number, const QString& text);

// The same for a failure that an outside peer can repeat at will: the lines of one `kind` of
// that procedure are written once a minute, their repeats summarised (modLOG::LOG_ERROR). False
// when the line was held back as a repeat.
bool logRepeatedError(const QString& procedure, int number, const QString& text,
                      const QString& kind);

// Writes the standard line for the exception in flight (DxError, std::exception or other).
void logCurrentException(const QString& procedure);

// Runs one step of a procedure: a failure is written as the procedure's standard error line and
// the caller goes on with its next step. Returns false when the step failed.
template <class Step>
bool trapStep(const QString& procedure, Step&& step) {
    try {
        step();
        return true;
    } catch (...) {
        logCurrentException(procedure);
        return false;
    }
}
