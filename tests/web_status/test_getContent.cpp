// The table of the HTTP status interface: page, pictures, operator commands and who may run them.

#include <optional>
#include <utility>

#include <QFileInfo>

#include "tests/web_status/WebTest.h"
#include "web_status/WebFolder.h"

namespace {

using modWebServer::getContent;

struct CommandCase {
    const char* path;
    const char* call;
};

// Each command and the operation it reaches.
const CommandCase kCommands[] = {
    {"?lca", "mirror_last_copied_log"}, {"?mla", "mirror_last_arc(NO)"},
    {"?pla", "primary_last_arc"},       {"?switch", "primary_switch_log"},
    {"?ro", "mirror_to_read_only"},     {"?clear_bin", "primary_purge_recyclebin(clear)"},
    {"?copy_arc", "copy_arc"},          {"?recover", "mirror_recover"},
    {"?filesync", "FileSync"},
};

using GetContentTest = WebTest;

// Each command runs its operation once, before the page is built, then answers with the page.
TEST_F(GetContentTest, EachCommandRunsItsOperationThenAnswersWithThePage) {
    for (const CommandCase& c : kCommands) {
        engine.calls.clear();
        const QByteArray answer = reply(withToken(c.path), local);
        ASSERT_FALSE(engine.calls.isEmpty()) << c.path;
        EXPECT_EQ(engine.calls.first(), c.call) << c.path;
        EXPECT_EQ(engine.calls.count(c.call), 1) << c.path;
        engine.calls.clear();
        EXPECT_TRUE(isPageReply(answer, withToken(c.path))) << c.path;
    }
}

// Commands come from this host and its partner, however the socket writes the address.
TEST_F(GetContentTest, CommandsAreTakenFromThisHostAndItsPartner) {
    for (const char* from :
         {"127.0.0.1", "::1", "::ffff:127.0.0.1", "10.0.0.2", "10.0.0.1", "::ffff:10.0.0.1"}) {
        engine.calls.clear();
        reply(withToken("?switch"), QHostAddress(from));
        EXPECT_EQ(engine.calls.count("primary_switch_log"), 1) << from;
    }
}

// Anyone else gets 403 for every command and nothing runs, the last message stays; the page and
// the pictures stay open to all.
TEST_F(GetContentTest, StrangersGetForbiddenForCommandsButSeeThePage) {
    g::LastError = "Mirroring stopped";
    writeFile(webFolder() + "/b_green.jpg", "green");
    for (const char* from : {"192.0.2.7", "127.0.0.2", "::ffff:10.0.0.3", "fe80::1"}) {
        for (const CommandCase& c : kCommands)
            EXPECT_EQ(reply(withToken(c.path), QHostAddress(from)), modWebServer::forbiddenReply())
                << c.path << " from " << from;
        EXPECT_EQ(reply(withToken("?clear_err"), QHostAddress(from)),
                  modWebServer::forbiddenReply());
        EXPECT_TRUE(
            engine.callsWithout({"CheckSpace(PRIMARY)", "CheckSpace(MIRROR)", "CheckTableSpace"})
                .isEmpty())
            << engine.calls.join(",").toStdString();
        EXPECT_EQ(g::LastError, "Mirroring stopped");
        EXPECT_TRUE(isPageReply(reply("?refresh", QHostAddress(from)), "?refresh"));
        EXPECT_EQ(reply("b_green.jpg", QHostAddress(from)),
                  modWebServer::getHTTPHeader("b_green.jpg") + "green");
    }
    // One refusal line per host in the minute: the host's many refused commands add no more.
    const QStringList refusals = functionLog().filter(" refused: commands only from this host");
    EXPECT_EQ(refusals.filter("WEB (192.0.2.7): ").size(), 1) << refusals.join('\n').toStdString();
    EXPECT_EQ(refusals.size(), 4) << refusals.join('\n').toStdString();
}

// A command runs only as the page's own links send it: by GET, with the Host line naming this
// host, with this start's token. Anything else, as a page of another site can make the
// operator's browser send it (an image that sends the Host line alone, a page whose name was
// made to resolve to this host, a script's PUT), is refused: nothing runs, the message stays,
// and the token never reaches a log line. Each kind of refusal is logged once a minute.
TEST_F(GetContentTest, CommandsRunOnlyAsThePagesLinksSendThem) {
    g::Config.LOCAL_HOST_NAME = "host2";
    g::Config.PUBLIC_IP = "10.0.0.100";
    const QString token = modWebServer::commandToken();
    ASSERT_EQ(token.size(), 32);
    QString wrong = token;
    wrong[7] = wrong[7] == QChar('0') ? QChar('1') : QChar('0');
    const struct {
        const char* method;
        std::optional<QString> host;
        QString tail;  // after the command
        const char* status;
    } cases[] = {
        // Another site's image or link: the Host line alone, no token or a wrong one.
        {"GET", "10.0.0.2:50999", "", "403 Forbidden"},
        {"GET", "localhost:50999", "&token=", "403 Forbidden"},
        {"GET", "localhost:50999", "&token=" + wrong, "403 Forbidden"},
        {"GET", "localhost:50999", "&token=" + token.left(31), "403 Forbidden"},
        {"GET", "localhost:50999", "&token=" + token + "0", "403 Forbidden"},
        {"GET", "localhost:50999", "&x&token=" + token, "403 Forbidden"},
        // The token, sent by a page whose name resolves to this host, or without a Host line.
        {"GET", "evil.example:50999", "&token=" + token, "403 Forbidden"},
        {"GET", "10.0.0.2.evil.example", "&token=" + token, "403 Forbidden"},
        {"GET", "host2.evil.example:50999", "&token=" + token, "403 Forbidden"},
        {"GET", "", "&token=" + token, "403 Forbidden"},
        {"GET", std::nullopt, "&token=" + token, "403 Forbidden"},
        // Any method but GET.
        {"PUT", "localhost:50999", "&token=" + token, "405 Method Not Allowed"},
        {"POST", "localhost:50999", "&token=" + token, "405 Method Not Allowed"},
        {"HEAD", "localhost:50999", "&token=" + token, "405 Method Not Allowed"},
        {"get", "localhost:50999", "&token=" + token, "405 Method Not Allowed"},
    };
    g::LastError = "Mirroring stopped";
    for (const auto& c : cases) {
        for (const char* command : {"?clear_err", "?switch", "?clear_bin"}) {
            const QByteArray answer = getContent(command + c.tail, local, {c.method, c.host});
            EXPECT_TRUE(answer.startsWith(QByteArray("HTTP/1.1 ") + c.status + "\r\n"))
                << c.method << " " << c.host.value_or("(none)").toStdString() << " " << command
                << c.tail.toStdString() << ": " << answer.toStdString();
        }
    }
    EXPECT_TRUE(engine.calls.isEmpty()) << engine.calls.join(",").toStdString();
    EXPECT_EQ(g::LastError, "Mirroring stopped");
    EXPECT_TRUE(getContent("?switch", local, {"PUT", "localhost"}).contains("\r\nAllow: GET\r\n"));
    // The page is answered whatever the method.
    for (const char* method : {"HEAD", "POST", "PUT"})
        EXPECT_TRUE(isPageReply(getContent("", local, {method, "localhost"}), "")) << method;

    // Each kind of refusal once, the token shown as stars.
    const QStringList refusals = functionLog().filter(" refused: ");
    EXPECT_EQ(refusals,
              QStringList({"WEB (127.0.0.1): ?clear_err refused: without the token of this "
                           "host's page",
                           "WEB (127.0.0.1): ?clear_err&token=*** refused: its Host line does "
                           "not name this host",
                           "WEB (127.0.0.1): ?clear_err&token=*** refused: sent by PUT, not GET"}))
        << refusals.join('\n').toStdString();

    // The page's own links: every name and address of this host, the port not looked at.
    for (const char* host : {"localhost:50999", "LOCALHOST.", "127.0.0.1:8080", "[::1]:50999",
                             "10.0.0.2", "10.0.0.100:50999", "Host2:50999", "host2."}) {
        engine.calls.clear();
        EXPECT_TRUE(
            isPageReply(getContent(withToken("?switch"), local, get(host)), withToken("?switch")))
            << host;
        EXPECT_EQ(engine.calls.count("primary_switch_log"), 1) << host;
    }
    clock.sleep(60000);
    EXPECT_TRUE(isPageReply(reply(withToken("?clear_err"), local), withToken("?clear_err")));
    EXPECT_EQ(g::LastError, "");
    const QString more =
        QString::fromUtf8("… %1 more in the last minute, the last: WEB (127.0.0.1): ");
    for (const QString& summary :
         {more.arg(17) + "?clear_bin&x&token=*** refused: without the token of this host's page",
          more.arg(14) + "?clear_bin&token=*** refused: its Host line does not name this host",
          more.arg(12) + "?switch refused: sent by PUT, not GET"})
        EXPECT_TRUE(functionLog().contains(summary)) << summary.toStdString() << "\n"
                                                     << functionLog().join('\n').toStdString();
    EXPECT_FALSE(functionLog().join('\n').contains(token));
    EXPECT_FALSE(errorLog().join('\n').contains(token));
}

// Every method but GET that names a command, by the path the intake cuts or by the request
// line's target (the path of "POST /?switch" reads "/?switch"), gets 405 and runs nothing; the
// page and the pictures are answered as before, whatever the method.
TEST_F(GetContentTest, EveryOtherMethodNamingACommandGetsMethodNotAllowed) {
    g::LastError = "Mirroring stopped";
    writeFile(webFolder() + "/b_green.jpg", "green");
    const QString command = withToken("?switch");
    const struct {
        const char* method;
        QString path;  // as the intake cuts it from "<method> /<command> HTTP/1.1"
    } cases[] = {
        {"HEAD", "/" + command},     {"POST", "/" + command},       {"PUT", command},
        {"DELETE", "E /" + command}, {"OPTIONS", "NS /" + command}, {"get", command},
        {"PATCH", "H /" + command},  {"POST", "POST /" + command},  // no protocol: whole line
    };
    for (const auto& c : cases) {
        const QByteArray answer = getContent(c.path, local, {c.method, "localhost", command});
        EXPECT_TRUE(answer.startsWith("HTTP/1.1 405 Method Not Allowed\r\n"))
            << c.method << " " << c.path.toStdString() << ": " << answer.toStdString();
        EXPECT_TRUE(answer.contains("\r\nAllow: GET\r\n"));
        EXPECT_FALSE(modWebServer::startsJob(c.path, local, {c.method, "localhost", command}));
    }
    EXPECT_TRUE(engine.calls.isEmpty()) << engine.calls.join(",").toStdString();
    // The request line without protocol, by GET: the whole line is the path, which names nothing.
    EXPECT_TRUE(getContent("GET /" + command, local, {"GET", "localhost", command})
                    .startsWith("HTTP/1.1 404 Not Found\r\n"));
    EXPECT_TRUE(engine.calls.isEmpty()) << engine.calls.join(",").toStdString();
    EXPECT_TRUE(modWebServer::startsJob(command, local, get()));
    for (const char* method : {"HEAD", "POST", "DELETE"}) {
        EXPECT_TRUE(isPageReply(getContent("/", local, {method, "localhost", ""}), "/"));
        EXPECT_EQ(getContent("/b_green.jpg", local, {method, "localhost", "b_green.jpg"}),
                  modWebServer::getHTTPHeader("/b_green.jpg") + "green");
    }
    EXPECT_EQ(g::LastError, "Mirroring stopped");
    EXPECT_FALSE(functionLog().join('\n').contains(modWebServer::commandToken()));
}

// A token sent in the method field, whole, as a parameter, in another case or with more around
// it, is hidden in the refusal's log line as everywhere else.
TEST_F(GetContentTest, ATokenInTheMethodIsNotLogged) {
    const QString token = modWebServer::commandToken();
    const QString methods[] = {token, "token=" + token, token.toUpper(), "?lca&token=" + token,
                               "x" + token + "y"};
    for (const QString& method : methods) {
        clock.sleep(60000);  // each refusal logged
        EXPECT_TRUE(getContent("", local, {method, "localhost", "?lca"})
                        .startsWith("HTTP/1.1 405 Method Not Allowed\r\n"));
    }
    const QStringList refusals = functionLog().filter(" refused: sent by ");
    EXPECT_EQ(refusals.size(), int(std::size(methods))) << functionLog().join('\n').toStdString();
    for (const QString& line : refusals)
        for (qsizetype at = 0; at + modWebServer::kMinTokenPiece <= token.size(); ++at)
            EXPECT_FALSE(
                line.contains(token.mid(at, modWebServer::kMinTokenPiece), Qt::CaseInsensitive))
                << line.toStdString();
    EXPECT_TRUE(refusals.contains("WEB (127.0.0.1): ?lca refused: sent by token=***, not GET"))
        << refusals.join('\n').toStdString();
}

// A command the browser says another site's page sent (its fetch metadata, its Origin) is
// refused with 403 even with the right token, and runs nothing; the page's own links, an address
// typed in and a client that says nothing (curl) run it.
TEST_F(GetContentTest, CommandsFromAnotherSitesPageAreForbidden) {
    g::LastError = "Mirroring stopped";
    const QString command = withToken("?switch");
    const struct {
        std::optional<QString> fetchSite;
        std::optional<QString> origin;
        bool runs;
    } cases[] = {
        {"cross-site", std::nullopt, false},
        {"same-site", std::nullopt, false},
        {std::nullopt, "http://evil.example", false},
        {std::nullopt, "null", false},
        {"same-origin", "http://localhost:8080", false},
        {"same-origin", std::nullopt, true},
        {"none", std::nullopt, true},
        {std::nullopt, std::nullopt, true},
        {std::nullopt, "http://localhost:50999", true},
    };
    for (const auto& c : cases) {
        engine.calls.clear();
        const QByteArray answer =
            getContent(command, local, {"GET", "localhost:50999", command, c.fetchSite, c.origin});
        const std::string shown =
            c.fetchSite.value_or("-").toStdString() + " " + c.origin.value_or("-").toStdString();
        EXPECT_EQ(engine.calls.count("primary_switch_log"), c.runs ? 1 : 0) << shown;
        if (c.runs) {
            EXPECT_TRUE(isPageReply(answer, command)) << shown;
        } else {
            EXPECT_TRUE(answer.startsWith("HTTP/1.1 403 Forbidden\r\n")) << shown;
        }
    }
    EXPECT_EQ(
        functionLog().filter(" refused: "),
        QStringList{"WEB (127.0.0.1): ?switch&token=*** refused: sent by another site's page"});
}

// A request whose Host, Sec-Fetch-Site or Origin lines say two different things (a line added
// after the browser's own) is refused, whichever comes first; the same value twice, in any
// letter case, says one thing.
TEST_F(GetContentTest, CommandsWhoseSecurityLinesDisagreeAreForbidden) {
    const QString command = withToken("?switch");
    const QByteArray host = "Host: localhost:50999\r\n";
    const struct {
        QByteArray lines;
        bool runs;
        const char* why;
    } cases[] = {
        {host + "Sec-Fetch-Site: same-origin\r\nSec-Fetch-Site: cross-site\r\n", false,
         "its Sec-Fetch-Site lines disagree"},
        {host + "Sec-Fetch-Site: cross-site\r\nsec-fetch-site: same-origin\r\n", false,
         "its Sec-Fetch-Site lines disagree"},
        {host + "Sec-Fetch-Site: none\r\nSec-Fetch-Site: same-origin\r\n", false,
         "its Sec-Fetch-Site lines disagree"},
        {host + "Origin: http://localhost:50999\r\nOrigin: http://evil.example\r\n", false,
         "its Origin lines disagree"},
        {host + "Host: evil.example\r\n", false, "its Host lines disagree"},
        {"Host: evil.example\r\n" + host, false, "its Host lines disagree"},
        {host + "Host: evil.example\r\nSec-Fetch-Site: same-origin\r\nSec-Fetch-Site: none\r\n",
         false, "its Host, Sec-Fetch-Site lines disagree"},
        {host + "Sec-Fetch-Site: same-origin\r\nSec-Fetch-Site: Same-Origin\r\n", true, ""},
        {host + host + "Origin: http://localhost:50999\r\nOrigin: http://localhost:50999\r\n", true,
         ""},
    };
    for (const auto& c : cases) {
        engine.calls.clear();
        clock.sleep(60000);  // each refusal logged
        const modWebServer::RequestFacts request = modWebServer::requestFacts(
            "GET /" + command.toLatin1() + " HTTP/1.1\r\n" + c.lines + "\r\n");
        const std::string shown = c.lines.toStdString();
        EXPECT_EQ(modWebServer::startsJob(command, local, request), c.runs) << shown;
        const QByteArray answer = getContent(command, local, request);
        EXPECT_EQ(engine.calls.count("primary_switch_log"), c.runs ? 1 : 0) << shown;
        if (c.runs) {
            EXPECT_TRUE(isPageReply(answer, command)) << shown;
            continue;
        }
        EXPECT_TRUE(answer.startsWith("HTTP/1.1 403 Forbidden\r\n")) << shown;
        EXPECT_TRUE(
            functionLog().contains(QString("WEB (127.0.0.1): ?switch&token=*** refused: ") + c.why))
            << shown;
    }
}

// A request waits for a running job exactly when its command would run: by GET, from an address
// with the right to commands, sent by no other site's page, with the token; and clearing the last
// error, which starts no job, never waits. Every other request is refused at once.
TEST_F(GetContentTest, OnlyACommandThatRunsStartsAJob) {
    const QString token = modWebServer::commandToken();
    QString wrong = token;
    wrong[0] = wrong[0] == QChar('0') ? QChar('1') : QChar('0');
    const QHostAddress addresses[] = {local, QHostAddress("10.0.0.1"), stranger};
    const QString tokens[] = {"", "&token=" + wrong, "&token=" + token};
    const std::optional<QString> sites[] = {std::nullopt, "cross-site", "same-origin", "none"};
    for (const char* command : {"?lca", "?recover", "?clear_err"}) {
        for (const char* method : {"GET", "POST"}) {
            for (const QHostAddress& client : addresses) {
                for (const QString& tail : tokens) {
                    for (const std::optional<QString>& site : sites) {
                        const QString path = command + tail;
                        const modWebServer::RequestFacts request{method, "localhost:50999", path,
                                                                 site};
                        const bool runs = QLatin1String(method) == QLatin1String("GET") &&
                                          client != stranger && tail == tokens[2] &&
                                          site != sites[1];
                        const std::string shown = std::string(command) + " " + method + " " +
                                                  client.toString().toStdString() + " " +
                                                  tail.left(10).toStdString() + " " +
                                                  site.value_or("-").toStdString();
                        EXPECT_EQ(modWebServer::startsJob(path, client, request),
                                  runs && QLatin1String(command) != QLatin1String("?clear_err"))
                            << shown;
                        engine.calls.clear();
                        g::LastError = "Mirroring stopped";
                        const QByteArray answer = getContent(path, client, request);
                        EXPECT_EQ(answer.startsWith("HTTP/1.1 200 OK\r\n"), runs) << shown;
                        const bool ran =
                            !engine
                                 .callsWithout({"CheckSpace(PRIMARY)", "CheckSpace(MIRROR)",
                                                "CheckTableSpace"})
                                 .isEmpty() ||
                            g::LastError.isEmpty();
                        EXPECT_EQ(ran, runs) << shown;
                    }
                }
            }
        }
    }
}

// The page as a request that may not run commands gets it: no token anywhere, the command links
// without their address, the note saying why; a request that may gets links and the
// acknowledgement that carry the token.
TEST_F(GetContentTest, OnlyThePageForThisHostsNameCarriesTheToken) {
    g::LastError = "Mirroring stopped";
    const QString token = modWebServer::commandToken();
    const QByteArray own = reply("", local);
    EXPECT_TRUE(own.contains(("<a href=?lca&amp;token=" + token + " ").toUtf8()))
        << own.toStdString();
    EXPECT_TRUE(own.contains(("'?clear_err&token=" + token + "'").toUtf8()));
    for (const auto& [from, host] : {std::pair{local, QString("evil.example:50999")},
                                     std::pair{stranger, QString("10.0.0.2:50999")}}) {
        const QByteArray page = getContent("", from, get(host));
        EXPECT_TRUE(isPageReply(page, ""));
        EXPECT_FALSE(page.contains(token.toUtf8())) << host.toStdString();
        EXPECT_FALSE(page.contains("<script")) << host.toStdString();
        EXPECT_TRUE(page.contains("<a aria-disabled=true data-href=?lca ")) << host.toStdString();
    }
    EXPECT_TRUE(getContent("", local, get("evil.example:50999"))
                    .contains("<p class=note id=commands_note>Unavailable on this page: it was "
                              "not opened by this host&#39;s address (10.0.0.2) or name.</p>"));
}

// The installed pages as a host that may not run commands gets them: the last message in the
// warning area, no question it could not answer, no working command link; this host still gets
// the question.
TEST_F(GetContentTest, PageForAHostThatMayNotRunCommandsShowsTheMessage) {
    g::LastError = "Mirroring stopped cause ORA-01157";
    for (const char* role : {"MIRROR", "PRIMARY"}) {
        SCOPED_TRACE(role);
        mainState().lbl_ROLE.setCaption(role);
        const QByteArray page = reply("", stranger);
        EXPECT_TRUE(isPageReply(page, ""));
        EXPECT_TRUE(
            page.contains("<div class=warn id=last_error>Last error: Mirroring stopped "
                          "cause ORA-01157<br>It can be acknowledged only from this "
                          "host (10.0.0.2) and its partner (10.0.0.1).</div>"))
            << page.toStdString();
        EXPECT_FALSE(page.contains("<script"));
        EXPECT_FALSE(page.contains("href=?clear_err"));
        for (const char* command : {"?lca", "?pla", "?switch", "?ro", "?clear_bin"})
            EXPECT_FALSE(page.contains(QByteArray(" href=") + command)) << command;
        for (const char* placeholder : {"*last_error*", "*commands_note*", "*command_link*"})
            EXPECT_FALSE(page.contains(placeholder)) << placeholder;

        const QByteArray own = reply("", local);
        EXPECT_TRUE(own.contains("result = confirm('Mirroring stopped cause ORA-01157');"));
        EXPECT_TRUE(own.contains("<div class=warn id=last_error></div>"));
    }
    mainState().lbl_ROLE.setCaption("MIRROR");
    const QByteArray mirror = reply("", stranger);
    EXPECT_TRUE(
        mirror.contains("<p class=note id=commands_note>Unavailable from 192.0.2.7: "
                        "commands are accepted only from this host (10.0.0.2) and its "
                        "partner (10.0.0.1).</p>"));
    EXPECT_TRUE(mirror.contains("<a aria-disabled=true data-href=?lca "));
    const QByteArray own = reply("", local);
    EXPECT_TRUE(own.contains("<a href=?lca&amp;token="));
    EXPECT_TRUE(own.contains("<p class=note id=commands_note></p>"));
}

TEST_F(GetContentTest, RootAndRefreshGiveThePage) {
    for (const char* path : {"", "/", "?refresh"})
        EXPECT_TRUE(isPageReply(reply(path, stranger), path)) << path;
    EXPECT_TRUE(
        engine.callsWithout({"CheckSpace(PRIMARY)", "CheckSpace(MIRROR)", "CheckTableSpace"})
            .isEmpty());
}

// Paths compare exactly and case-sensitively: near misses, and every other path a client may
// ask for, get 404 and run nothing.
TEST_F(GetContentTest, NearMissesAndOtherPathsAreNotFound) {
    for (const QString& path :
         {QString("?Refresh"), QString("?LCA"), QString("?lca?x"), QString("?lca "), QString("lca"),
          QString("?"), QString("?foo"), QString("?clear_err=1"), QString("//"),
          QString("index.htm"), QString("mirror.htm"), QString("robots.txt"),
          QString(".well-known/security.txt"), withToken("?LCA"), withToken("?lcax"),
          withToken("?lca?x"), withToken("lca")}) {
        const QByteArray answer = reply(path, local);
        EXPECT_TRUE(answer.startsWith("HTTP/1.1 404 Not Found\r\n")) << path.toStdString();
        EXPECT_TRUE(answer.contains("\r\nConnection: close\r\n")) << path.toStdString();
    }
    EXPECT_TRUE(engine.calls.isEmpty()) << engine.calls.join(",").toStdString();
}

// The acknowledgement logs what it clears, also when there is nothing to clear.
TEST_F(GetContentTest, ClearErrLogsAndEmptiesTheLastMessage) {
    g::LastError = "Mirroring stopped cause ORA-01157";
    const QByteArray answer = reply(withToken("?clear_err"), QHostAddress("10.0.0.1"));
    EXPECT_TRUE(isPageReply(answer, withToken("?clear_err")));
    // Cleared before the page is built: the page asks for no acknowledgement.
    EXPECT_FALSE(answer.contains("confirm(")) << answer.toStdString();
    EXPECT_TRUE(g::LastError.isEmpty());
    reply(withToken("?clear_err"), local);
    const QStringList log = functionLog();
    EXPECT_EQ(log.count("ClearLastError:Mirroring stopped cause ORA-01157"), 1);
    EXPECT_EQ(log.count("ClearLastError:"), 1);
}

// The pictures of the web folder, matched without regard to case; nothing outside the folder,
// no folder, no empty or oversized file.
TEST_F(GetContentTest, PicturesComeOnlyFromTheWebFolder) {
    const QByteArray green("\xff\xd8\xff\0green\r\n\r\nend", 16);
    const QString web = webFolder();
    writeFile(web + "/b_green.jpg", green);
    writeFile(web + "/anim.gif", "GIF89a");
    writeFile(web + "/favicon.ico", "ico");
    writeFile(web + "/empty.jpg", "");
    writeFile(web + "/big.jpg", QByteArray(modWebServer::kMaxPictureBytes + 1, 'x'));
    QDir().mkpath(web + "/dir.jpg");
    QDir().mkpath(web + "/icons");
    writeFile(web + "/icons/Star.GIF", "star");
    writeFile(folder.path() + "/secret.jpg", "secret");
    ASSERT_TRUE(QFile::link(folder.path() + "/secret.jpg", web + "/link.jpg"));
    ASSERT_TRUE(QFile::link(folder.path(), web + "/up"));
    ASSERT_TRUE(QFile::link("b_green.jpg", web + "/alias.jpg"));

    const QByteArray failed("[Interner Fehler]");
    const struct {
        QString path;
        QByteArray body;
    } cases[] = {
        {"b_green.jpg", green},      {"B_GREEN.JPG", green},
        {"B_Green.jpg", green},      {"/b_green.jpg", green},
        {"alias.jpg", green},        {"anim.gif", "GIF89a"},
        {"favicon.ico", "ico"},      {"icons/star.gif", "star"},
        {"ICONS/STAR.GIF", "star"},  {"b_green.jpg?v=1", failed},
        {"missing.jpg", failed},     {"empty.jpg", failed},
        {"big.jpg", failed},         {"dir.jpg", failed},
        {"../secret.jpg", failed},   {"icons/../../secret.jpg", failed},
        {"..%2Fsecret.jpg", failed}, {"..\\secret.jpg", failed},
        {"./b_green.jpg", failed},   {folder.path() + "/secret.jpg", failed},
        {"link.jpg", failed},        {"up/secret.jpg", failed},
        {"UP/SECRET.JPG", failed},   {QString("b_green.jpg") + QChar(0), failed},
    };
    for (const auto& c : cases) {
        // A minute apart: each kind of failure is written once a minute.
        clock.sleep(60000);
        const qsizetype errorsBefore = errorLog().size();
        EXPECT_EQ(reply(c.path, stranger), modWebServer::getHTTPHeader(c.path) + c.body)
            << c.path.toStdString();
        if (c.body == failed) {
            EXPECT_GT(errorLog().size(), errorsBefore) << c.path.toStdString();
        }
    }
    EXPECT_TRUE(errorLog().last().contains(" - modWebServer.getContent() -  - 53:"))
        << errorLog().last().toStdString();
}

}  // namespace
