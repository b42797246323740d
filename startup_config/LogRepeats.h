#pragma once

#include <optional>

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>

// Keeps a flood of one kind of log line (the partner's status reports, the pages served) from
// filling the disk: the first line of a kind in a minute is written, the others of that minute
// are only counted, and once the minute is over one summary line tells how many there were and
// the last of them. Lines without a kind are never held back.
//
// The memory is bounded: at most kMaxKinds kinds are followed at once; lines of further kinds
// share one more entry while those minutes run.
class LogRepeats {
  public:
    static constexpr qint64 kWindowMs = 60 * 1000;
    static constexpr qsizetype kMaxKinds = 64;
    // Longest kind and longest remembered last line, in characters.
    static constexpr qsizetype kMaxKindChars = 256;
    static constexpr qsizetype kMaxLastChars = 1024;

    // True when a line of `kind` is to be written now: the first of its kind in its minute.
    // Otherwise it is counted (and remembered as the last) for the summary. The summaries of
    // the minutes over by `now` are to be taken (ended) before.
    bool admit(const QString& kind, const QString& message, const QDateTime& now);

    // The summary lines of the minutes that are over at `now` ("… N more in the last minute,
    // the last: ..."), oldest first; their kinds start afresh. A minute with no repeat gives no
    // line. A clock set back ends every minute.
    QStringList ended(const QDateTime& now);

  private:
    struct Window {
        QDateTime start;
        // Order of the windows' first lines, which their summaries keep.
        quint64 serial = 0;
        qint64 more = 0;
        QString last;
    };
    Window opened(const QDateTime& now) { return Window{now, nextSerial_++, 0, QString()}; }
    static bool isOver(const Window& window, const QDateTime& now);
    static void count(Window& window, const QString& message);
    static QString summary(const Window& window, const QString& what);

    QHash<QString, Window> windows_;
    // The one entry shared by the lines of kinds beyond kMaxKinds.
    std::optional<Window> others_;
    quint64 nextSerial_ = 0;
};
