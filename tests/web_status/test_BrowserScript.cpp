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
