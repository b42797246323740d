#include <gtest/gtest.h>

#include <QLocale>
#include <QTimeZone>

#include "tests/support/FakeClock.h"
#include "web_status/HttpHeader.h"

namespace {

using modWebServer::getGTMDateTime;
using modWebServer::getHTTPHeader;

QDateTime at(int year, int month, int day, int hour, int minute, int second, int offsetHours) {
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second),
                     QTimeZone(offsetHours * 3600));
}

// The HTTP date of a moment: converted to GMT, two-digit day, fixed English names.
TEST(HttpDate, IsTheMomentInGmtWhateverItsZoneAndTheLocale) {
    const struct {
        QDateTime moment;
        const char* text;
    } cases[] = {
        {at(2026, 12, 14, 11, 43, 2, 0), "Mon, 14 Dec 2026 11:43:02 GMT"},
        {at(2026, 3, 5, 14, 5, 9, 0), "Thu, 05 Mar 2026 14:05:09 GMT"},
        {at(2026, 3, 1, 0, 0, 0, 0), "Sun, 01 Mar 2026 00:00:00 GMT"},
        {at(2026, 7, 1, 2, 0, 0, 2), "Wed, 01 Jul 2026 00:00:00 GMT"},
        {at(2027, 1, 1, 0, 30, 0, 1), "Thu, 31 Dec 2026 23:30:00 GMT"},
        {at(2026, 6, 6, 18, 0, 0, -5), "Sat, 06 Jun 2026 23:00:00 GMT"},
    };
    const QLocale before;
    for (const QLocale& locale : {QLocale(QLocale::C), QLocale(QLocale::German, QLocale::Germany),
                                  QLocale(QLocale::Arabic, QLocale::Egypt)}) {
        QLocale::setDefault(locale);
        for (const auto& c : cases)
            EXPECT_EQ(getGTMDateTime(c.moment).toStdString(), c.text)
                << locale.name().toStdString();
    }
    QLocale::setDefault(before);
}

TEST(HttpHeader, HasTheSevenLinesAndNoLength) {
    FakeClock clock;
    clock.set(at(2026, 12, 14, 11, 43, 2, 0));
    EXPECT_EQ(getHTTPHeader("b_red.jpg"),
              "HTTP/1.1 200 OK\r\n"
              "Date: Mon, 14 Dec 2026 11:43:02 GMT\r\n"
              "Server: Duplanexis/2.0\r\n"
              "Connection: close\r\n"
              "Content-Type: image/jpeg\r\n"
              "Last-Modified: Mon, 14 Dec 2026 11:43:02 GMT\r\n"
              "\r\n");
}

// The type follows the path's last four characters, upper-cased.
TEST(HttpHeader, ContentTypeFollowsThePathsEnding) {
    FakeClock clock;
    const struct {
        const char* path;
        const char* type;
    } cases[] = {
        {"b_red.jpg", "image/jpeg"},
        {"B_RED.JPG", "image/jpeg"},
        {"photo.jpeg", "image/jpeg"},
        {"anim.gif", "image/gif"},
        {"ANIM.Gif", "image/gif"},
        {"favicon.ico", "image/x-icon"},
        {"FAVICON.ICO", "image/x-icon"},
        {"favicon.ico?v=2", "text/html"},
        {"", "text/html"},
        {"?lca", "text/html"},
        {"b_red.jpg?v=1", "text/html"},
        {"/", "text/html"},
    };
    for (const auto& c : cases) {
        const QByteArray header = getHTTPHeader(c.path);
        EXPECT_TRUE(header.contains(QByteArray("\r\nContent-Type: ") + c.type + "\r\n"))
            << c.path << ": " << header.toStdString();
    }
}

// Every answer other than 200 is a closed HTML answer with its status.
TEST(HttpHeader, OtherAnswersAreClosedHtmlAnswers) {
    FakeClock clock;
    const struct {
        QByteArray reply;
        const char* status;
    } cases[] = {
        {modWebServer::forbiddenReply(), "403 Forbidden"},
        {modWebServer::notFoundReply(), "404 Not Found"},
        {modWebServer::methodNotAllowedReply("GET"), "405 Method Not Allowed"},
        {modWebServer::serviceUnavailableReply("busy"), "503 Service Unavailable"},
    };
    for (const auto& c : cases) {
        const QByteArray& reply = c.reply;
        EXPECT_TRUE(reply.startsWith(QByteArray("HTTP/1.1 ") + c.status + "\r\n"))
            << reply.toStdString();
        const qsizetype end = reply.indexOf("\r\n\r\n");
        ASSERT_GT(end, 0);
        const QByteArray header = reply.left(end);
        EXPECT_TRUE(header.contains("\r\nConnection: close")) << c.status;
        EXPECT_TRUE(header.contains("\r\nContent-Type: text/html")) << c.status;
        EXPECT_TRUE(reply.mid(end + 4).contains(c.status)) << c.status;
    }
}

}  // namespace
