#pragma once

#include <vector>

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace platform {

// How to start a program. Programs are started from an argument list, never through a shell.
struct ProcessSpec {
    QString program;
    QStringList arguments;
    // Extra environment entries ("NAME=value") on top of the program's own environment.
    QStringList environment = {};
    // Interactive programs (a "P" row of the service list) get a normal window; everything else
    // runs hidden with standard input and output on /dev/null.
    bool visible = false;
    // Bytes written to a hidden program's standard input, which is then closed (a password a
    // program prompts for, so that it never shows on a command line or in a file). Empty: the
    // program reads /dev/null.
    QByteArray input = {};
    // Bytes of a hidden program's standard error kept for errorOutput() (its reason when it
    // fails); what it writes beyond is read and dropped. 0: its standard error goes to
    // /dev/null.
    qsizetype keptErrorBytes = 0;
};

struct RunningProcess {
    qint64 pid = 0;
    QString executable;     // resolved path of /proc/<pid>/exe
    QStringList arguments;  // its command line (/proc/<pid>/cmdline), program name first
};

// The operating system's processes: start, test, end, list. One implementation for Linux and a
// recording fake for tests.
class Processes {
  public:
    virtual ~Processes() = default;

    // Starts a program that this process waits for. Returns its process id, or 0 when it could
    // not be started (then `error` says why).
    virtual qint64 start(const ProcessSpec& spec, QString* error) = 0;
    // True while a process started by start() runs. A process id that was not started here, or
    // that has ended, is not running. Ended processes are reaped, never left as zombies.
    virtual bool isRunning(qint64 pid) = 0;
    // Blocks at most `ms` for a process started here to end, without handling events; returns
    // at once when it ends. True when it is no longer running. Callers wait in short slices
    // and let events run between them.
    virtual bool waitForEnd(qint64 pid, int ms) = 0;
    // Exit code of an ended process started here; -1 when unknown or killed.
    virtual int exitCode(qint64 pid) = 0;
    // The start of what an ended process started here wrote to its standard error, at most
    // ProcessSpec::keptErrorBytes; empty when unknown or nothing was kept.
    virtual QByteArray errorOutput(qint64 pid) = 0;
    // Ends a process started here: SIGTERM, then SIGKILL after a grace period; reaps it. Events
    // run while it waits (the thread is never blocked for more than a short slice), so a
    // nested event may start, test or end processes meanwhile.
    virtual void kill(qint64 pid) = 0;
    // Starts a program that lives on its own and is not waited for.
    virtual bool startDetached(const ProcessSpec& spec, QString* error) = 0;
    // Every running process of this host with its executable.
    virtual std::vector<RunningProcess> running() = 0;
    // Ends every running process started from `commandLine` (see runsCommand): SIGTERM, then
    // SIGKILL after a grace period, events running while it waits as in kill(). Returns how
    // many were found.
    virtual int terminateByCommandLine(const QString& commandLine) = 0;
};

// The process-wide implementation: Linux unless a test installed another (nullptr restores
// it). The caller keeps ownership.
Processes& processes();
void setProcesses(Processes* replacement);
// The Linux implementation itself, whatever is installed (a test fake passes some programs on).
Processes& systemProcesses();

// Time a process gets to end after SIGTERM before it is sent SIGKILL: 5 s by the program's
// clock (platform::clock()), and never more slices of real waiting than that (tests shorten it).
void setKillGraceMs(int ms);

// What a command line starts: the program as the absolute path the kernel reports for it (its
// first word, looked up on PATH when it holds no "/", with symbolic links resolved) and the
// arguments after it, as QProcess::splitCommand gives them. The program is empty when the
// command line is empty or names no program on PATH.
struct Command {
    QString program;
    QStringList arguments;
};
Command resolveCommand(const QString& commandLine);

// Whether `process` was started from `command`: its executable is the program and its command
// line after the program name holds exactly the arguments; or, for a script ("#!" first line),
// its executable is the script's interpreter, running the script (by an absolute path) with
// exactly those arguments, after the interpreter's own argument from the "#!" line if any.
bool runsCommand(const RunningProcess& process, const Command& command);

}  // namespace platform
