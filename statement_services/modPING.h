#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

// One ICMP echo to a host: does it answer within the reply wait?
namespace modPING {

// Status values of an echo reply record.
inline constexpr quint32 IP_SUCCESS = 0;
inline constexpr quint32 IP_REQ_TIMED_OUT = 11010;
inline constexpr quint32 IP_BAD_DESTINATION = 11018;
inline constexpr quint32 IP_GENERAL_FAILURE = 11050;

// Time an echo reply is waited for.
inline constexpr int kReplyTimeoutMs = 200;

// What one echo brought back. Only a reply that really arrived sets the status to IP_SUCCESS.
struct ICMP_ECHO_REPLY {
    quint32 Address = 0;  // the replying host, network byte order
    quint32 Status = 0;
    quint32 RoundTripTime = 0;  // milliseconds
    QByteArray Data;            // the echoed request data
    QString NotSent;            // why no echo could be sent (status IP_GENERAL_FAILURE)
};

// The answer of a ping that could not be sent starts with this text, followed by the reason.
inline const QString kNotSent = QStringLiteral("could not ping: ");

// "OK" when the host (dotted IPv4 address or host name) answers one echo request carrying
// "TEST" within the reply wait, "NOK" when it does not (or cannot be resolved). When the echo
// could not be sent at all (no ICMP socket this process may open, a send the system refused),
// nothing is known of the host: kNotSent followed by the reason.
QString DoPing(const QString& host);

// Whether a DoPing answer says that no echo could be sent.
bool notSent(const QString& answer);

// Sends one echo carrying `data` (trimmed of blanks) to the host and fills `reply`. A host that
// cannot be resolved, and the addresses 0.0.0.0 and 255.255.255.255, get no echo at all: their
// status is IP_BAD_DESTINATION. An echo that could not be sent leaves IP_GENERAL_FAILURE and the
// reason in NotSent.
void PingIp(const QString& host, const QString& data, ICMP_ECHO_REPLY& reply);

// The host's IPv4 address in network byte order: a dotted address as it stands, otherwise the
// first address the resolver gives; all bits set (INADDR_NONE) when it cannot be resolved.
quint32 GetHost(const QString& host);

// The reply wait (tests may shorten or lengthen it).
int replyTimeoutMs();
void setReplyTimeoutMs(int ms);

}  // namespace modPING
