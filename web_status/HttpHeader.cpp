#include "web_status/HttpHeader.h"

#include "controller/MainController.h"
#include "platform/Clock.h"
#include "startup_config/ErrorLine.h"

namespace modWebServer {

namespace {

const QString kDateName = QStringLiteral("modWebServer.getGTMDateTime()");

QString contentType(const QString& path) {
    const QString ending = path.right(4).toUpper();
    if (ending == QLatin1String(".JPG") || ending == QLatin1String("JPEG"))
        return QStringLiteral("image/jpeg");
    if (ending == QLatin1String(".GIF")) return QStringLiteral("image/gif");
    // The browser's own request for the page's icon gets it as an icon, not as a page.
    if (ending == QLatin1String(".ICO")) return QStringLiteral("image/x-icon");
    return QStringLiteral("text/html");
}

QString serverLine() {
    return "Server: Duplanexis/" + QString::number(ProgramVersion::kMajor) + "." +
           QString::number(ProgramVersion::kMinor);
}

// The lines after the status line, each with its CR LF, for a body of the given type.
QString commonLines(const QString& type) {
    QString lines;
    lines += "Date: " + getGTMDateTime(platform::clock().now()) + "\r\n";
    lines += serverLine() + "\r\n";
    lines += QStringLiteral("Connection: close\r\n");
    lines += "Content-Type: " + type + "\r\n";
    return lines;
}

}  // namespace

QString getGTMDateTime(const QDateTime& moment) {
    static const char* const kDays[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    QString text;
    trapStep(kDateName, [&] {
        if (!moment.isValid()) throw DxError(dxerr::kInvalidArgument, "Invalid date");
        const QDateTime utc = moment.toUTC();
        const QDate date = utc.date();
        const QTime time = utc.time();
        // Built from fixed English names and plain digits, so no locale changes it.
        text = QString::asprintf("%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[date.dayOfWeek() - 1],
                                 date.day(), kMonths[date.month() - 1], date.year(), time.hour(),
                                 time.minute(), time.second());
    });
    return text;
}

QByteArray getHTTPHeader(const QString& path) {
    QString header = QStringLiteral("HTTP/1.1 200 OK\r\n") + commonLines(contentType(path));
    // The clock is read again, as for a page whose time is that of its making.
    header += "Last-Modified: " + getGTMDateTime(platform::clock().now()) + "\r\n";
    header += QStringLiteral("\r\n");
    return header.toLatin1();
}

QByteArray forbiddenReply(const QString& why) {
    const QString header =
        QStringLiteral("HTTP/1.1 403 Forbidden\r\n") + commonLines(QStringLiteral("text/html"));
    const QString text =
        why.isEmpty()
            ? QStringLiteral("operator commands are taken only from this host and its partner.")
            : why;
    return (header + "\r\n").toLatin1() + "<html><body><p>403 Forbidden: " + text.toUtf8() +
           "</p></body></html>\r\n";
}

QByteArray methodNotAllowedReply(const QString& allowed) {
    const QString header = QStringLiteral("HTTP/1.1 405 Method Not Allowed\r\n") +
                           commonLines(QStringLiteral("text/html")) + "Allow: " + allowed +
                           "\r\n\r\n";
    return header.toLatin1() + "<html><body><p>405 Method Not Allowed: this takes " +
           allowed.toLatin1() + " only.</p></body></html>\r\n";
}

QByteArray notFoundReply() {
    const QString header = QStringLiteral("HTTP/1.1 404 Not Found\r\n") +
                           commonLines(QStringLiteral("text/html")) + "\r\n";
    return header.toLatin1() +
           "<html><body><p>404 Not Found: this server has the status page, its pictures and its "
           "commands only.</p></body></html>\r\n";
}

QByteArray serviceUnavailableReply(const QString& why) {
    const QString header = QStringLiteral("HTTP/1.1 503 Service Unavailable\r\n") +
                           commonLines(QStringLiteral("text/html")) + "\r\n";
    return header.toLatin1() + "<html><body><p>503 Service Unavailable: " + why.toUtf8() +
           "</p></body></html>\r\n";
}

}  // namespace modWebServer
