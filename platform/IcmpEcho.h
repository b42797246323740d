#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

// One ICMP echo to an IPv4 address: does the host answer within a time limit?
namespace platform {

// How one echo ended.
enum class EchoOutcome {
    Answered,  // the host's own reply to this request arrived in time
    TimedOut,  // no such reply within the time limit
    Failed,    // the echo could not be sent or the wait failed
};

struct EchoResult {
    EchoOutcome outcome = EchoOutcome::Failed;
    quint32 address = 0;      // the replying host, network byte order (only when answered)
    quint32 roundTripMs = 0;  // only when answered
    QString failure;          // why the echo could not be sent or waited for (only when failed)
};

// Sends one echo request carrying `data` to `target` (network byte order) and waits at most
// `timeoutMs` for the reply. Only the reply from `target` with the request's identifier,
// sequence number and data counts. The echo goes through a raw ICMP socket where the process
// may open one (CAP_NET_RAW), otherwise through the unprivileged ICMP socket the system offers
// to the groups of net.ipv4.ping_group_range; when neither can be had, or the request cannot
// be sent, the echo fails and `failure` says why.
EchoResult sendEcho(quint32 target, const QByteArray& data, int timeoutMs);

// The wait of sendEcho, on the socket `fd` it sent the request through: reads what the socket
// brings (with the IPv4 header when `raw`, the ICMP message alone otherwise) until the reply to
// the request arrives or `timeoutMs` has passed; the socket is looked at at least once, so 0
// takes only what is there already. For the sender and for tests.
EchoResult awaitReply(int fd, bool raw, quint32 target, quint16 identifier, quint16 sequence,
                      const QByteArray& data, int timeoutMs);

// The wire form of the echo, for the sender and for tests.
namespace icmp {

// RFC 1071 one's-complement checksum of `bytes`, as stored in the header (network order).
quint16 checksum(const QByteArray& bytes);
// ICMP echo request: type 8, code 0, checksum, identifier, sequence number, then `data`.
QByteArray echoRequest(quint16 identifier, quint16 sequence, const QByteArray& data);
// Whether `datagram` (as a raw socket delivers it: IPv4 header, then ICMP), received from
// `sender`, is the echo reply to our request to `target` with this identifier, sequence and
// data. A raw socket sees every ICMP message of the host, our own requests to loopback too.
bool isReplyTo(const QByteArray& datagram, quint32 sender, quint32 target, quint16 identifier,
               quint16 sequence, const QByteArray& data);
// The same for `message` as the unprivileged ICMP socket delivers it: the ICMP message alone,
// without the IPv4 header.
bool isMessageReplyTo(const QByteArray& message, quint32 sender, quint32 target, quint16 identifier,
                      quint16 sequence, const QByteArray& data);

}  // namespace icmp

}  // namespace platform
