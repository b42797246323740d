#include "startup_config/modLOG.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include "controller/frm_MAIN_State.h"
#include "platform/BoundedCall.h"
#include "platform/Clock.h"
#include "platform/PeerPath.h"
#include "platform/ProgramFolder.h"
#include "startup_config/Globals.h"
#include "startup_config/HostGuard.h"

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

// Appends the lines to the file; any failure loses them without a word.
void appendLines(const QString& path, const QStringList& lines) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) return;
    QByteArray data;
    for (const QString& line : lines) data += line.toUtf8() + '\n';
    file.write(data);
}

// Keeps the newest part of the on-screen log within its bound, cut at a line end.
QString boundedScreenLog(QString text) {
    if (text.size() <= frm_MAIN_State::kScreenLogLimit) return text;
    text.truncate(frm_MAIN_State::kScreenLogLimit);
    const qsizetype lastLineEnd = text.lastIndexOf('\n');
    if (lastLineEnd >= 0) text.truncate(lastLineEnd + 1);
    return text;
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
    appendLines(detailLogPath(), {timeStamp(platform::clock().now()) + " - " + message});
}

}  // namespace

QString dateText(const QDateTime& moment) {
    return fileNameSafe(QLocale::system().toString(moment.date(), QLocale::ShortFormat));
}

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

void LOG_FUNC(const QString& text) {
    try {
        const QString message = boundedEntry(text);
        writeDetail("Func Logging - " + message);
        const QString stamp = timeStamp(platform::clock().now());
        UiTextBox& screen = mainState().Text1;
        screen.setText(boundedScreenLog(stamp + "  :  " + message + "\n" + screen.text()));
        appendLines(functionLogPath(), {stamp, message, QString(73, '-')});
    } catch (...) {
    }
}

void LOG_DETAIL(const QString& message) {
    try {
        writeDetail(boundedEntry(message));
    } catch (...) {
    }
}

void LOG_SQL_TRACE(const QString& message) {
    try {
        if (mainState().chk_SqlLog.value() != 1) return;
        appendLines(sqlTraceLogPath(), {boundedEntry(message)});
    } catch (...) {
    }
}

void LOG_ERROR(const QString& message) {
    try {
        if (message.isEmpty()) return;
        appendLines(errorLogPath(),
                    {timeStamp(platform::clock().now()) + " - " + boundedEntry(message)});
    } catch (...) {
    }
}

void LOG_CLEAN() {
    try {
        LOG_FUNC("Clean Applications Logs older than " + g::Config.CLEAN_APP_LOGS + " days)");
        const QString logPath = platform::programFolder() + "/LOG/";
        const QString local = platform::peer_path(g::Config.LOCAL_IP, logPath);
        const QString remote = platform::peer_path(g::Config.REMOTE_IP, logPath);

        bool isNumber = false;
        const double days = g::Config.CLEAN_APP_LOGS.trimmed().toDouble(&isNumber);
        // A text that is no number leaves no limit; a negative age would put the limit in the
        // future and delete the logs being written, so it cleans nothing either.
        if (!isNumber || days < 0) return;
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
