#include "platform/IcmpEcho.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>

namespace platform {
namespace {

constexpr quint8 kEchoReply = 0;
constexpr quint8 kEchoRequest = 8;
constexpr int kIcmpHeaderSize = 8;
constexpr int kMinIpHeaderSize = 20;
// Room for the longest IPv4 header, the ICMP header and the echoed data.
constexpr int kReceiveBufferSize = 2048;

quint16 nextSequence = 0;

// The socket descriptor, closed on every path.
class Socket {
  public:
    explicit Socket(int fd) : fd_(fd) {}
    ~Socket() {
        if (fd_ >= 0) ::close(fd_);
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    int fd() const { return fd_; }

  private:
    int fd_;
};

quint16 readBig16(const QByteArray& bytes, int at) {
    return static_cast<quint16>((static_cast<quint8>(bytes[at]) << 8) |
                                static_cast<quint8>(bytes[at + 1]));
}

QString errorText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// The socket an echo goes through: a raw one delivers each datagram with its IPv4 header and
// every ICMP message of the host; the unprivileged one only the ICMP messages for its own
// identifier, which the system chooses (the socket's port), without the header.
struct EchoSocket {
    int fd = -1;
    bool raw = false;
    QString failure;
};

EchoSocket openEchoSocket() {
    EchoSocket opened;
    opened.fd = ::socket(AF_INET, SOCK_RAW, IPPROTO_ICMP);
    if (opened.fd >= 0) {
        opened.raw = true;
        return opened;
    }
    const QString rawFailure = errorText(errno);
    opened.fd = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_ICMP);
    if (opened.fd >= 0) return opened;
    const int unprivileged = errno;
    opened.failure = "no ICMP socket: raw socket: " + rawFailure +
                     " (needs CAP_NET_RAW), unprivileged ICMP socket: " + errorText(unprivileged);
    if (unprivileged == EACCES)
        opened.failure +=
            QStringLiteral(" (this process's groups are not in net.ipv4.ping_group_range)");
    return opened;
}

// The identifier the system gave the request on an unprivileged socket: its local port.
std::optional<quint16> boundIdentifier(int fd) {
    sockaddr_in local{};
    socklen_t size = sizeof local;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &size) != 0) return std::nullopt;
    return ntohs(local.sin_port);
}

EchoResult failed(const QString& why) {
    EchoResult result;
    result.failure = why;
    return result;
}

}  // namespace

EchoResult awaitReply(int fd, bool raw, quint32 target, quint16 identifier, quint16 sequence,
                      const QByteArray& data, int timeoutMs) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point sent = Clock::now();
    const Clock::time_point deadline = sent + std::chrono::milliseconds(timeoutMs);
    QByteArray buffer(kReceiveBufferSize, '\0');
    EchoResult result;
    result.outcome = EchoOutcome::TimedOut;
    for (bool first = true;; first = false) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        // The socket is looked at at least once, however short the time allowed.
        if (left.count() < 0 && !first) return result;
        pollfd waiting{fd, POLLIN, 0};
        const int ready = ::poll(&waiting, 1, static_cast<int>(std::max<qint64>(left.count(), 0)));
        if (ready == 0) return result;
        if (ready < 0) {
            if (errno == EINTR) continue;
            result.outcome = EchoOutcome::Failed;
            result.failure = "waiting for the reply: " + errorText(errno);
            return result;
        }
        sockaddr_in from{};
        socklen_t fromSize = sizeof from;
        const ssize_t got = ::recvfrom(fd, buffer.data(), buffer.size(), 0,
                                       reinterpret_cast<sockaddr*>(&from), &fromSize);
        if (got < 0) continue;
        const QByteArray datagram = buffer.left(static_cast<qsizetype>(got));
        const bool ours = raw ? icmp::isReplyTo(datagram, from.sin_addr.s_addr, target, identifier,
                                                sequence, data)
                              : icmp::isMessageReplyTo(datagram, from.sin_addr.s_addr, target,
                                                       identifier, sequence, data);
        if (!ours) continue;
        result.outcome = EchoOutcome::Answered;
        result.address = from.sin_addr.s_addr;
        result.roundTripMs = static_cast<quint32>(
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - sent).count());
        return result;
    }
}

EchoResult sendEcho(quint32 target, const QByteArray& data, int timeoutMs) {
    const EchoSocket opened = openEchoSocket();
    const Socket socket(opened.fd);
    if (socket.fd() < 0) return failed(opened.failure);
    quint16 identifier = static_cast<quint16>(::getpid() & 0xFFFF);
    const quint16 sequence = ++nextSequence;
    const QByteArray request = icmp::echoRequest(identifier, sequence, data);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = target;
    if (::sendto(socket.fd(), request.constData(), static_cast<size_t>(request.size()), 0,
                 reinterpret_cast<const sockaddr*>(&to), sizeof to) != request.size())
        return failed("sending the echo request: " + errorText(errno));
    if (!opened.raw) {
        // The system put its own identifier into the request it sent.
        const std::optional<quint16> bound = boundIdentifier(socket.fd());
        if (!bound) return failed("reading the echo socket's identifier: " + errorText(errno));
        identifier = *bound;
    }
    return awaitReply(socket.fd(), opened.raw, target, identifier, sequence, data, timeoutMs);
}

namespace icmp {

quint16 checksum(const QByteArray& bytes) {
    quint32 sum = 0;
    qsizetype i = 0;
    for (; i + 1 < bytes.size(); i += 2) sum += readBig16(bytes, static_cast<int>(i));
    if (i < bytes.size()) sum += static_cast<quint32>(static_cast<quint8>(bytes[i]) << 8);
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<quint16>(~sum & 0xFFFF);
}

QByteArray echoRequest(quint16 identifier, quint16 sequence, const QByteArray& data) {
    QByteArray message(kIcmpHeaderSize, '\0');
    message[0] = static_cast<char>(kEchoRequest);
    message[4] = static_cast<char>(identifier >> 8);
    message[5] = static_cast<char>(identifier & 0xFF);
    message[6] = static_cast<char>(sequence >> 8);
    message[7] = static_cast<char>(sequence & 0xFF);
    message += data;
    const quint16 sum = checksum(message);
    message[2] = static_cast<char>(sum >> 8);
    message[3] = static_cast<char>(sum & 0xFF);
    return message;
}

bool isReplyTo(const QByteArray& datagram, quint32 sender, quint32 target, quint16 identifier,
               quint16 sequence, const QByteArray& data) {
    if (datagram.size() < kMinIpHeaderSize) return false;
    const int ipHeaderSize = (static_cast<quint8>(datagram[0]) & 0x0F) * 4;
    if ((static_cast<quint8>(datagram[0]) >> 4) != 4 || ipHeaderSize < kMinIpHeaderSize)
        return false;
    return isMessageReplyTo(datagram.mid(ipHeaderSize), sender, target, identifier, sequence, data);
}

bool isMessageReplyTo(const QByteArray& message, quint32 sender, quint32 target, quint16 identifier,
                      quint16 sequence, const QByteArray& data) {
    if (sender != target || message.size() < kIcmpHeaderSize) return false;
    return static_cast<quint8>(message[0]) == kEchoReply && message[1] == 0 &&
           readBig16(message, 4) == identifier && readBig16(message, 6) == sequence &&
           message.mid(kIcmpHeaderSize) == data && checksum(message) == 0;
}

}  // namespace icmp

}  // namespace platform
