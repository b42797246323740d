#include "web_status/WebRequest.h"

#include <optional>

#include <QList>

#include "startup_config/ErrorLine.h"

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

namespace {

// The value of the header field `name` (case-insensitive), blanks trimmed; none when absent.
std::optional<QString> fieldValue(const QByteArray& header, const QByteArray& name) {
    const QList<QByteArray> lines = header.split('\n');
    // The request line is no field.
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray& line = lines[i];
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0 || line.left(colon).trimmed().compare(name, Qt::CaseInsensitive) != 0)
            continue;
        return QString::fromLatin1(line.mid(colon + 1).trimmed());
    }
    return std::nullopt;
}

}  // namespace

RequestFacts requestFacts(const QByteArray& header) {
    return {requestLine(header).section(QLatin1Char(' '), 0, 0), fieldValue(header, "Host")};
}

QString logLabel(const QString& path) {
    QString shown = path.isEmpty() || path == QLatin1String("/") ? QStringLiteral("?home") : path;
    const QLatin1String tokenField("&token=");
    if (const qsizetype token = shown.indexOf(tokenField, 0, Qt::CaseInsensitive); token >= 0)
        shown = shown.left(token) + tokenField + "***";
    // Each character escaped whole or not at all.
    QString label;
    for (const QChar c : shown) {
        const QString piece = printable(QString(c));
        if (label.size() + piece.size() > kMaxLabelLength) break;
        label += piece;
    }
    return label;
}

}  // namespace modWebServer
