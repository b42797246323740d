#include "startup_config/LogRepeats.h"

#include <algorithm>
#include <utility>
#include <vector>

bool LogRepeats::isOver(const Window& window, const QDateTime& now) {
    const qint64 since = window.start.msecsTo(now);
    return since >= kWindowMs || since < 0;
}

void LogRepeats::count(Window& window, const QString& message) {
    ++window.more;
    window.last = message.left(kMaxLastChars);
}

QString LogRepeats::summary(const Window& window, const QString& what) {
    return QString::fromUtf8("… ") + QString::number(window.more) + " more" + what +
           " in the last minute, the last: " + window.last;
}

bool LogRepeats::admit(const QString& kind, const QString& message, const QDateTime& now) {
    const QString key = kind.left(kMaxKindChars);
    const auto window = windows_.find(key);
    if (window != windows_.end() && !isOver(*window, now)) {
        count(*window, message);
        return false;
    }
    if (window != windows_.end() || windows_.size() < kMaxKinds) {
        // A minute that is over without its summary taken starts afresh here: the caller takes
        // the summaries first.
        windows_.insert(key, opened(now));
        return true;
    }
    if (others_ && !isOver(*others_, now)) {
        count(*others_, message);
        return false;
    }
    others_ = opened(now);
    return true;
}

QStringList LogRepeats::ended(const QDateTime& now) {
    if (windows_.isEmpty() && !others_) return {};
    std::vector<std::pair<quint64, QString>> summaries;
    for (auto window = windows_.begin(); window != windows_.end();) {
        if (!isOver(*window, now)) {
            ++window;
            continue;
        }
        if (window->more > 0) summaries.emplace_back(window->serial, summary(*window, QString()));
        window = windows_.erase(window);
    }
    if (others_ && isOver(*others_, now)) {
        if (others_->more > 0)
            summaries.emplace_back(others_->serial, summary(*others_, " of other kinds"));
        others_.reset();
    }
    std::sort(summaries.begin(), summaries.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    QStringList lines;
    for (auto& [start, line] : summaries) lines << std::move(line);
    return lines;
}
