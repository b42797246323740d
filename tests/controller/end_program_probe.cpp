// Starts a long-running program that it waits for, prints that program's process id, then
// ends itself through platform::endProgram with exit code 3.

#include <cstdio>

#include <QCoreApplication>

#include "platform/Processes.h"
#include "platform/ProgramEnd.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    platform::ProcessSpec spec{QStringLiteral("/bin/sleep"), {QStringLiteral("60")}};
    QString error;
    const qint64 pid = platform::processes().start(spec, &error);
    std::printf("%lld\n", static_cast<long long>(pid));
    std::fflush(stdout);
    platform::endProgram(3);
}
