#pragma once

#include <functional>
#include <map>
#include <set>
#include <vector>

#include <QByteArray>
#include <QString>

#include "platform/Clock.h"
#include "platform/Processes.h"

// A process facility that starts nothing: it records what would run and plays the outcome the
// test scripted for each program. Installed for its lifetime.
//
//   FakeProcesses fake;
//   fake.outcomes["/usr/bin/systemctl"] = {FakeProcesses::Runs::EndsAtOnce, 3};
//   fake.onStart = [&](const platform::ProcessSpec& spec) { /* write the output file */ };
//   ... code under test ...
//   EXPECT_EQ(fake.started[0].arguments, QStringList({"start", "x"}));
class FakeProcesses final : public platform::Processes {
  public:
    enum class Runs {
        EndsAtOnce,   // ended by the next still-active test, with `exitCode`
        UntilTold,    // runs until finish(pid) or kill(pid)
        CannotStart,  // start fails; nothing is recorded in `started`
    };
    struct Outcome {
        Runs runs = Runs::EndsAtOnce;
        int exitCode = 0;
        // What the program writes to its standard error (kept as the real facility keeps it).
        QByteArray errorOutput = {};
    };

    FakeProcesses() { platform::setProcesses(this); }
    ~FakeProcesses() override { platform::setProcesses(nullptr); }
    FakeProcesses(const FakeProcesses&) = delete;
    FakeProcesses& operator=(const FakeProcesses&) = delete;

    // What was asked of the facility, in order.
    std::vector<platform::ProcessSpec> started, detached;
    std::vector<QString> terminated;  // command lines passed to terminateByCommandLine
    std::vector<qint64> killed;

    // Outcome by program (ProcessSpec::program); programs not listed get `defaultOutcome`.
    std::map<QString, Outcome> outcomes;
    Outcome defaultOutcome;
    // Called for every successful start (waited or detached), before the caller sees the process:
    // the place to write the output file the command "produces".
    std::function<void(const platform::ProcessSpec&)> onStart;
    // The host's process list as running() reports it: the full entries of `processList`, then
    // one entry per path of `runningExecutables` (run without arguments). terminateByCommandLine
    // removes what it ends.
    std::vector<platform::RunningProcess> processList;
    std::vector<QString> runningExecutables;

    // Programs (ProcessSpec::program) that really run, through the system's implementation: the
    // simulator's sqlplus and the copier, beside faked commands such as ip or systemctl.
    std::set<QString> passThrough;
    // Called once for each process of `passThrough` when a wait has seen it end, before the
    // caller goes on: the place to change what the caller finds after the program ran.
    std::function<void(const platform::ProcessSpec&)> afterRealEnd;

    // Whether a wait for a fake process that is still running lets its time pass on the
    // program's clock, as a wait for a process that does not end takes its whole slice.
    bool waitingTakesTime = false;

    // Ends a process that runs until told.
    void finish(qint64 pid, int exitCode = 0) {
        running_.erase(pid);
        exitCodes_[pid] = exitCode;
    }
    qint64 lastPid() const { return nextPid_ - 1; }

    qint64 start(const platform::ProcessSpec& spec, QString* error) override {
        if (passThrough.count(spec.program)) {
            const qint64 pid = platform::systemProcesses().start(spec, error);
            if (pid != 0) {
                real_.insert(pid);
                realSpecs_[pid] = spec;
                started.push_back(spec);
            }
            return pid;
        }
        const Outcome outcome = outcomeOf(spec);
        if (outcome.runs == Runs::CannotStart) {
            if (error) *error = QStringLiteral("execvp: No such file or directory");
            return 0;
        }
        started.push_back(spec);
        if (onStart) onStart(spec);
        const qint64 pid = nextPid_++;
        errorOutputs_[pid] = outcome.errorOutput.left(spec.keptErrorBytes);
        if (outcome.runs == Runs::UntilTold)
            running_.insert(pid);
        else
            exitCodes_[pid] = outcome.exitCode;
        return pid;
    }
    bool isRunning(qint64 pid) override {
        if (real_.count(pid)) return platform::systemProcesses().isRunning(pid);
        return running_.count(pid) > 0;
    }
    bool waitForEnd(qint64 pid, int ms) override {
        if (real_.count(pid)) {
            if (!platform::systemProcesses().waitForEnd(pid, ms)) return false;
            const auto spec = realSpecs_.find(pid);
            if (spec != realSpecs_.end()) {
                const platform::ProcessSpec ended = spec->second;
                realSpecs_.erase(spec);
                if (afterRealEnd) afterRealEnd(ended);
            }
            return true;
        }
        if (waitingTakesTime && isRunning(pid)) platform::clock().sleep(ms);
        return !isRunning(pid);
    }
    int exitCode(qint64 pid) override {
        if (real_.count(pid)) return platform::systemProcesses().exitCode(pid);
        const auto code = exitCodes_.find(pid);
        return code == exitCodes_.end() ? -1 : code->second;
    }
    QByteArray errorOutput(qint64 pid) override {
        if (real_.count(pid)) return platform::systemProcesses().errorOutput(pid);
        const auto output = errorOutputs_.find(pid);
        return output == errorOutputs_.end() ? QByteArray() : output->second;
    }
    void kill(qint64 pid) override {
        if (real_.count(pid)) return platform::systemProcesses().kill(pid);
        killed.push_back(pid);
        if (running_.erase(pid)) exitCodes_[pid] = -1;
    }
    bool startDetached(const platform::ProcessSpec& spec, QString* error) override {
        if (outcomeOf(spec).runs == Runs::CannotStart) {
            if (error) *error = QStringLiteral("execvp: No such file or directory");
            return false;
        }
        detached.push_back(spec);
        if (onStart) onStart(spec);
        return true;
    }
    std::vector<platform::RunningProcess> running() override {
        std::vector<platform::RunningProcess> list = processList;
        qint64 pid = 100;
        for (const QString& executable : runningExecutables)
            list.push_back({pid++, executable, {executable}});
        return list;
    }
    int terminateByCommandLine(const QString& commandLine) override {
        terminated.push_back(commandLine);
        const platform::Command command = platform::resolveCommand(commandLine);
        const auto ended = std::erase_if(processList, [&](const platform::RunningProcess& process) {
            return platform::runsCommand(process, command);
        });
        return static_cast<int>(ended + std::erase_if(runningExecutables, [&](const QString& path) {
                                    return platform::runsCommand({0, path, {path}}, command);
                                }));
    }

  private:
    Outcome outcomeOf(const platform::ProcessSpec& spec) const {
        const auto outcome = outcomes.find(spec.program);
        return outcome == outcomes.end() ? defaultOutcome : outcome->second;
    }

    // Far above the pids of real processes, which the pass-through ones are.
    qint64 nextPid_ = 4000000000;
    std::set<qint64> real_;
    std::map<qint64, platform::ProcessSpec> realSpecs_;
    std::set<qint64> running_;
    std::map<qint64, int> exitCodes_;
    std::map<qint64, QByteArray> errorOutputs_;
};
