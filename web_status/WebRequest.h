#pragma once

#include <optional>

#include <QByteArray>
#include <QString>
#include <QStringList>

// How the HTTP intake reads one request: where its header ends, the path in its request line
// and the label the function log shows for it.
namespace modWebServer {

// Longest request header taken, in bytes; a longer one is refused.
inline constexpr qsizetype kMaxRequestBytes = 8 * 1024;
// Longest label written to the function log, in characters.
inline constexpr qsizetype kMaxLabelLength = 256;
// Longest method a log line shows, in characters.
inline constexpr qsizetype kMaxMethodLength = 16;
// Shortest piece of the command token a label hides (a shorter one tells too little of it).
inline constexpr qsizetype kMinTokenPiece = 8;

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

// What a request says besides its path: the method of its request line ("GET"), its target
// (the request line's second word without its leading "/": "?lca" for "POST /?lca HTTP/1.1",
// whose path is cut as after "GET /" and reads "/?lca"), and its Host, Sec-Fetch-Site and Origin
// lines' values (none when the request has no such line). A field given on several lines holds
// their values joined by ", ", as one line listing them would (the same value again counts once),
// and its name is among `disagreeing` when the values differ: such a request says two things at
// once about where it comes from.
struct RequestFacts {
    QString method;
    std::optional<QString> host;
    QString target = {};
    std::optional<QString> fetchSite = {};
    std::optional<QString> origin = {};
    QStringList disagreeing = {};
};

RequestFacts requestFacts(const QByteArray& header);

// Whether the browser says that another site's page sent the request: a Sec-Fetch-Site other
// than "same-origin" (the page's own links, its acknowledgement) and "none" (an address typed
// in, a bookmark), so "same-site" too (another port of this host is another page); or an Origin
// other than this page's own, "http://" and the host its Host line names (an opaque "null"
// included). A request that says neither (curl, an older browser) does not.
bool fromAnotherSite(const RequestFacts& request);

// The function log's label of a path: "?home" for the root, the path otherwise, with control
// characters escaped (printable) and cut to kMaxLabelLength, so a request cannot forge or flood
// log lines. No token is shown: the value of every parameter named "token" (in any letter case,
// its name percent-encoded or not, wherever it stands) reads "token=***" up to the next "&" or
// ";", and every piece of this start's command token of kMinTokenPiece characters or more reads
// "***" wherever it stands (the path is cut at a fixed place of the request line, so a longer
// method leaves its tail, a token's too, at the path's start).
QString logLabel(const QString& path);

// A request line's method as a log line shows it: its tokens hidden as in logLabel, control
// characters escaped, cut to kMaxMethodLength.
QString shownMethod(const QString& method);

}  // namespace modWebServer
