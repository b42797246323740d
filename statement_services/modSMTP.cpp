#include "statement_services/modSMTP.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

#include <QLocale>
#include <QRegularExpression>
#include <QStringList>
#include <QUrl>

#include "platform/Clock.h"
#include "shared_state/Globals.h"
#include "startup_config/ErrorLine.h"
#include "startup_config/SettingValue.h"
#include "startup_config/modLOG.h"

namespace modSMTP {
namespace {

constexpr int kDefaultSmtpPort = 25;

int connectTimeout = kConnectTimeoutMs;
int transferTimeout = kTransferTimeoutMs;

// Everything the mail is made of, set in this order from the settings and the caller.
struct MailValues {
    QString server;
    QString senderName;
    QString senderAddress;
    QString recipient;
    QString subject;
    QString body;
};

// How one transfer ended.
struct Outcome {
    bool connected = false;
    bool sent = false;
    QString reason;
};

struct CurlEasyFree {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct CurlListFree {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using CurlList = std::unique_ptr<curl_slist, CurlListFree>;

// The text handed to libcurl piece by piece while it sends the DATA part.
struct Upload {
    QByteArray data;
    qsizetype sent = 0;
};

size_t readUpload(char* buffer, size_t size, size_t count, void* userdata) {
    Upload* upload = static_cast<Upload*>(userdata);
    const qsizetype room = static_cast<qsizetype>(size * count);
    const qsizetype chunk = std::min(room, upload->data.size() - upload->sent);
    std::memcpy(buffer, upload->data.constData() + upload->sent, static_cast<size_t>(chunk));
    upload->sent += chunk;
    return static_cast<size_t>(chunk);
}

// Header texts from the settings and the caller end at the first line break they would carry:
// a line break in a header starts a header (or the body) of the sender's choosing.
QString withoutLineBreaks(QString text) {
    text.remove('\r');
    text.remove('\n');
    return text;
}

bool isAscii(const QString& text) {
    for (const QChar c : text) {
        if (c.unicode() > 126) return false;
    }
    return true;
}

// A header text as the mail carries it: plain when it is ASCII, else an RFC 2047 word.
QByteArray headerText(const QString& text) {
    if (isAscii(text)) return text.toLatin1();
    return "=?UTF-8?B?" + text.toUtf8().toBase64() + "?=";
}

// The display name of an address, quoted so that commas or brackets in it stay part of it.
QByteArray displayName(const QString& name) {
    if (!isAscii(name)) return headerText(name);
    QString quoted = name;
    quoted.replace('\\', QStringLiteral("\\\\")).replace('"', QStringLiteral("\\\""));
    return '"' + quoted.toLatin1() + '"';
}

// The recipient text may list several addresses, separated by ";" or ",".
QStringList recipientAddresses(const QString& recipient) {
    QStringList addresses;
    for (const QString& part : recipient.split(QRegularExpression(QStringLiteral("[;,]")))) {
        const QString address = part.trimmed();
        if (!address.isEmpty()) addresses << address;
    }
    return addresses;
}

// Lines of the body end in CR LF on the wire, whatever the caller used.
QByteArray wireBody(const QString& body) {
    QString text = body;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace('\r', '\n');
    return text.toUtf8().replace("\n", "\r\n");
}

QByteArray rfc5322Date(const QDateTime& moment) {
    const int offsetMinutes = moment.offsetFromUtc() / 60;
    const int magnitude = std::abs(offsetMinutes);
    const QString zone = QString::asprintf("%c%02d%02d", offsetMinutes < 0 ? '-' : '+',
                                           magnitude / 60, magnitude % 60);
    return (QLocale::c().toString(moment, QStringLiteral("ddd, dd MMM yyyy HH:mm:ss")) + " " + zone)
        .toLatin1();
}

QByteArray composeMessage(const MailValues& mail) {
    const QStringList recipients = recipientAddresses(mail.recipient);
    QByteArray message;
    message += "Date: " + rfc5322Date(platform::clock().now()) + "\r\n";
    message +=
        "From: " + displayName(mail.senderName) + " <" + mail.senderAddress.toUtf8() + ">\r\n";
    message += "To: " + recipients.join(QStringLiteral(", ")).toUtf8() + "\r\n";
    message += "Subject: " + headerText(mail.subject) + "\r\n";
    message += "MIME-Version: 1.0\r\n";
    message += "Content-Type: text/plain; charset=UTF-8\r\n";
    message += "Content-Transfer-Encoding: 8bit\r\n";
    message += "\r\n";
    message += wireBody(mail.body);
    return message;
}

// "host" or "host:port" as an smtp URL; its path is the name this host greets with.
// Empty when the server text is no host name.
QByteArray serverUrl(const QString& server) {
    QString host = server.trimmed();
    int port = kDefaultSmtpPort;
    static const QRegularExpression withPort(QStringLiteral("^([^:]+):(\\d{1,5})$"));
    const QRegularExpressionMatch match = withPort.match(host);
    if (match.hasMatch()) {
        host = match.captured(1);
        port = match.captured(2).toInt();
    }
    static const QRegularExpression hostName(QStringLiteral("^[A-Za-z0-9._-]+$"));
    if (!hostName.match(host).hasMatch() || port < 1 || port > 65535) return {};
    const QString greeting = g::Config.LOCAL_HOST_NAME.isEmpty() ? QStringLiteral("localhost")
                                                                 : g::Config.LOCAL_HOST_NAME;
    return "smtp://" + host.toLatin1() + ":" + QByteArray::number(port) + "/" +
           QUrl::toPercentEncoding(greeting);
}

// What the server's failure means: no connection at all, or a refusal in the dialogue.
bool reachedServer(CURL* handle, CURLcode code) {
    if (code == CURLE_COULDNT_RESOLVE_HOST || code == CURLE_COULDNT_CONNECT) return false;
    curl_off_t connectTime = 0;
    curl_easy_getinfo(handle, CURLINFO_CONNECT_TIME_T, &connectTime);
    return code != CURLE_OPERATION_TIMEDOUT || connectTime > 0;
}

void initialiseCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Connects, sends and disconnects in one libcurl transfer (the connection is closed with QUIT
// when the handle goes).
Outcome transfer(const MailValues& mail) {
    Outcome outcome;
    const QByteArray url = serverUrl(mail.server);
    if (url.isEmpty()) {
        outcome.reason = "Invalid mail server: " + mail.server;
        return outcome;
    }
    // Everything the handle points to is declared before it, so it outlives the handle,
    // whose clean-up still talks to the server (QUIT).
    CurlList recipients;
    for (const QString& address : recipientAddresses(mail.recipient)) {
        curl_slist* grown =
            curl_slist_append(recipients.get(), ("<" + address.toUtf8() + ">").constData());
        if (!grown) throw DxError(dxerr::kUnexpected, QStringLiteral("Out of memory"));
        // The head stays the same once the list has one entry: take it over without freeing.
        (void)recipients.release();
        recipients.reset(grown);
    }
    const QByteArray from = "<" + mail.senderAddress.toUtf8() + ">";
    Upload upload{composeMessage(mail), 0};
    char errorText[CURL_ERROR_SIZE] = {};

    initialiseCurlOnce();
    const std::unique_ptr<CURL, CurlEasyFree> handle(curl_easy_init());
    if (!handle) throw DxError(dxerr::kUnexpected, QStringLiteral("curl_easy_init failed"));
    CURL* curl = handle.get();

    curl_easy_setopt(curl, CURLOPT_URL, url.constData());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "smtp");
    curl_easy_setopt(curl, CURLOPT_MAIL_FROM, from.constData());
    curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, recipients.get());
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, readUpload);
    curl_easy_setopt(curl, CURLOPT_READDATA, &upload);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);
    // Time-outs by signal are unsafe beside other threads; libcurl then uses its own waits.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connectTimeout));
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(transferTimeout));

    const CURLcode code = curl_easy_perform(curl);
    outcome.connected = code == CURLE_OK || reachedServer(curl, code);
    outcome.sent = code == CURLE_OK;
    if (code != CURLE_OK) {
        outcome.reason = QString::fromUtf8(curl_easy_strerror(code));
        if (errorText[0] != '\0') outcome.reason += ": " + QString::fromUtf8(errorText);
    }
    return outcome;
}

}  // namespace

void setTimeouts(int connectMs, int transferMs) {
    connectTimeout = connectMs;
    transferTimeout = transferMs;
}

void SendMail(const QString& subject, const QString& body) {
    trapStep(QStringLiteral("modSMTP.SendMail()"), [&] {
        const ConfigValues& config = g::Config;
        if (!settings::smtpEnabled(config.SMTP_ENABLED, QStringLiteral("modSMTP.SendMail()")))
            return;

        MailValues mail;
        mail.server = config.SMTP_SERVER;
        mail.senderName = withoutLineBreaks(config.SMTP_SENDER_NAME + " [" + config.ROLE + "]");
        mail.senderAddress = withoutLineBreaks(config.SMTP_SENDER_MAIL);
        mail.recipient = withoutLineBreaks(config.SMTP_RECIPIENT_MAIL);
        mail.subject =
            withoutLineBreaks(config.ROLE + " " + config.LOCAL_HOST_NAME + " " + subject);
        mail.body = body;

        const Outcome outcome = transfer(mail);
        if (!outcome.connected) {
            modLOG::LOG_FUNC("Error connecting mailserver\n" + outcome.reason);
        } else if (outcome.sent) {
            modLOG::LOG_FUNC("send mail " + mail.subject);
        } else {
            modLOG::LOG_FUNC("Error sending mail\n" + outcome.reason);
        }
    });
}

}  // namespace modSMTP
