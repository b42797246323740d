#include <gtest/gtest.h>

#include "web_status/WebRequest.h"

namespace {

using namespace modWebServer;

TEST(WebRequest, PathIsCutFromTheRequestLine) {
    const struct {
        const char* line;
        const char* path;
        bool failed;
    } cases[] = {
        {"GET /?lca HTTP/1.1", "?lca", false},
        {"GET / HTTP/1.1", "", false},
        {"GET /b_green.jpg HTTP/1.1", "b_green.jpg", false},
        {"GET //b_green.jpg HTTP/1.1", "/b_green.jpg", false},
        {"HEAD / HTTP/1.1", "/", false},
        {"POST / HTTP/1.1", "/", false},
        {"GET /?refresh  HTTP/1.0", "?refresh", false},
        // Without "HTTP" from the sixth character on, the whole line is the path.
        {"GET / http/1.1", "GET / http/1.1", true},
        {"GET /", "GET /", true},
        {"HTTP/1.1", "HTTP/1.1", true},
        {"", "", true},
    };
    for (const auto& c : cases) {
        bool failed = false;
        EXPECT_EQ(requestPath(c.line, &failed).toStdString(), c.path) << c.line;
        EXPECT_EQ(failed, c.failed) << c.line;
    }
}

TEST(WebRequest, HeaderEndsAtTheEmptyLine) {
    EXPECT_EQ(headerLength("GET / HTTP/1.1\r\nHost: a\r\n"), -1);
    EXPECT_EQ(headerLength("GET / HTTP/1.1\n\n"), -1);
    EXPECT_EQ(headerLength("GET / HTTP/1.1\r\n\r\n"), 18);
    EXPECT_EQ(headerLength("GET / HTTP/1.1\r\nHost: a\r\n\r\nbody"), 27);
    EXPECT_EQ(requestLine("GET /?lca HTTP/1.1\r\nHost: HTTP\r\n\r\n"), "GET /?lca HTTP/1.1");
}

// The label shows the root as "?home" and can neither start a log line of its own nor carry
// terminal controls, however the path was written: it shows them escaped, and a cut at the bound
// never splits an escape.
TEST(WebRequest, LogLabelEscapesControlCharactersAndIsBounded) {
    EXPECT_EQ(logLabel(""), "?home");
    EXPECT_EQ(logLabel("/"), "?home");
    EXPECT_EQ(logLabel("?refresh"), "?refresh");
    EXPECT_EQ(logLabel(QString("?a\nWEB (1.2.3.4): ?clear_err\r\t\x1b[2J\\") + QChar(0x7F) +
                       QChar(0x85) + QChar(0) + QChar(0x2028) + "b"),
              "?a\\nWEB (1.2.3.4): ?clear_err\\r\\t\\x1b[2J\\\\\\x7f\\x85\\x00\\u2028b");
    EXPECT_EQ(logLabel("?" + QString(10000, 'x')).size(), kMaxLabelLength);
    EXPECT_EQ(logLabel("?" + QString(kMaxLabelLength - 3, 'x') + "\x1b"),
              "?" + QString(kMaxLabelLength - 3, 'x'));
}

// A request says a page of another site sent it by its fetch metadata, or by an Origin or
// Referer naming another host or port than the one it asked; saying nothing (curl, an old
// browser, a link typed in) is no such sign.
TEST(WebRequest, RequestFromAnotherSitesPageIsTold) {
    const struct {
        const char* fields;
        bool another;
    } cases[] = {
        {"Host: 127.0.0.1:50999", false},
        {"", false},
        {"Host: 10.0.0.1:50999\r\nSec-Fetch-Site: same-origin", false},
        {"Host: 10.0.0.1:50999\r\nSec-Fetch-Site: none", false},
        {"Host: 10.0.0.1:50999\r\nsec-fetch-site: Cross-Site", true},
        {"Host: 10.0.0.1:50999\r\nSec-Fetch-Site: same-site", true},
        // The page's own links and scripts.
        {"Host: 10.0.0.1:50999\r\nReferer: http://10.0.0.1:50999/?refresh", false},
        {"Host: Host1:50999\r\nOrigin: http://host1:50999", false},
        {"Host: 10.0.0.1\r\nReferer: http://10.0.0.1/", false},
        {"Host: 10.0.0.1:80\r\nOrigin: http://10.0.0.1", false},
        {"Host: [::1]:50999\r\nReferer: http://[::1]:50999/#x", false},
        // Another host, another port of the same host, an opaque or unreadable origin.
        {"Host: 127.0.0.1:50999\r\nOrigin: http://evil.example", true},
        {"Host: 127.0.0.1:50999\r\nReferer: http://evil.example/127.0.0.1:50999", true},
        {"Host: 127.0.0.1:50999\r\nReferer: http://127.0.0.1:50999@evil.example/", true},
        {"Host: 127.0.0.1:50999\r\nOrigin: http://127.0.0.1:8080", true},
        {"Host: 127.0.0.1:50999\r\nOrigin: null", true},
        {"Host: 127.0.0.1:50999\r\nReferer:", true},
        {"Origin: http://127.0.0.1:50999", true},
        {"Host: 127.0.0.1:50999\r\nOrigin: http://127.0.0.1:50999\r\nReferer: http://x/", true},
    };
    for (const auto& c : cases) {
        const QByteArray header =
            QByteArray("GET /?clear_err HTTP/1.1\r\n") + c.fields + "\r\n\r\n";
        EXPECT_EQ(fromAnotherSite(header), c.another) << c.fields;
    }
}

}  // namespace
