#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

// Runs the outside tools the pair is built with (ip, mount, simctl, cp), each bounded in time.
namespace pairsetup {

struct CommandResult {
    bool ok = false;  // ended by itself with exit code 0
    QString output;   // standard output and error together
};

inline constexpr int kCommandTimeoutMs = 60000;

CommandResult runCommand(
    const QString& program, const QStringList& arguments,
    const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment(),
    int timeoutMs = kCommandTimeoutMs);

// The command as one line, for error texts.
QString commandLine(const QString& program, const QStringList& arguments);

}  // namespace pairsetup
