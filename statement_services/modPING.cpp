#include "statement_services/modPING.h"

#include <optional>
#include <vector>

#include "platform/IcmpEcho.h"
#include "platform/NetworkAddresses.h"
#include "startup_config/ErrorLine.h"
#include "statement_services/NameLookup.h"

namespace modPING {
namespace {

int replyTimeout = kReplyTimeoutMs;

// Addresses that must never be pinged: 0.0.0.0 is answered by this host itself on Linux, and
// the broadcast address (also what a failed lookup gives) by any host of the segment; either
// would report a host as alive that is not.
bool isPingable(quint32 address) {
    return address != platform::kAddressAny && address != platform::kAddressNone;
}

}  // namespace

int replyTimeoutMs() { return replyTimeout; }
void setReplyTimeoutMs(int ms) { replyTimeout = ms; }

QString DoPing(const QString& host) {
    QString result = QStringLiteral("NOK");
    trapStep(QStringLiteral("modPING.DoPing()"), [&] {
        ICMP_ECHO_REPLY reply;
        PingIp(host, QStringLiteral("TEST"), reply);
        if (reply.Status == IP_SUCCESS)
            result = QStringLiteral("OK");
        else if (!reply.NotSent.isEmpty())
            result = kNotSent + reply.NotSent;
    });
    return result;
}

bool notSent(const QString& answer) { return answer.startsWith(kNotSent); }

void PingIp(const QString& host, const QString& data, ICMP_ECHO_REPLY& reply) {
    // Whatever goes wrong below leaves a failure in the record, never a zeroed success.
    reply = ICMP_ECHO_REPLY();
    reply.Status = IP_GENERAL_FAILURE;
    trapStep(QStringLiteral("modPING.PingIp()"), [&] {
        const QByteArray payload = data.trimmed().toLatin1();
        const quint32 target = GetHost(host);
        if (!isPingable(target)) {
            reply.Status = IP_BAD_DESTINATION;
            return;
        }
        const platform::EchoResult echo = platform::sendEcho(target, payload, replyTimeout);
        switch (echo.outcome) {
            case platform::EchoOutcome::Answered:
                reply.Status = IP_SUCCESS;
                reply.Address = echo.address;
                reply.RoundTripTime = echo.roundTripMs;
                reply.Data = payload;
                return;
            case platform::EchoOutcome::TimedOut:
                reply.Status = IP_REQ_TIMED_OUT;
                return;
            case platform::EchoOutcome::Failed:
                reply.NotSent = echo.failure;
                return;
        }
    });
}

quint32 GetHost(const QString& host) {
    quint32 result = platform::kAddressNone;
    trapStep(QStringLiteral("modPING.GetHost()"), [&] {
        const std::optional<quint32> dotted = platform::parseDottedAddress(host);
        if (dotted) {
            result = *dotted;
            return;
        }
        const std::vector<quint32> found =
            statement_services::nameLookup().addressesOf(host, nullptr);
        if (!found.empty()) result = found.front();
    });
    return result;
}

}  // namespace modPING
