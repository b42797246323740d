#pragma once

#include <QDateTime>
#include <QString>

// A state that one step meets run after run for as long as it lasts (a database that gives no
// answer, a value that cannot be read): said once when it begins, counted while it lasts, with
// at most one line a minute saying how many runs met it since, and said once when it ends. The
// lines of a step that runs every ten seconds thus do not grow with the time the state lasts.
//
// A step keeps one object for each reason it reports. The program's start (and each test's, by
// modLOG::resetState) forgets every state.
class LastingState {
  public:
    static constexpr qint64 kCountIntervalMs = 60 * 1000;

    // `procedure` names the step ("module.procedure()"). With an error number, the begin and
    // count lines are the step's standard error-log lines with that number; without, they go
    // to the function log. The end line always goes to the function log.
    explicit LastingState(QString procedure, int errorNumber = 0);

    // This run meets the state; `text` says what it found. The first run writes `text`; later
    // ones only count, and a run at least a minute after the last line written says how many
    // runs met it since it began, with the latest `text`. True for the run that began it.
    bool meet(const QString& text);
    // This run finds the state over; `how` says what it found instead. A state that lasted
    // writes one line with `how`, when it began, how many runs met it and the latest text.
    // True when one ended.
    bool end(const QString& how);

    const QString& procedure() const { return procedure_; }

  private:
    void forgetOnNewStart();
    void write(const QString& text) const;

    QString procedure_;
    int errorNumber_;
    quint64 generation_ = 0;
    qint64 runs_ = 0;
    qint64 runsAtLastLine_ = 0;
    QString text_;
    QDateTime since_;
    QDateTime lastLine_;
};
