#include <gtest/gtest.h>

#include <optional>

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
    // A command's token never reaches the log.
    EXPECT_EQ(logLabel("?lca&token=0123456789abcdef"), "?lca&token=***");
    EXPECT_EQ(logLabel("?lca&x&TOKEN=0123\n456"), "?lca&x&token=***");
}

// The method is the request line's first word; the Host line is found in any case and spelling
// of its name, and is missing when the request has none.
TEST(WebRequest, MethodAndHostLineAreRead) {
    const struct {
        const char* header;
        const char* method;
        std::optional<QString> host;
    } cases[] = {
        {"GET /?lca HTTP/1.1\r\nHost: 10.0.0.1:50999\r\n\r\n", "GET", "10.0.0.1:50999"},
        {"PUT /?clear_err HTTP/1.1\r\nhost:evil.example \r\nX: y\r\n\r\n", "PUT", "evil.example"},
        {"GET / HTTP/1.0\r\nX-Host: a\r\n\r\n", "GET", std::nullopt},
        {"GET / HTTP/1.1\r\nHost: \r\n\r\n", "GET", ""},
        {"", "", std::nullopt},
    };
    for (const auto& c : cases) {
        const RequestFacts facts = requestFacts(c.header);
        EXPECT_EQ(facts.method, c.method) << c.header;
        EXPECT_EQ(facts.host, c.host) << c.header;
    }
}

}  // namespace
