#include "startup_config/LastingState.h"

#include <utility>

#include "platform/Clock.h"
#include "startup_config/ErrorLine.h"
#include "startup_config/modLOG.h"

namespace {

QString timeText(const QDateTime& moment) {
    return moment.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString runsText(qint64 runs) { return QString::number(runs) + (runs == 1 ? " run" : " runs"); }

}  // namespace

LastingState::LastingState(QString procedure, int errorNumber)
    : procedure_(std::move(procedure)), errorNumber_(errorNumber) {}

bool LastingState::meet(const QString& text) {
    forgetOnNewStart();
    const QDateTime now = platform::clock().now();
    ++runs_;
    text_ = text;
    if (runs_ == 1) {
        since_ = now;
        lastLine_ = now;
        runsAtLastLine_ = runs_;
        write(text);
        return true;
    }
    const qint64 sinceLine = lastLine_.msecsTo(now);
    // A clock set back starts the minute afresh rather than holding the count back.
    if (sinceLine >= kCountIntervalMs || sinceLine < 0) {
        write(text + " (still so: " + runsText(runs_) + " since " + timeText(since_) + ", " +
              QString::number(runs_ - runsAtLastLine_) + " of them since the last line)");
        lastLine_ = now;
        runsAtLastLine_ = runs_;
    }
    return false;
}

bool LastingState::end(const QString& how) {
    forgetOnNewStart();
    if (runs_ == 0) return false;
    modLOG::LOG_FUNC(procedure_ + ": " + how + " - over after " + runsText(runs_) + " since " +
                     timeText(since_) + ": " + text_);
    runs_ = 0;
    runsAtLastLine_ = 0;
    return true;
}

void LastingState::forgetOnNewStart() {
    const quint64 generation = modLOG::stateGeneration();
    if (generation_ == generation) return;
    generation_ = generation;
    runs_ = 0;
    runsAtLastLine_ = 0;
}

void LastingState::write(const QString& text) const {
    if (errorNumber_ != 0)
        logError(procedure_, errorNumber_, text);
    else
        modLOG::LOG_FUNC(procedure_ + ": " + text);
}
