#pragma once

#include <QByteArray>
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
};

// Sends one echo request carrying `data` to `target` (network byte order) and waits at most
// `timeoutMs` for the reply. Only the reply from `target` with this process's identifier, the
// request's sequence number and the same data counts. Needs a raw ICMP socket (CAP_NET_RAW);
// without one the echo fails.
EchoResult sendEcho(quint32 target, const QByteArray& data, int timeoutMs);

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

}  // namespace icmp

}  // namespace platform
