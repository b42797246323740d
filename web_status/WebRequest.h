#pragma once

#include <optional>

#include <QByteArray>
#include <QString>

// How the HTTP intake reads one request: where its header ends, the path in its request line
// and the label the function log shows for it.
namespace modWebServer {

// Longest request header taken, in bytes; a longer one is refused.
inline constexpr qsizetype kMaxRequestBytes = 8 * 1024;
// Longest label written to the function log, in characters.
inline constexpr qsizetype kMaxLabelLength = 256;

// The length of the header up to and including its closing empty line (CR LF CR LF), or -1
// while it has not come whole.
qsizetype headerLength(const QByteArray& received);

// The request line: the header's text up to its first CR LF.
QString requestLine(const QByteArray& header);

// The path cut out of a request line: from the character after "GET /" up to the first
// "HTTP", blanks trimmed ("GET /?lca HTTP/1.1" gives "?lca", "GET / HTTP/1.1" the empty
// path). Without "HTTP" at the sixth character or later the whole line is the path and
// `failed` is set.
QString requestPath(const QString& line, bool* failed);

// What a request says besides its path: the method of its request line ("GET") and its Host
// line's value (none when it has no Host line).
struct RequestFacts {
    QString method;
    std::optional<QString> host;
};

RequestFacts requestFacts(const QByteArray& header);

// The function log's label of a path: "?home" for the root, the path otherwise, with control
// characters escaped (printable) and cut to kMaxLabelLength, so a request cannot forge or flood
// log lines. A command's token is not shown: everything from "&token=" on reads "&token=***".
QString logLabel(const QString& path);

}  // namespace modWebServer
