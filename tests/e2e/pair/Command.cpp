#include "tests/e2e/pair/Command.h"

#include <QProcess>

namespace pairsetup {

CommandResult runCommand(const QString& program, const QStringList& arguments,
                         const QProcessEnvironment& environment, int timeoutMs) {
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(program, arguments);
    if (!process.waitForFinished(timeoutMs)) {
        // A tool that hangs is ended and reaped here, never left behind.
        process.kill();
        process.waitForFinished(5000);
        return {false, commandLine(program, arguments) + ": no end within " +
                           QString::number(timeoutMs / 1000) + " s"};
    }
    const QString output = QString::fromLocal8Bit(process.readAll());
    return {process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0, output};
}

QString commandLine(const QString& program, const QStringList& arguments) {
    return (QStringList{program} + arguments).join(' ');
}

}  // namespace pairsetup
