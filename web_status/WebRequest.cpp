#include "web_status/WebRequest.h"

namespace modWebServer {

qsizetype headerLength(const QByteArray& received) {
    const qsizetype end = received.indexOf("\r\n\r\n");
    return end < 0 ? -1 : end + 4;
}

QString requestLine(const QByteArray& header) {
    const qsizetype end = header.indexOf("\r\n");
    return QString::fromLatin1(end < 0 ? header : header.left(end));
}

QString requestPath(const QString& line, bool* failed) {
    // Positions as the request line counts them from 1: the path starts at the sixth
    // character, right after "GET /".
    const qsizetype protocol = line.indexOf(QLatin1String("HTTP")) + 1;
    const qsizetype length = protocol - 6;
    *failed = length < 0;
    if (*failed) return line;
    return line.mid(5, length).trimmed();
}

QString logLabel(const QString& path) {
    const QString shown =
        path.isEmpty() || path == QLatin1String("/") ? QStringLiteral("?home") : path;
    QString label;
    for (const QChar c : shown) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F ||
            (c.unicode() >= 0x80 && c.unicode() < 0xA0))
            continue;
        label += c;
        if (label.size() >= kMaxLabelLength) break;
    }
    return label;
}

}  // namespace modWebServer
