#pragma once

#include <QString>
#include <QStringList>

// The one place that starts another program, waits for it while window events keep running,
// and reads its output file back.
namespace execShell {

// Process ids of the last programs started by ShellCmd/ShellCmdShow/FileCopy (slot 1) and by
// ShellCmd2 (slot 2).
extern qint64 ShellPid;
extern qint64 ShellPid2;

// Longest wait for a program started by ShellCmd, ShellCmdShow or ShellCmd2. Whole-folder
// copies and recovery scripts run long by nature, so the bound only catches a hung program:
// at the bound the program is ended, an error line is written and the caller goes on.
inline constexpr int kShellTimeoutMs = 6 * 60 * 60 * 1000;

// Still-active tests: each lets pending window events run once, then tells whether the process
// still runs. A process that cannot be found counts as ended.
bool IsActive();
bool IsActive2();
bool IsActive_new(qint64 pid);
bool IsActive2_new(qint64 pid);

// Runs `command` (program followed by its arguments, no shell) hidden and waits until it has
// ended, letting window events run meanwhile. Returns the text of the output file (program
// folder + "/" + outputName, "sqlplus.log" when empty) read item by item, each item followed by
// CR LF; the empty text when the command runs a one-shot script, when it cannot be started, or
// when it had to be ended at `timeoutMs`.
QString ShellCmd(const QStringList& command, const QString& outputName = QString(),
                 int timeoutMs = kShellTimeoutMs);
// As ShellCmd, for a program the operator should see; output file "sqlplus.log".
QString ShellCmdShow(const QStringList& command, int timeoutMs = kShellTimeoutMs);
// As ShellCmd, in slot 2 with the output file "sqlplus2.log".
QString ShellCmd2(const QStringList& command, int timeoutMs = kShellTimeoutMs);

// Runs `command` like ShellCmd (slot 1, hidden, same wait and bound) and reads no output file:
// the form for a single command that a one-shot script would otherwise hold. Returns the
// program's exit code; -1 when it could not be started or had to be ended at the bound.
int ShellRun(const QStringList& command, int timeoutMs = kShellTimeoutMs);

// True when `command` runs a one-shot script: the program is /bin/sh and its first argument a
// file name ending in ".sh". Such a run has no output file to read.
bool runsOneShotScript(const QStringList& command);

// Path of a one-shot script: program folder + "/FILES/" + LOCAL_SID + "-" + LOCAL_HOST_NAME +
// suffix (the suffix starts with "-" and ends in ".sh").
QString oneShotScriptPath(const QString& suffix);
// Writes the one-shot script (mode 0700, replacing an older one; each line ended by LF), runs it
// with /bin/sh through ShellCmd and deletes it with TryKill. Values inside `lines` must already
// be quoted with shellQuote. A script that cannot be written is not run; the failure is logged
// under `procedure`, the name of the calling procedure.
void RunOneShotScript(const QString& suffix, const QStringList& lines,
                      const QString& procedure = QStringLiteral("execShell.RunOneShotScript()"));
// The items of one line of comma-delimited data: an item ends at a comma or at the line's end,
// blanks before it are skipped, a double-quoted item loses its quotes and may hold commas.
QStringList lineItems(const QString& line);

// `value` as one single-quoted shell word.
QString shellQuote(const QString& value);

// Waits, letting events run, until the process `pid` has ended. `extraPumps` more rounds of
// events run after each still-active test. At `timeoutMs` (measured on platform::clock()) the
// process is ended and an error line is written under `procedure`. True when it ended by itself.
bool waitForProcess(qint64 pid, const QString& procedure, int extraPumps, int timeoutMs);

}  // namespace execShell
