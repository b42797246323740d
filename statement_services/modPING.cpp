#include "statement_services/modPING.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "startup_config/ErrorLine.h"
#include "statement_services/NameLookup.h"

namespace modPING {
namespace {

constexpr quint8 kEchoReply = 0;
constexpr quint8 kEchoRequest = 8;
constexpr int kIcmpHeaderSize = 8;
constexpr int kMinIpHeaderSize = 20;
// Room for the longest IPv4 header, the ICMP header and the echoed data.
constexpr int kReceiveBufferSize = 2048;

int replyTimeout = kReplyTimeoutMs;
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

// Addresses that must never be pinged: 0.0.0.0 is answered by this host itself on Linux, and
// the broadcast address (also what a failed lookup gives) by any host of the segment; either
// would report a host as alive that is not.
bool isPingable(quint32 address) { return address != INADDR_ANY && address != INADDR_NONE; }

// Waits for the matching reply until the deadline; the socket also brings unrelated ICMP.
void awaitReply(int fd, quint32 target, quint16 identifier, quint16 sequence,
                const QByteArray& data, ICMP_ECHO_REPLY& reply) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point sent = Clock::now();
    const Clock::time_point deadline = sent + std::chrono::milliseconds(replyTimeout);
    QByteArray buffer(kReceiveBufferSize, '\0');
    reply.Status = IP_REQ_TIMED_OUT;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() < 0) return;
        pollfd waiting{fd, POLLIN, 0};
        const int ready = ::poll(&waiting, 1, static_cast<int>(left.count()));
        if (ready == 0) return;
        if (ready < 0) {
            if (errno == EINTR) continue;
            reply.Status = IP_GENERAL_FAILURE;
            return;
        }
        sockaddr_in from{};
        socklen_t fromSize = sizeof from;
        const ssize_t got = ::recvfrom(fd, buffer.data(), buffer.size(), 0,
                                       reinterpret_cast<sockaddr*>(&from), &fromSize);
        if (got < 0) continue;
        const QByteArray datagram = buffer.left(static_cast<qsizetype>(got));
        if (!packet::isReplyTo(datagram, from.sin_addr.s_addr, target, identifier, sequence, data))
            continue;
        reply.Status = IP_SUCCESS;
        reply.Address = from.sin_addr.s_addr;
        reply.RoundTripTime = static_cast<quint32>(
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - sent).count());
        reply.Data = data;
        return;
    }
}

}  // namespace

int replyTimeoutMs() { return replyTimeout; }
void setReplyTimeoutMs(int ms) { replyTimeout = ms; }

QString DoPing(const QString& host) {
    QString result = QStringLiteral("NOK");
    trapStep(QStringLiteral("modPING.DoPing()"), [&] {
        ICMP_ECHO_REPLY reply;
        PingIp(host, QStringLiteral("TEST"), reply);
        if (reply.Status == IP_SUCCESS) result = QStringLiteral("OK");
    });
    return result;
}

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
        // A raw socket needs CAP_NET_RAW; without it the echo cannot be sent: a failure.
        const Socket socket(::socket(AF_INET, SOCK_RAW, IPPROTO_ICMP));
        if (socket.fd() < 0) return;
        const quint16 identifier = static_cast<quint16>(::getpid() & 0xFFFF);
        const quint16 sequence = ++nextSequence;
        const QByteArray request = packet::echoRequest(identifier, sequence, payload);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = target;
        if (::sendto(socket.fd(), request.constData(), static_cast<size_t>(request.size()), 0,
                     reinterpret_cast<const sockaddr*>(&to), sizeof to) != request.size())
            return;
        awaitReply(socket.fd(), target, identifier, sequence, payload, reply);
    });
}

quint32 GetHost(const QString& host) {
    quint32 result = INADDR_NONE;
    trapStep(QStringLiteral("modPING.GetHost()"), [&] {
        in_addr dotted{};
        // inet_aton, like the classic inet_addr, also takes the short forms such as "127.1".
        if (::inet_aton(host.toLatin1().constData(), &dotted) != 0) {
            result = dotted.s_addr;
            return;
        }
        const std::vector<quint32> found =
            statement_services::nameLookup().addressesOf(host, nullptr);
        if (!found.empty()) result = found.front();
    });
    return result;
}

namespace packet {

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
    if (sender != target || datagram.size() < kMinIpHeaderSize) return false;
    const int ipHeaderSize = (static_cast<quint8>(datagram[0]) & 0x0F) * 4;
    if ((static_cast<quint8>(datagram[0]) >> 4) != 4 || ipHeaderSize < kMinIpHeaderSize)
        return false;
    if (datagram.size() < ipHeaderSize + kIcmpHeaderSize) return false;
    const QByteArray message = datagram.mid(ipHeaderSize);
    return static_cast<quint8>(message[0]) == kEchoReply && message[1] == 0 &&
           readBig16(message, 4) == identifier && readBig16(message, 6) == sequence &&
           message.mid(kIcmpHeaderSize) == data && checksum(message) == 0;
}

}  // namespace packet

}  // namespace modPING
