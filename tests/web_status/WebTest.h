#pragma once

#include <QDir>
#include <QFile>
#include <QHostAddress>

#include "shared_state/frm_MAIN_State.h"
#include "tests/controller/ControllerTest.h"
#include "web_status/HttpHeader.h"
#include "web_status/getContent.h"
#include "web_status/makeContent.h"

// The main window's handlers with a recording engine, as the web requests reach them: this
// host is 10.0.0.2, its partner 10.0.0.1; everyone else is a stranger.
class WebTest : public ControllerTest {
  protected:
    WebTest() {
        g::Config.LOCAL_IP = "10.0.0.2";
        g::Config.REMOTE_IP = "10.0.0.1";
        g::Config.ROLE = "MIRROR";
        mainState().lbl_ROLE.setCaption("MIRROR");
        QDir().mkpath(webFolder());
    }

    QString webFolder() const { return folder.path() + "/web"; }
    void writeFile(const QString& path, const QByteArray& bytes) const {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
        file.write(bytes);
    }

    // Whether a reply is the header of `path` followed by this host's status page (the page's
    // figures, such as the free disk space, may change from one build to the next).
    static ::testing::AssertionResult isPageReply(const QByteArray& reply, const QString& path) {
        const QByteArray header = modWebServer::getHTTPHeader(path);
        const QByteArray body = reply.mid(header.size());
        if (reply.startsWith(header) && body.contains("<html") && body.contains("</html>"))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "not the page for " << path.toStdString() << ": "
                                             << reply.left(300).toStdString();
    }

    // A GET whose Host line names this host (or `host`), as a browser sends it.
    static modWebServer::RequestFacts get(const QString& host = QStringLiteral("localhost:50999")) {
        return {QStringLiteral("GET"), host};
    }
    // A command path as the page's links write it, with this start's token.
    static QString withToken(const QString& command) {
        return command + "&token=" + modWebServer::commandToken();
    }
    // The reply to a GET of `path` from `client` that names this host.
    static QByteArray reply(const QString& path, const QHostAddress& client) {
        return modWebServer::getContent(path, client, get());
    }

    const QHostAddress stranger{QStringLiteral("192.0.2.7")};
    const QHostAddress local{QStringLiteral("127.0.0.1")};
};
