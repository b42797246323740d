#include <QHostAddress>
#include <QTemporaryDir>

#include "tests/web_status/Browser.h"
#include "tests/web_status/PageTest.h"

// The acknowledgement script of a page run by a real browser: the message arrives intact in the
// question, whatever quotes, line ends or markup it holds, and declining it raises no error.
// The browser's question is answered by a stand-in that records the message and declines.
TEST_F(PageTest, AcknowledgementScriptRunsInABrowser) {
    writeTemplate("primary.htm",
                  "<html><head><script>window.confirm = function (text) { window.asked = text; "
                  "return false; };</script></head><body><p id=asked></p></body></html>");
    const QString message =
        "Mirroring stopped cause ORA-01157: it's \"file 5\"\r\n</script><b>x "
        "& \\ \xe2\x80\xa8 done";
    g::LastError = message;
    QString text = page("PRIMARY");
    text += "<script>document.getElementById('asked').textContent = window.asked;</script>";

    QTemporaryDir dir;
    QFile file(dir.filePath("page.html"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text.toUtf8());
    file.close();
    const BrowserRun run = runBrowser({"--dump-dom", "file://" + file.fileName()});
    ASSERT_TRUE(run.finished) << run.err.toStdString();
    EXPECT_TRUE(run.consoleMessages().isEmpty()) << run.consoleMessages().join("\n").toStdString();
    QString shown = message;
    shown.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;");
    EXPECT_EQ(elementText(run.out, "asked"), shown) << run.out.toStdString();
}

// The installed mirror page in a browser, as a host that may not run commands gets it and as
// this host gets it: the former shows the message and asks nothing, its command links lead
// nowhere and say why; the latter asks for the acknowledgement, and each of its command links
// leads to its command with this start's token.
TEST_F(PageTest, PageForAHostThatMayNotRunCommandsAsksNothingInABrowser) {
    g::LastError = "Mirroring stopped cause ORA-01157: it's <b>\"file 5\"</b>";
    const struct {
        const char* from;
        bool asked;
    } cases[] = {{"192.0.2.7", false}, {"127.0.0.1", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.from);
        QString text = page("MIRROR", QHostAddress(c.from));
        // The browser's question is answered by a stand-in that records it and declines;
        // what the page then holds is written into elements of its own.
        text.prepend(
            "<script>window.confirm = function (text) { window.question = text; "
            "return false; };</script>");
        text +=
            "<p id=asked></p><p id=links></p><p id=targets></p><script>"
            "document.getElementById('asked').textContent = String(window.question);"
            "document.getElementById('links').textContent = Array.from("
            "document.querySelectorAll('.cmds a[href]')).map(a => a.textContent).join('|');"
            "document.getElementById('targets').textContent = Array.from("
            "document.querySelectorAll('.cmds a[href]')).map(a => a.search).join('|');"
            "</script>";
        // Beside the pictures it names, so every load succeeds.
        QFile file(folder.path() + "/web/page.html");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text.toUtf8());
        file.close();

        const BrowserRun run = runBrowser({"--dump-dom", "file://" + file.fileName()});
        ASSERT_TRUE(run.finished) << run.err.toStdString();
        EXPECT_TRUE(run.consoleMessages().isEmpty())
            << run.consoleMessages().join("\n").toStdString();
        const QString shown =
            "Mirroring stopped cause ORA-01157: it's &lt;b&gt;\"file 5\"&lt;/b&gt;";
        if (c.asked) {
            EXPECT_EQ(elementText(run.out, "asked"), shown);
            EXPECT_EQ(elementText(run.out, "last_error"), "");
            EXPECT_EQ(elementText(run.out, "commands_note"), "");
            EXPECT_EQ(elementText(run.out, "links").count('|'), 9) << run.out.toStdString();
            const QString token = "&amp;token=" + modWebServer::commandToken();
            EXPECT_EQ(elementText(run.out, "targets"),
                      "?refresh|?pla" + token + "|?mla" + token + "|?lca" + token + "|?copy_arc" +
                          token + "|?recover" + token + "|?switch" + token + "|?ro" + token +
                          "|?filesync" + token + "|?clear_bin" + token);
        } else {
            EXPECT_EQ(elementText(run.out, "asked"), "undefined");
            EXPECT_EQ(elementText(run.out, "last_error"),
                      "Last error: " + shown +
                          "<br>It can be acknowledged only from this host (10.0.0.2) and its "
                          "partner (10.0.0.1).");
            EXPECT_EQ(elementText(run.out, "commands_note"),
                      "Unavailable from 192.0.2.7: commands are accepted only from this host "
                      "(10.0.0.2) and its partner (10.0.0.1).");
            EXPECT_EQ(elementText(run.out, "links"), "Refresh");
            EXPECT_TRUE(run.out.contains("aria-disabled=\"true\" data-href=\"?lca\""))
                << run.out.toStdString();
        }
    }
}
