#include <gtest/gtest.h>

#include <optional>

#include "web_status/CommandAccess.h"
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
    EXPECT_EQ(logLabel("?lca&x&TOKEN=0123\n456"), "?lca&x&token=***");
}

// No token reaches a log line, wherever and however a request writes it: each parameter named
// "token" shows "token=***" up to the next "&" or ";", and this start's token shows "***" under
// any name.
TEST(WebRequest, LogLabelNeverShowsAToken) {
    const QString own = commandToken();
    const struct {
        QString path;
        QString label;
    } cases[] = {
        {"?lca&token=0123abc", "?lca&token=***"},
        {"?token=0123abc&lca", "?token=***&lca"},
        {"token=0123abc", "token=***"},
        {"?lca;token=0123abc;x", "?lca;token=***;x"},
        {"?lca&Token=0123abc", "?lca&token=***"},
        {"?lca&TOKEN=0123abc&token=4567def", "?lca&token=***&token=***"},
        {"?lca&token=", "?lca&token=***"},
        {"?lca&token", "?lca&token"},
        {"?lca&%74oken=0123abc", "?lca&token=***"},
        {"?lca&TO%4BEN%3d0123abc", "?lca&token=***"},
        {"/?lca&token=0123abc", "/?lca&token=***"},
        {"GET /?lca&token=0123abc http/1.1", "GET /?lca&token=***"},
        {"b_green.jpg?token=0123abc", "b_green.jpg?token=***"},
        {"?lca&mytoken=0123abc", "?lca&mytoken=0123abc"},
        {"?lca&x=" + own, "?lca&x=***"},
        {"?lca&%26token=" + own.toUpper(), "?lca&%26token=***"},
    };
    for (const auto& c : cases) EXPECT_EQ(logLabel(c.path), c.label) << c.path.toStdString();
}

// A token in the method field: the method as a log line shows it, and the path cut at the sixth
// character of the request line (which then starts inside the method), hide every piece of this
// start's token of kMinTokenPiece characters or more; shorter pieces and other digits stay.
TEST(WebRequest, ATokenInTheMethodFieldIsHidden) {
    const QString own = commandToken();
    const struct {
        QString method;
        QString shown;
    } methods[] = {
        {own, "***"},
        {"token=" + own, "token=***"},
        {own.toUpper(), "***"},
        {"?lca&token=" + own, "?lca&token=***"},
        {"x" + own + "\x1b", "x***\\x1b"},
        {own.left(kMinTokenPiece - 1), own.left(kMinTokenPiece - 1)},
        {"GET", "GET"},
        {"0123456789abcdef0123", "0123456789abcdef"},
    };
    for (const auto& c : methods) {
        EXPECT_EQ(shownMethod(c.method), c.shown) << c.method.toStdString();
        bool failed = false;
        const QString path = requestPath(c.method + " /?lca HTTP/1.1", &failed);
        for (qsizetype at = 0; at + kMinTokenPiece <= own.size(); ++at)
            EXPECT_FALSE(logLabel(path).contains(own.mid(at, kMinTokenPiece), Qt::CaseInsensitive))
                << path.toStdString() << " " << logLabel(path).toStdString();
    }
}

// The method is the request line's first word, its target the second without the leading "/"
// (whatever the method's length, and without a protocol too); the Host, Sec-Fetch-Site and
// Origin lines are found in any case and spelling of their names, and are missing when the
// request has none; a field on several lines holds their values joined, each different one once,
// and is named among the disagreeing when they differ.
TEST(WebRequest, MethodTargetAndHeaderLinesAreRead) {
    const struct {
        const char* header;
        const char* method;
        const char* target;
        std::optional<QString> host;
        std::optional<QString> fetchSite = std::nullopt;
        std::optional<QString> origin = std::nullopt;
        QStringList disagreeing = {};
    } cases[] = {
        {"GET /?lca HTTP/1.1\r\nHost: 10.0.0.1:50999\r\n\r\n", "GET", "?lca", "10.0.0.1:50999"},
        {"PUT /?clear_err HTTP/1.1\r\nhost:evil.example \r\nX: y\r\n\r\n", "PUT", "?clear_err",
         "evil.example"},
        {"OPTIONS /?lca&token=1 HTTP/1.1\r\n\r\n", "OPTIONS", "?lca&token=1", std::nullopt},
        {"POST  /?ro\r\n\r\n", "POST", "?ro", std::nullopt},
        {"GET / HTTP/1.0\r\nX-Host: a\r\n\r\n", "GET", "", std::nullopt},
        {"GET / HTTP/1.1\r\nHost: \r\n\r\n", "GET", "", ""},
        {"GET /?lca HTTP/1.1\r\nsec-fetch-site: Cross-Site\r\nORIGIN: null\r\n\r\n", "GET", "?lca",
         std::nullopt, "Cross-Site", "null"},
        {"", "", "", std::nullopt},
        {"GET /?lca HTTP/1.1\r\nSec-Fetch-Site: same-origin\r\nsec-fetch-site: cross-site\r\n\r\n",
         "GET",
         "?lca",
         std::nullopt,
         "same-origin, cross-site",
         std::nullopt,
         {"Sec-Fetch-Site"}},
        {"GET / HTTP/1.1\r\nHost: a\r\nHost: A\r\nOrigin: http://a\r\nOrigin: http://b\r\n\r\n",
         "GET",
         "",
         "a",
         std::nullopt,
         "http://a, http://b",
         {"Origin"}},
        {"GET / HTTP/1.1\r\nHost: a\r\nHost: b\r\nSec-Fetch-Site: none\r\n\r\n",
         "GET",
         "",
         "a, b",
         "none",
         std::nullopt,
         {"Host"}},
    };
    for (const auto& c : cases) {
        const RequestFacts facts = requestFacts(c.header);
        EXPECT_EQ(facts.disagreeing, c.disagreeing) << c.header;
        EXPECT_EQ(facts.method, c.method) << c.header;
        EXPECT_EQ(facts.target, c.target) << c.header;
        EXPECT_EQ(facts.host, c.host) << c.header;
        EXPECT_EQ(facts.fetchSite, c.fetchSite) << c.header;
        EXPECT_EQ(facts.origin, c.origin) << c.header;
    }
}

// What the browser says of where a request comes from: its own page's links and scripts
// ("same-origin", its own origin), an address typed in or a bookmark ("none") and a client that
// says nothing (curl) pass; another site, another port of this host ("same-site"), a value no
// browser sends, another origin and an opaque one do not.
TEST(WebRequest, RequestFromAnotherSitesPageIsTold) {
    const struct {
        std::optional<QString> host;
        std::optional<QString> fetchSite;
        std::optional<QString> origin;
        bool another;
    } cases[] = {
        {"127.0.0.1:50999", std::nullopt, std::nullopt, false},
        {std::nullopt, std::nullopt, std::nullopt, false},
        {"10.0.0.1:50999", "same-origin", std::nullopt, false},
        {"10.0.0.1:50999", " None ", std::nullopt, false},
        {"Host1:50999", "same-origin", "http://host1:50999", false},
        {"10.0.0.1", std::nullopt, "http://10.0.0.1:80", false},
        {"[::1]:50999", std::nullopt, "http://[::1]:50999", false},
        {"10.0.0.1:50999", "cross-site", std::nullopt, true},
        {"10.0.0.1:50999", "Same-Site", std::nullopt, true},
        {"10.0.0.1:50999", "", std::nullopt, true},
        {"10.0.0.1:50999", "same-origin, cross-site", std::nullopt, true},
        {"127.0.0.1:50999", std::nullopt, "http://evil.example", true},
        {"127.0.0.1:50999", "same-origin", "null", true},
        {"127.0.0.1:50999", std::nullopt, "http://127.0.0.1:8080", true},
        {"127.0.0.1:50999", std::nullopt, "https://127.0.0.1:50999", true},
        {"127.0.0.1:50999", std::nullopt, "http://127.0.0.1:50999/", true},
        {"127.0.0.1:50999", std::nullopt, "http://x@127.0.0.1:50999", true},
        {"127.0.0.1:50999", std::nullopt, "", true},
        {std::nullopt, std::nullopt, "http://127.0.0.1:50999", true},
    };
    for (const auto& c : cases) {
        const RequestFacts facts{"GET", c.host, "?clear_err", c.fetchSite, c.origin};
        EXPECT_EQ(fromAnotherSite(facts), c.another)
            << c.host.value_or("-").toStdString() << " " << c.fetchSite.value_or("-").toStdString()
            << " " << c.origin.value_or("-").toStdString();
    }
}

}  // namespace
