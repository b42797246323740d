#include "startup_config/modLOG.h"

#include <cstdio>
#include <cstring>
#include <optional>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include "platform/AppendOnlyFile.h"
#include "platform/BoundedCall.h"
#include "platform/Clock.h"
#include "platform/PeerPath.h"
#include "platform/ProgramFolder.h"
#include "shared_state/Globals.h"
#include "shared_state/frm_MAIN_State.h"
#include "startup_config/HostGuard.h"
#include "startup_config/LogRepeats.h"
#include "startup_config/SettingValue.h"

namespace modLOG {
namespace {

// Characters that have no place in a file name on any system the logs may be copied to.
QString fileNameSafe(QString text) {
    for (QChar& c : text) {
        if (c.unicode() < 32 || QStringLiteral("/\\:*?\"<>|").contains(c)) c = '-';
    }
    return text;
}

// Longest message one log entry carries, in characters: a longer one (an outside peer's text,
// say) is cut, so a single entry can neither fill the disk nor the screen.
constexpr qsizetype kMaxEntryChars = 4096;

// The message as an entry carries it: cut at the bound, with a marker that gives its length.
QString boundedEntry(const QString& message) {
    if (message.size() <= kMaxEntryChars) return message;
    qsizetype keep = kMaxEntryChars;
    // A character outside the basic plane is kept whole or not at all.
    if (message.at(keep - 1).isHighSurrogate()) --keep;
    return message.left(keep) + " ...[cut, " + QString::number(message.size()) +
           " characters in all]";
}

QString logFolder() { return platform::subFolder("LOG"); }

QString todaysFile(const QString& suffix) {
    return logFolder() + dateText(platform::clock().now()) + fileNameSafe(suffix);
}

// A spell in which the log folder loses lines is told on standard error at most this often: a
// nearly full disk takes some lines and refuses others.
constexpr qint64 kLossReportIntervalSecs = 60 * 60;

// Whether log lines are being lost, for all log files together.
struct LossState {
    int failingFiles = 0;    // files whose last entry was lost
    bool spellTold = false;  // this spell has been dealt with on standard error
    QDateTime toldAt;        // when a spell was last told there
};
LossState loss;

// An entry of a log file was lost for `error`: the status shows why, and standard error tells
// it once per spell. Nothing here writes a log line, so nothing can loop back.
void entryLost(bool& fileFailing, const QString& path, int error) {
    if (!fileFailing) {
        fileFailing = true;
        ++loss.failingFiles;
    }
    const QString why = "Log lines are lost: cannot write " + path + ": " +
                        QString::fromLocal8Bit(std::strerror(error));
    UiLabel& shown = mainState().lbl_LOG_FAILED;
    if (shown.caption() != why) shown.setCaption(why);
    if (loss.spellTold) return;
    loss.spellTold = true;
    const QDateTime now = platform::clock().now();
    const qint64 since = loss.toldAt.isValid() ? loss.toldAt.secsTo(now) : -1;
    if (since >= 0 && since < kLossReportIntervalSecs) return;
    loss.toldAt = now;
    std::fprintf(stderr, "Duplanexis: %s (told once; the status page shows it while it lasts)\n",
                 why.toLocal8Bit().constData());
    std::fflush(stderr);
}

// An entry of a log file was written: once every file takes its lines again, the spell is over.
void entryWritten(bool& fileFailing) {
    if (!fileFailing) return;
    fileFailing = false;
    if (--loss.failingFiles > 0) return;
    loss.spellTold = false;
    mainState().lbl_LOG_FAILED.setCaption(QString());
}

// One of the log files, kept open from one entry to the next. It is opened again when the name
// changes (a new day, another program folder) and when the file was deleted meanwhile, so an
// entry never goes to a file no one can see.
class OpenLog {
  public:
    // Appends the data; a failure loses it, and only the state of the log folder tells of it.
    void append(const QString& path, const QByteArray& data) {
        if (!isOpenAs(path)) reopen(path);
        const int error = file_.isOpen() ? file_.append(data) : openError_;
        if (error == 0)
            entryWritten(failing_);
        else
            entryLost(failing_, path, error);
    }
    void forgetLoss() { failing_ = false; }

  private:
    bool isOpenAs(const QString& path) const {
        return file_.isOpen() && path == path_ && file_.stillHasName();
    }
    void reopen(const QString& path) {
        openError_ = file_.open(path);
        path_ = path;
    }

    QString path_;
    platform::AppendOnlyFile file_;
    int openError_ = 0;
    // Its last entry was lost.
    bool failing_ = false;
};

OpenLog functionLog, detailLog, sqlTraceLog, errorLog;
// The function-log and error-log kinds whose repeats are being counted.
LogRepeats functionRepeats;
LogRepeats errorRepeats;

// The lines of one entry as one block of text, each ended by a line feed.
QByteArray linesOf(const QStringList& lines) {
    QByteArray data;
    for (const QString& line : lines) data += line.toUtf8() + '\n';
    return data;
}

// Deletes every regular file of `folder` last changed at or before `limit`.
bool cleanFolder(const QString& folder, const QDateTime& limit) {
    QDir dir(folder);
    if (!dir.exists()) return false;
    const QFileInfoList files = dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::NoSymLinks);
    for (const QFileInfo& info : files) {
        const QDateTime changed = info.lastModified();
        if (changed.isValid() && changed <= limit) QFile::remove(info.absoluteFilePath());
    }
    return true;
}

// A detail-log entry whose message is bounded already.
void writeDetail(const QString& message) {
    if (!g::DetailLog || message.isEmpty()) return;
    detailLog.append(detailLogPath(),
                     linesOf({timeStamp(platform::clock().now()) + " - " + message}));
}

void forgetLosses() {
    for (OpenLog* log : {&functionLog, &detailLog, &sqlTraceLog, &errorLog}) log->forgetLoss();
    loss = LossState();
}

// One function-log entry in its three places: the detail log, the screen, the function log.
void writeFunctionEntry(const QString& message) {
    writeDetail("Func Logging - " + message);
    const QString stamp = timeStamp(platform::clock().now());
    mainState().Text1.prependBounded(stamp + "  :  " + message + "\n",
                                     frm_MAIN_State::kScreenLogLimit);
    functionLog.append(functionLogPath(), linesOf({stamp, message, QString(73, '-')}));
}

// One error-log line whose message is bounded already.
void writeError(const QString& message) {
    errorLog.append(errorLogPath(),
                    linesOf({timeStamp(platform::clock().now()) + " - " + message}));
}

// Writes the summaries of the repeats whose minute is over: every writer does this first, so a
// summary comes with the next line of any kind after its minute.
void writeEndedRepeats() {
    const QDateTime now = platform::clock().now();
    for (const QString& summary : functionRepeats.ended(now)) writeFunctionEntry(summary);
    for (const QString& summary : errorRepeats.ended(now)) writeError(summary);
}

quint64 generation = 0;

}  // namespace

void resetState() {
    ++generation;
    functionRepeats = LogRepeats();
    errorRepeats = LogRepeats();
    forgetLosses();
}

quint64 stateGeneration() { return generation; }

QString dateText(const QDateTime& moment) { return moment.date().toString(Qt::ISODate); }

QString timeStamp(const QDateTime& moment) {
    return QLocale::system().toString(moment.date(), QLocale::ShortFormat) + " " +
           moment.time().toString(QStringLiteral("HH:mm:ss"));
}

QString functionLogPath() {
    return todaysFile("_" + g::Config.LOCAL_SID + "-" + g::Config.LOCAL_HOST_NAME + ".log");
}
QString detailLogPath() { return todaysFile("_detail.log"); }
QString sqlTraceLogPath() { return todaysFile("_sql_trace.log"); }
QString errorLogPath() { return todaysFile("_E-R-R-O-R.log"); }

void LOG_FUNC(const QString& text, const QString& kind) {
    try {
        writeEndedRepeats();
        const QString message = boundedEntry(text);
        if (!kind.isEmpty() && !functionRepeats.admit(kind, message, platform::clock().now()))
            return;
        writeFunctionEntry(message);
    } catch (...) {
    }
}

void LOG_DETAIL(const QString& message) {
    try {
        writeEndedRepeats();
        writeDetail(boundedEntry(message));
    } catch (...) {
    }
}

void LOG_SQL_TRACE(const QString& message) {
    try {
        writeEndedRepeats();
        if (mainState().chk_SqlLog.value() != 1) return;
        sqlTraceLog.append(sqlTraceLogPath(), linesOf({boundedEntry(message)}));
    } catch (...) {
    }
}

bool LOG_ERROR(const QString& text, const QString& kind) {
    try {
        writeEndedRepeats();
        if (text.isEmpty()) return true;
        const QString message = boundedEntry(text);
        if (!kind.isEmpty() && !errorRepeats.admit(kind, message, platform::clock().now()))
            return false;
        writeError(message);
    } catch (...) {
    }
    return true;
}

void LOG_CLEAN() {
    try {
        LOG_FUNC("Clean Applications Logs older than " + g::Config.CLEAN_APP_LOGS + " days)");
        const QString logPath = platform::programFolder() + "/LOG/";
        const QString local = platform::peer_path(g::Config.LOCAL_IP, logPath);
        const QString remote = platform::peer_path(g::Config.REMOTE_IP, logPath);

        // A text that is no number leaves no limit (raised once); a negative age would put the
        // limit in the future and delete the logs being written, so it cleans nothing either.
        const std::optional<double> age =
            settings::number(QStringLiteral("CLEAN_APP_LOGS"), g::Config.CLEAN_APP_LOGS,
                             QStringLiteral("no log is deleted until it is a number of days"),
                             QStringLiteral("modLOG.LOG_CLEAN()"));
        if (!age || *age < 0) return;
        const double days = *age;
        const QDateTime limit =
            platform::clock().now().addMSecs(static_cast<qint64>(-days * 24 * 3600 * 1000));

        QStringList folders = {local};
        // With both addresses naming this host, its "partner's" logs are its own.
        if (hostsDistinct(QStringLiteral("modLOG.LOG_CLEAN()"))) folders << remote;
        for (const QString& folder : folders) {
            // Another host's folder may sit on a hung mount: wait for it only so long.
            platform::runBounded<bool>([folder, limit] { return cleanFolder(folder, limit); });
        }
    } catch (...) {
    }
}

}  // namespace modLOG
