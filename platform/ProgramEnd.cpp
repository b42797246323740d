#include "platform/ProgramEnd.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include <QDir>
#include <QFile>

namespace platform {
namespace {

constexpr int kGraceMs = 2000;
constexpr int kPollMs = 20;

// Parent process id from /proc/<pid>/stat: the field after the state, which follows the
// command name in parentheses (a name may itself hold blanks and parentheses).
pid_t parentOf(const QString& pid) {
    QFile stat("/proc/" + pid + "/stat");
    if (!stat.open(QIODevice::ReadOnly)) return -1;
    const QByteArray text = stat.readAll();
    const qsizetype close = text.lastIndexOf(')');
    if (close < 0) return -1;
    const QList<QByteArray> fields = text.mid(close + 2).split(' ');
    return fields.size() > 1 ? static_cast<pid_t>(fields[1].toLong()) : -1;
}

std::vector<pid_t> children() {
    std::vector<pid_t> found;
    const pid_t self = ::getpid();
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool isNumber = false;
        const long pid = entry.toLong(&isNumber);
        if (isNumber && parentOf(entry) == self) found.push_back(static_cast<pid_t>(pid));
    }
    return found;
}

// Reaps what has ended; true when none of `pids` is left.
bool reapAll(std::vector<pid_t>& pids) {
    std::erase_if(pids, [](pid_t pid) {
        const pid_t reaped = ::waitpid(pid, nullptr, WNOHANG);
        return reaped == pid || reaped < 0;
    });
    return pids.empty();
}

}  // namespace

void endProgram(int code) {
    std::vector<pid_t> pids = children();
    for (pid_t pid : pids) ::kill(pid, SIGTERM);
    for (int waited = 0; !reapAll(pids) && waited < kGraceMs; waited += kPollMs)
        std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
    for (pid_t pid : pids) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    std::fflush(nullptr);
    ::_exit(code);
}

}  // namespace platform
