// The table of the HTTP status interface: page, pictures, operator commands and who may run them.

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
        const QByteArray reply = getContent(c.path, local);
        ASSERT_FALSE(engine.calls.isEmpty()) << c.path;
        EXPECT_EQ(engine.calls.first(), c.call) << c.path;
        EXPECT_EQ(engine.calls.count(c.call), 1) << c.path;
        engine.calls.clear();
        EXPECT_TRUE(isPageReply(reply, c.path)) << c.path;
    }
}

// Commands come from this host and its partner, however the socket writes the address.
TEST_F(GetContentTest, CommandsAreTakenFromThisHostAndItsPartner) {
    for (const char* from :
         {"127.0.0.1", "::1", "::ffff:127.0.0.1", "10.0.0.2", "10.0.0.1", "::ffff:10.0.0.1"}) {
        engine.calls.clear();
        getContent("?switch", QHostAddress(from));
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
            EXPECT_EQ(getContent(c.path, QHostAddress(from)), modWebServer::forbiddenReply())
                << c.path << " from " << from;
        EXPECT_EQ(getContent("?clear_err", QHostAddress(from)), modWebServer::forbiddenReply());
        EXPECT_TRUE(
            engine.callsWithout({"CheckSpace(PRIMARY)", "CheckSpace(MIRROR)", "CheckTableSpace"})
                .isEmpty())
            << engine.calls.join(",").toStdString();
        EXPECT_EQ(g::LastError, "Mirroring stopped");
        EXPECT_TRUE(isPageReply(getContent("?refresh", QHostAddress(from)), "?refresh"));
        EXPECT_EQ(getContent("b_green.jpg", QHostAddress(from)),
                  modWebServer::getHTTPHeader("b_green.jpg") + "green");
    }
    // One refusal line per host in the minute: the host's many refused commands add no more.
    const QStringList refusals = functionLog().filter(" refused: commands only from this host");
    EXPECT_EQ(refusals.filter("WEB (192.0.2.7): ").size(), 1) << refusals.join('\n').toStdString();
    EXPECT_EQ(refusals.size(), 4) << refusals.join('\n').toStdString();
}

// A command that a page of another site made the operator's browser send is refused, even from
// this host, and runs nothing; the page and pictures are still served to such requests. The
// refusals are logged once a minute.
TEST_F(GetContentTest, CommandsFromAnotherSitesPageAreForbidden) {
    g::LastError = "Mirroring stopped";
    for (const QHostAddress& from : {local, QHostAddress("10.0.0.1")}) {
        for (const CommandCase& c : kCommands)
            EXPECT_EQ(getContent(c.path, from, true), modWebServer::forbiddenReply()) << c.path;
        EXPECT_EQ(getContent("?clear_err", from, true), modWebServer::forbiddenReply());
        EXPECT_TRUE(isPageReply(getContent("", from, true), ""));
    }
    EXPECT_TRUE(
        engine.callsWithout({"CheckSpace(PRIMARY)", "CheckSpace(MIRROR)", "CheckTableSpace"})
            .isEmpty())
        << engine.calls.join(",").toStdString();
    EXPECT_EQ(g::LastError, "Mirroring stopped");
    EXPECT_EQ(functionLog().filter("refused: sent from another site's page"),
              QStringList{"WEB (127.0.0.1): ?lca refused: sent from another site's page"});

    clock.sleep(60000);
    EXPECT_TRUE(isPageReply(getContent("?clear_err", local), "?clear_err"));
    EXPECT_TRUE(
        functionLog().contains(QString::fromUtf8("… 19 more in the last minute, the last: ") +
                               "WEB (10.0.0.1): ?clear_err refused: sent from another site's page"))
        << functionLog().join('\n').toStdString();
    EXPECT_EQ(g::LastError, "");
}

// The installed pages as a host that may not run commands gets them: the last message in the
// warning area, no question it could not answer, no working command link; this host still gets
// the question.
TEST_F(GetContentTest, PageForAHostThatMayNotRunCommandsShowsTheMessage) {
    g::LastError = "Mirroring stopped cause ORA-01157";
    for (const char* role : {"MIRROR", "PRIMARY"}) {
        SCOPED_TRACE(role);
        mainState().lbl_ROLE.setCaption(role);
        const QByteArray page = getContent("", stranger);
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

        const QByteArray own = getContent("", local);
        EXPECT_TRUE(own.contains("result = confirm('Mirroring stopped cause ORA-01157');"));
        EXPECT_TRUE(own.contains("<div class=warn id=last_error></div>"));
    }
    mainState().lbl_ROLE.setCaption("MIRROR");
    const QByteArray mirror = getContent("", stranger);
    EXPECT_TRUE(
        mirror.contains("<p class=note id=commands_note>Unavailable from 192.0.2.7: "
                        "commands are accepted only from this host (10.0.0.2) and its "
                        "partner (10.0.0.1).</p>"));
    EXPECT_TRUE(mirror.contains("<a aria-disabled=true data-href=?lca "));
    const QByteArray own = getContent("", local);
    EXPECT_TRUE(own.contains("<a href=?lca "));
    EXPECT_TRUE(own.contains("<p class=note id=commands_note></p>"));
}

TEST_F(GetContentTest, RootAndRefreshGiveThePage) {
    for (const char* path : {"", "/", "?refresh"})
        EXPECT_TRUE(isPageReply(getContent(path, stranger), path)) << path;
    EXPECT_TRUE(
        engine.callsWithout({"CheckSpace(PRIMARY)", "CheckSpace(MIRROR)", "CheckTableSpace"})
            .isEmpty());
}

// Paths compare exactly and case-sensitively: near misses get nothing and run nothing.
TEST_F(GetContentTest, NearMissesGetTheEmptyReply) {
    for (const char* path : {"?Refresh", "?LCA", "?lca?x", "?lca ", "lca", "?", "?foo",
                             "?clear_err=1", "//", "index.htm", "mirror.htm"})
        EXPECT_TRUE(getContent(path, local).isEmpty()) << path;
    EXPECT_TRUE(engine.calls.isEmpty()) << engine.calls.join(",").toStdString();
}

// The acknowledgement logs what it clears, also when there is nothing to clear.
TEST_F(GetContentTest, ClearErrLogsAndEmptiesTheLastMessage) {
    g::LastError = "Mirroring stopped cause ORA-01157";
    const QByteArray reply = getContent("?clear_err", QHostAddress("10.0.0.1"));
    EXPECT_TRUE(isPageReply(reply, "?clear_err"));
    // Cleared before the page is built: the page asks for no acknowledgement.
    EXPECT_FALSE(reply.contains("confirm(")) << reply.toStdString();
    EXPECT_TRUE(g::LastError.isEmpty());
    getContent("?clear_err", local);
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
        const qsizetype errorsBefore = errorLog().size();
        EXPECT_EQ(getContent(c.path, stranger), modWebServer::getHTTPHeader(c.path) + c.body)
            << c.path.toStdString();
        if (c.body == failed) {
            EXPECT_GT(errorLog().size(), errorsBefore) << c.path.toStdString();
        }
    }
    EXPECT_TRUE(errorLog().last().contains(" - modWebServer.getContent() -  - 53:"))
        << errorLog().last().toStdString();
}

}  // namespace
