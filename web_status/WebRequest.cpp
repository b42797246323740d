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

// "host:port" in lower case, the scheme's port filled in when the text names none; an IPv6
// host keeps its brackets. `scheme` is "http" or "https" for a URL, empty for a Host line.
QString authorityOf(QString authority, const QString& scheme) {
    authority = authority.toLower();
    const qsizetype bracket = authority.lastIndexOf(']');
    const qsizetype colon = authority.lastIndexOf(':');
    if (colon > bracket) return authority;
    return authority + (scheme == QLatin1String("https") ? ":443" : ":80");
}

// The host and port a URL names ("http://a:1/x" gives "a:1"); empty when it names none.
QString urlAuthority(const QString& url) {
    const qsizetype schemeEnd = url.indexOf(QLatin1String("://"));
    if (schemeEnd <= 0) return QString();
    const QString scheme = url.left(schemeEnd).toLower();
    const QString rest = url.mid(schemeEnd + 3);
    qsizetype end = rest.size();
    for (const QChar stop : {QChar('/'), QChar('?'), QChar('#')}) {
        const qsizetype at = rest.indexOf(stop);
        if (at >= 0 && at < end) end = at;
    }
    const QString authority = rest.left(end).section('@', -1);
    return authority.isEmpty() ? QString() : authorityOf(authority, scheme);
}

}  // namespace

bool fromAnotherSite(const QByteArray& header) {
    const QString site = fieldValue(header, "Sec-Fetch-Site").value_or(QString()).toLower();
    if (site == QLatin1String("cross-site") || site == QLatin1String("same-site")) return true;
    const QString host = fieldValue(header, "Host").value_or(QString());
    const QString asked = host.isEmpty() ? QString() : authorityOf(host, QString());
    for (const QByteArray& name : {QByteArrayLiteral("Origin"), QByteArrayLiteral("Referer")}) {
        const std::optional<QString> value = fieldValue(header, name);
        if (!value) continue;
        const QString named = urlAuthority(*value);
        if (named.isEmpty() || named != asked) return true;
    }
    return false;
}

QString logLabel(const QString& path) {
    const QString shown =
        path.isEmpty() || path == QLatin1String("/") ? QStringLiteral("?home") : path;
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
