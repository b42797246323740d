#include "web_status/WebRequest.h"

#include <algorithm>
#include <optional>

#include <QList>

#include "startup_config/ErrorLine.h"
#include "web_status/CommandAccess.h"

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

// The value of the header field `name` (case-insensitive), blanks trimmed; none when absent. The
// values of several lines of the field are joined by ", ", each different value once; `differ`
// is set when there are more than one.
std::optional<QString> fieldValue(const QByteArray& header, const QByteArray& name, bool* differ) {
    const QList<QByteArray> lines = header.split('\n');
    QStringList values;
    // The request line is no field.
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray& line = lines[i];
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0 || line.left(colon).trimmed().compare(name, Qt::CaseInsensitive) != 0)
            continue;
        const QString value = QString::fromLatin1(line.mid(colon + 1).trimmed());
        if (!values.contains(value, Qt::CaseInsensitive)) values << value;
    }
    *differ = values.size() > 1;
    if (values.isEmpty()) return std::nullopt;
    return values.join(QStringLiteral(", "));
}

// "host:port" in lower case, with HTTP's port 80 written out when the text names none (an IPv6
// address keeps its brackets).
QString withPort(const QString& authority) {
    const QString lower = authority.trimmed().toLower();
    const qsizetype bracket = lower.lastIndexOf(QLatin1Char(']'));
    const qsizetype colon = lower.lastIndexOf(QLatin1Char(':'));
    return colon > bracket ? lower : lower + QStringLiteral(":80");
}

// Whether `origin` is the origin of the page the Host line `host` names: "http://" and the same
// host and port. The page is served over plain HTTP only.
bool isOriginOf(const QString& origin, const std::optional<QString>& host) {
    if (!host || host->trimmed().isEmpty()) return false;
    const QString value = origin.trimmed().toLower();
    const QLatin1String scheme("http://");
    if (!value.startsWith(scheme)) return false;
    const QString authority = value.mid(scheme.size());
    for (const QChar c : {QChar('/'), QChar('?'), QChar('#'), QChar('@'), QChar(' ')})
        if (authority.contains(c)) return false;
    return !authority.isEmpty() && withPort(authority) == withPort(*host);
}

// A character of a query as a decoder reads it ("%74" gives "t") and how many it takes.
struct Decoded {
    QChar c;
    qsizetype length = 0;
};

Decoded decodedAt(const QString& text, qsizetype at) {
    if (text[at] == QLatin1Char('%') && at + 2 < text.size()) {
        bool ok = false;
        const int code = text.mid(at + 1, 2).toInt(&ok, 16);
        if (ok) return {QChar(char16_t(code)), 3};
    }
    return {text[at], 1};
}

// The length of "token=" written at `at`, in any letter case and with any of its characters
// percent-encoded, when a parameter starts there (at the start or after a character that is no
// letter or digit); 0 otherwise.
qsizetype tokenNameAt(const QString& text, qsizetype at) {
    if (at > 0 && text[at - 1].isLetterOrNumber()) return 0;
    qsizetype next = at;
    for (const char expected : {'t', 'o', 'k', 'e', 'n', '='}) {
        if (next >= text.size()) return 0;
        const Decoded d = decodedAt(text, next);
        if (d.c.toLower() != QLatin1Char(expected)) return 0;
        next += d.length;
    }
    return next - at;
}

// The length of the longest piece of this start's token (in any letter case) that starts at `at`.
qsizetype tokenPieceAt(const QString& text, qsizetype at) {
    const QString& token = commandToken();
    qsizetype longest = 0;
    for (qsizetype from = 0; from < token.size(); ++from) {
        qsizetype length = 0;
        while (from + length < token.size() && at + length < text.size() &&
               text[at + length].toLower() == token[from + length].toLower())
            ++length;
        longest = std::max(longest, length);
    }
    return longest;
}

// The text with every piece of this start's token of kMinTokenPiece characters or more replaced
// by "***".
QString withoutTokenPieces(const QString& text) {
    QString shown;
    for (qsizetype at = 0; at < text.size();) {
        const qsizetype piece = tokenPieceAt(text, at);
        if (piece >= kMinTokenPiece) {
            shown += QStringLiteral("***");
            at += piece;
        } else {
            shown += text[at++];
        }
    }
    return shown;
}

// The text with the value of every token parameter, and every piece of this start's token,
// replaced by "***".
QString withoutTokens(const QString& text) {
    QString shown;
    for (qsizetype at = 0; at < text.size();) {
        const qsizetype name = tokenNameAt(text, at);
        if (name == 0) {
            shown += text[at++];
            continue;
        }
        shown += QStringLiteral("token=***");
        at += name;
        while (at < text.size() && text[at] != QLatin1Char('&') && text[at] != QLatin1Char(';'))
            ++at;
    }
    return withoutTokenPieces(shown);
}

// The escaped text, each character escaped whole or not at all, cut to `length` characters.
QString printableUpTo(const QString& text, qsizetype length) {
    QString shown;
    for (const QChar c : text) {
        const QString piece = printable(QString(c));
        if (shown.size() + piece.size() > length) break;
        shown += piece;
    }
    return shown;
}

}  // namespace

RequestFacts requestFacts(const QByteArray& header) {
    const QString line = requestLine(header);
    QString target = line.split(QLatin1Char(' '), Qt::SkipEmptyParts).value(1);
    if (target.startsWith(QLatin1Char('/'))) target.remove(0, 1);
    RequestFacts facts{line.section(QLatin1Char(' '), 0, 0), std::nullopt, target};
    for (const auto& [name, field] : {std::pair{"Host", &RequestFacts::host},
                                      std::pair{"Sec-Fetch-Site", &RequestFacts::fetchSite},
                                      std::pair{"Origin", &RequestFacts::origin}}) {
        bool differ = false;
        facts.*field = fieldValue(header, name, &differ);
        if (differ) facts.disagreeing << QLatin1String(name);
    }
    return facts;
}

bool fromAnotherSite(const RequestFacts& request) {
    if (request.fetchSite) {
        const QString site = request.fetchSite->trimmed().toLower();
        if (site != QLatin1String("same-origin") && site != QLatin1String("none")) return true;
    }
    return request.origin && !isOriginOf(*request.origin, request.host);
}

QString logLabel(const QString& path) {
    return printableUpTo(
        withoutTokens(path.isEmpty() || path == QLatin1String("/") ? QStringLiteral("?home")
                                                                   : path),
        kMaxLabelLength);
}

QString shownMethod(const QString& method) {
    return printableUpTo(withoutTokens(method), kMaxMethodLength);
}

}  // namespace modWebServer
