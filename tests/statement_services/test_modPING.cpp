#include <gtest/gtest.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "platform/IcmpEcho.h"
#include "startup_config/modLOG.h"
#include "statement_services/modPING.h"
#include "tests/statement_services/FakeNameLookup.h"
#include "tests/support/TestProgramFolder.h"

namespace {

using namespace modPING;

// Raw ICMP sockets need CAP_NET_RAW (CI runs as root).
bool canSendEchoes() {
    const int fd = ::socket(AF_INET, SOCK_RAW, IPPROTO_ICMP);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

class PingTest : public ::testing::Test {
  protected:
    TestProgramFolder folder;
    FakeNameLookup lookup;
};

// Only ever loopback: no echo of these tests leaves the machine.
TEST_F(PingTest, LoopbackAnswersByAddressAndByName) {
    if (!canSendEchoes()) GTEST_SKIP() << "no raw ICMP socket (needs CAP_NET_RAW)";
    lookup.addresses["loopback-alias"] = {ipv4(127, 0, 0, 1)};

    EXPECT_EQ(DoPing("127.0.0.1"), "OK");
    EXPECT_EQ(DoPing("loopback-alias"), "OK");

    ICMP_ECHO_REPLY reply;
    PingIp("127.0.0.1", "  TEST  ", reply);
    EXPECT_EQ(reply.Status, IP_SUCCESS);
    EXPECT_EQ(reply.Address, ipv4(127, 0, 0, 1));
    EXPECT_EQ(reply.Data, QByteArray("TEST"));  // the blanks were never sent
    // A nothing-to-report ping leaves no trace in the logs.
    EXPECT_TRUE(TestProgramFolder::readLog(modLOG::errorLogPath()).isEmpty());
    EXPECT_TRUE(TestProgramFolder::readLog(modLOG::functionLogPath()).isEmpty());
}

// Destinations that must never see an echo: what a failed lookup gives, and the two addresses
// that something other than the host in question would answer.
TEST_F(PingTest, UnusableDestinationsAreRefusedWithoutSending) {
    for (const QString host : {"no-such-host", "255.255.255.255", "0.0.0.0"}) {
        SCOPED_TRACE(host.toStdString());
        ICMP_ECHO_REPLY reply;
        PingIp(host, "TEST", reply);
        EXPECT_EQ(reply.Status, IP_BAD_DESTINATION);
        EXPECT_EQ(DoPing(host), "NOK");
    }
}

TEST_F(PingTest, DottedAddressNeedsNoLookup) {
    EXPECT_EQ(GetHost("10.1.2.3"), ipv4(10, 1, 2, 3));
    EXPECT_EQ(GetHost("127.1"), ipv4(127, 0, 0, 1));
    EXPECT_TRUE(lookup.forwardAsked.empty());

    lookup.addresses["db-primary"] = {ipv4(10, 0, 0, 5), ipv4(10, 0, 0, 6)};
    EXPECT_EQ(GetHost("db-primary"), ipv4(10, 0, 0, 5));
    EXPECT_EQ(GetHost("nowhere"), INADDR_NONE);
}

TEST(PingPacketTest, ChecksumOfTheStandardExample) {
    // The worked example of RFC 1071: sum ddf2, stored complement 220d.
    EXPECT_EQ(platform::icmp::checksum(QByteArray::fromHex("0001f203f4f5f6f7")), 0x220d);
    // An odd length counts as padded with a zero byte.
    EXPECT_EQ(platform::icmp::checksum(QByteArray::fromHex("0001f203f4f5f6")),
              platform::icmp::checksum(QByteArray::fromHex("0001f203f4f5f600")));
}

TEST(PingPacketTest, EchoRequestCarriesExactlyTheData) {
    const QByteArray request = platform::icmp::echoRequest(0x1234, 0x0007, "TEST");
    ASSERT_EQ(request.size(), 8 + 4);
    EXPECT_EQ(request.left(2), QByteArray::fromHex("0800"));
    EXPECT_EQ(request.mid(4, 4), QByteArray::fromHex("12340007"));
    EXPECT_EQ(request.mid(8), QByteArray("TEST"));
    EXPECT_EQ(platform::icmp::checksum(request), 0);  // a correct checksum sums to zero
}

// The socket an echo waits on, fed with datagrams over UDP on loopback from a sender's address:
// what recvfrom gives the wait is the same (the bytes and their sender) as from an ICMP socket.
class EchoSocketStandIn {
  public:
    EchoSocketStandIn() : fd_(::socket(AF_INET, SOCK_DGRAM, 0)) {
        sockaddr_in local = address(ipv4(127, 0, 0, 1));
        socklen_t size = sizeof local;
        bound_ = fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&local), size) == 0 &&
                 ::getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &size) == 0;
        port_ = local.sin_port;
    }
    ~EchoSocketStandIn() {
        if (fd_ >= 0) ::close(fd_);
    }
    EchoSocketStandIn(const EchoSocketStandIn&) = delete;
    EchoSocketStandIn& operator=(const EchoSocketStandIn&) = delete;

    // Sends `bytes` from `sender` and waits until they are there to be read.
    bool deliver(const QByteArray& bytes, quint32 sender) const {
        const int out = ::socket(AF_INET, SOCK_DGRAM, 0);
        if (out < 0) return false;
        sockaddr_in from = address(sender);
        sockaddr_in to = address(ipv4(127, 0, 0, 1));
        to.sin_port = port_;
        const bool sent = ::bind(out, reinterpret_cast<sockaddr*>(&from), sizeof from) == 0 &&
                          ::sendto(out, bytes.constData(), static_cast<size_t>(bytes.size()), 0,
                                   reinterpret_cast<sockaddr*>(&to), sizeof to) == bytes.size();
        ::close(out);
        pollfd waiting{fd_, POLLIN, 0};
        return sent && ::poll(&waiting, 1, 10000) == 1;
    }
    bool ready() const { return bound_; }
    int fd() const { return fd_; }

  private:
    static sockaddr_in address(quint32 ip) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = ip;
        return a;
    }
    int fd_;
    bool bound_ = false;
    in_port_t port_ = 0;
};

// A raw socket delivers every ICMP message of the host, the unprivileged one every message for
// its identifier: only the reply to our own request answers the echo (the ping says OK); with
// anything else waiting, the echo stays unanswered (NOK).
TEST(PingPacketTest, OnlyTheMatchingReplyCounts) {
    const quint32 target = ipv4(127, 0, 0, 9);
    const auto datagram = [](quint8 type, quint16 id, quint16 seq, const QByteArray& data,
                             int ipHeaderSize = 20) {
        QByteArray message = platform::icmp::echoRequest(id, seq, data);
        message[0] = static_cast<char>(type);
        message[2] = message[3] = 0;
        const quint16 sum = platform::icmp::checksum(message);
        message[2] = static_cast<char>(sum >> 8);
        message[3] = static_cast<char>(sum & 0xFF);
        QByteArray ipHeader(ipHeaderSize, '\0');
        ipHeader[0] = static_cast<char>(0x40 | (ipHeaderSize / 4));
        return ipHeader + message;
    };
    QByteArray corrupted = datagram(0, 0x1234, 7, "TEST");
    corrupted[corrupted.size() - 1] = 'X';
    const QByteArray good = datagram(0, 0x1234, 7, "TEST");
    QByteArray checksumBroken = good;
    checksumBroken[22] = static_cast<char>(checksumBroken[22] ^ 0xFF);

    struct Case {
        const char* what;
        QByteArray datagram;
        quint32 sender;
        bool answers;
    } cases[] = {
        {"our reply", good, target, true},
        {"our reply behind IP options", datagram(0, 0x1234, 7, "TEST", 24), target, true},
        {"from another host", good, ipv4(127, 0, 0, 8), false},
        {"our own request on loopback", datagram(8, 0x1234, 7, "TEST"), target, false},
        {"another process's identifier", datagram(0, 0x4321, 7, "TEST"), target, false},
        {"an earlier sequence", datagram(0, 0x1234, 6, "TEST"), target, false},
        {"other data", corrupted, target, false},
        {"broken checksum", checksumBroken, target, false},
        {"cut short", good.left(25), target, false},
        {"not IPv4", QByteArray(1, '\x65') + good.mid(1), target, false},
    };
    EchoSocketStandIn socket;
    ASSERT_TRUE(socket.ready());
    for (const Case& c : cases) {
        // The raw socket's datagram, and the ICMP message alone as the unprivileged one gives it.
        const quint8 first = static_cast<quint8>(c.datagram[0]);
        const bool ipv4Header = first >> 4 == 4;
        for (const bool raw : {true, false}) {
            if (!raw && !ipv4Header) continue;
            SCOPED_TRACE(std::string(c.what) + (raw ? ", raw socket" : ", unprivileged socket"));
            ASSERT_TRUE(
                socket.deliver(raw ? c.datagram : c.datagram.mid((first & 0x0F) * 4), c.sender));
            // Nothing else will come: the wait takes what is there and ends.
            const platform::EchoResult result =
                platform::awaitReply(socket.fd(), raw, target, 0x1234, 7, "TEST", 0);
            EXPECT_EQ(result.outcome, c.answers ? platform::EchoOutcome::Answered
                                                : platform::EchoOutcome::TimedOut);
            if (c.answers) {
                EXPECT_EQ(result.address, target);
            }
        }
    }
}

}  // namespace
