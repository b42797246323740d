#include <QElapsedTimer>
#include <QImage>
#include <QTcpSocket>

#include "tests/e2e/TwoHosts.h"
#include "tests/web_status/Browser.h"

// Both role pages from two running Duplanexis programs, loaded by headless Chromium as an
// operator's browser loads them: the live values in the page, no script error, no failed load,
// the bar pictures drawn. Each program starts with a message for the operator; its page asks
// for the acknowledgement, which a headless browser cannot give, so the browser loads the
// address the page's acknowledgement leads to ("?clear_err" with the page's token), as after the
// operator's confirmation; once nothing is left to acknowledge, the page itself.

namespace {

class BrowserPages : public TwoHosts {
  protected:
    QString address(Host host) const {
        static const QRegularExpression acknowledgement("'(\\?clear_err&token=[0-9a-f]+)'");
        const QString page = QString::fromUtf8(httpGet(host, "/"));
        return "http://" + pair->address(host) + ":" + pair->webPort(host) + "/" +
               acknowledgement.match(page).captured(1);
    }

    // A plain GET of `path`: the whole reply, read until the program closes the connection.
    QByteArray httpGet(Host host, const QByteArray& path) const {
        QTcpSocket socket;
        socket.connectToHost(pair->address(host), pair->webPort(host).toUShort());
        if (!socket.waitForConnected(10000)) return {};
        socket.write("GET " + path + " HTTP/1.1\r\nHost: " + pair->address(host).toUtf8() +
                     "\r\n\r\n");
        QByteArray reply;
        QElapsedTimer clock;
        clock.start();
        while (socket.state() == QAbstractSocket::ConnectedState && clock.elapsed() < 60000) {
            socket.waitForReadyRead(1000);
            reply += socket.readAll();
        }
        return reply + socket.readAll();
    }

    // The page's DOM once `ready` holds for it; polled until the deadline.
    template <class Ready>
    QString pageWhen(Host host, Ready ready, const char* what) {
        QString dom;
        const bool reached = waitFor(
            [&] {
                const BrowserRun run = runBrowser({"--dump-dom", address(host)});
                dom = run.out;
                if (!run.finished) return false;
                EXPECT_TRUE(run.consoleMessages().isEmpty())
                    << run.consoleMessages().join("\n").toStdString();
                return ready(dom);
            },
            what);
        EXPECT_TRUE(reached) << dom.toStdString();
        return dom;
    }

    // A sequence as the page shows it ("1,234"); -1 for anything else.
    static int sequence(const QString& dom, const char* id) {
        static const QRegularExpression grouped("^[0-9]{1,3}(,[0-9]{3})*$");
        const QString text = elementText(dom, id).trimmed();
        if (!grouped.match(text).hasMatch()) return -1;
        return QString(text).remove(',').toInt();
    }

    // Pixels of the picture close to `colour`: the bars are the only things drawn in their
    // colours, so a bar that loaded shows as a block of them.
    static int pixelsNear(const QImage& image, QColor colour) {
        int count = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor pixel = image.pixelColor(x, y);
                if (std::abs(pixel.red() - colour.red()) < 30 &&
                    std::abs(pixel.green() - colour.green()) < 30 &&
                    std::abs(pixel.blue() - colour.blue()) < 30)
                    ++count;
            }
        return count;
    }

    void expectBarsDrawn(Host host) {
        const QString png = pair->runFolder() + "/" + pair->address(host) + ".png";
        const BrowserRun run =
            runBrowser({"--window-size=1280,2400", "--screenshot=" + png, address(host)});
        ASSERT_TRUE(run.finished) << run.err.toStdString();
        EXPECT_TRUE(run.consoleMessages().isEmpty())
            << run.consoleMessages().join("\n").toStdString();
        const QImage image(png);
        ASSERT_FALSE(image.isNull());
        const int bars = pixelsNear(image, QColor(0x2E, 0xA0, 0x43)) +
                         pixelsNear(image, QColor(0xD7, 0x3A, 0x3A)) +
                         pixelsNear(image, QColor(0xE8, 0xB4, 0x1C));
        EXPECT_GE(bars, 200) << pair->address(host).toStdString();
    }
};

}  // namespace

TEST_F(BrowserPages, BothRolePagesShowTheirLiveValues) {
    const int firstApplied = applied();
    startBoth();

    // The start's message waits for the operator: the page carries the question.
    ASSERT_TRUE(waitFor([&] { return !httpGet(Mirror, "/").isEmpty(); }, "the mirror's page"));
    EXPECT_TRUE(httpGet(Mirror, "/").contains("result = confirm('Duplanexis started at "));

    // The mirror's page once it shows a sequence applied after the start and the standby's
    // open mode read back (the label is refreshed while the cycle runs).
    const QString mirrorDom = pageWhen(
        Mirror,
        [&](const QString& dom) {
            return sequence(dom, "mla") > firstApplied &&
                   elementText(dom, "mom").contains("MOUNTED");
        },
        "the mirror's page with a newly applied sequence");
    EXPECT_TRUE(mirrorDom.contains("<title>Mirror ORCL - Duplanexis</title>"));
    EXPECT_LE(sequence(mirrorDom, "mla"), applied());
    EXPECT_GE(sequence(mirrorDom, "pla"), sequence(mirrorDom, "mla"));
    EXPECT_GE(sequence(mirrorDom, "lca"), 0);
    EXPECT_TRUE(mirrorDom.contains("mirror (127.0.0.3)"));
    EXPECT_TRUE(mirrorDom.contains("Duplanexis Build 2.0.1"));
    EXPECT_TRUE(elementText(mirrorDom, "ro").contains("open mirror readonly"))
        << elementText(mirrorDom, "ro").toStdString();
    const QString mirrorSettings = elementText(mirrorDom, "parameters");
    EXPECT_TRUE(mirrorSettings.contains("&nbsp;LOCAL_IP<")) << mirrorDom.toStdString();
    EXPECT_TRUE(mirrorSettings.contains("127.0.0.3"));
    EXPECT_FALSE(mirrorDom.contains("SYS_PASS"));
    // Neither the password nor the scrambled form the host stores it in.
    EXPECT_FALSE(mirrorDom.contains("manager"));
    EXPECT_FALSE(mirrorDom.contains(stored(Mirror, "SYSTEM_PASS")));
    EXPECT_TRUE(elementText(mirrorDom, "tablespace").contains("SYSTEM"));
    EXPECT_FALSE(elementText(mirrorDom, "log").isEmpty());
    EXPECT_FALSE(mirrorDom.contains("<script"));
    expectBarsDrawn(Mirror);

    // A command link of the page, followed as a browser follows it: the command is taken.
    static const QRegularExpression link("href=(\\?lca)&amp;(token=[0-9a-f]{32}) ");
    const QRegularExpressionMatch lca = link.match(QString::fromUtf8(httpGet(Mirror, "/")));
    ASSERT_TRUE(lca.hasMatch());
    const QByteArray followed =
        httpGet(Mirror, ("/" + lca.captured(1) + "&" + lca.captured(2)).toLatin1());
    EXPECT_TRUE(followed.startsWith("HTTP/1.1 200 OK\r\n")) << followed.toStdString();
    EXPECT_TRUE(followed.contains("</html>"));

    // The primary's page shows what the mirror last reported (0 until a report arrives).
    const QString primaryDom = pageWhen(
        Primary, [&](const QString& dom) { return sequence(dom, "mla") >= 0; },
        "the primary's page");
    EXPECT_TRUE(primaryDom.contains("<title>Primary ORCL - Duplanexis</title>"));
    EXPECT_TRUE(primaryDom.contains("primary (127.0.0.2)"));
    EXPECT_TRUE(elementText(primaryDom, "parameters").contains("127.0.0.2"));
    EXPECT_FALSE(primaryDom.contains("manager"));
    EXPECT_FALSE(primaryDom.contains(stored(Primary, "SYSTEM_PASS")));
    expectBarsDrawn(Primary);
}
