#include <gtest/gtest.h>

#include <QDate>
#include <QFile>
#include <QHostAddress>
#include <QNetworkInterface>
#include <QRegularExpression>

#include "startup_config/modLOG.h"
#include "statement_services/modHostIP.h"
#include "tests/statement_services/FakeNameLookup.h"
#include "tests/support/TestProgramFolder.h"

namespace {

using namespace modHostIP;

class HostIPTest : public ::testing::Test {
  protected:
    TestProgramFolder folder;
    FakeNameLookup lookup;

    QString functionLog() const { return TestProgramFolder::readLog(modLOG::functionLogPath()); }
};

TEST_F(HostIPTest, NameToFirstAddress) {
    lookup.addresses["db-mirror"] = {ipv4(10, 0, 0, 7), ipv4(192, 168, 1, 7)};
    EXPECT_TRUE(SInit());
    EXPECT_EQ(GetIPFromHostName("db-mirror"), "10.0.0.7");
    // Not found: empty, and silent.
    EXPECT_EQ(GetIPFromHostName("nowhere"), "");
    EXPECT_EQ(functionLog(), "");
}

// The resolver answers this host's name with the 127.0.1.1 of /etc/hosts, which the partner
// cannot reach: the empty name takes the interfaces' address instead.
TEST_F(HostIPTest, EmptyNameIsThisHostsInterfaceAddress) {
    QString expected;
    for (const QNetworkInterface& interface : QNetworkInterface::allInterfaces()) {
        if (!(interface.flags() & QNetworkInterface::IsUp) ||
            (interface.flags() & QNetworkInterface::IsLoopBack))
            continue;
        for (const QNetworkAddressEntry& entry : interface.addressEntries()) {
            if (entry.ip().protocol() == QAbstractSocket::IPv4Protocol && !entry.ip().isLoopback())
                expected = entry.ip().toString();
            if (!expected.isEmpty()) break;
        }
        if (!expected.isEmpty()) break;
    }
    ASSERT_FALSE(expected.isEmpty()) << "this host has no address beside loopback";
    EXPECT_EQ(GetIPFromHostName(""), expected);
    EXPECT_TRUE(lookup.forwardAsked.empty());
}

TEST_F(HostIPTest, AddressToName) {
    lookup.names[ipv4(10, 0, 0, 7)] = "db-mirror.example.net";
    lookup.names[ipv4(10, 0, 0, 8)] = QString(300, 'n');
    quint32 networkOrder = ipv4(10, 0, 0, 7);

    EXPECT_EQ(GetHostNameFromIP(QStringLiteral("10.0.0.7")), "db-mirror.example.net");
    EXPECT_EQ(GetHostNameFromIP(networkOrder), "db-mirror.example.net");
    EXPECT_EQ(GetHostNameFromIP(static_cast<int>(networkOrder)), "db-mirror.example.net");
    EXPECT_EQ(GetHostNameFromIP(QStringLiteral("10.0.0.8")).size(), 260);
    EXPECT_EQ(functionLog(), "");
}

TEST_F(HostIPTest, FailedReverseLookupIsLoggedInTheOperatorsWords) {
    // Not a dotted address: it stands for all bits set, which has no name.
    EXPECT_EQ(GetHostNameFromIP(QStringLiteral("db mirror")), "");
    ASSERT_EQ(lookup.reverseAsked, std::vector<quint32>{0xFFFFFFFFu});
    EXPECT_TRUE(functionLog().contains(
        "modHostIP GetHostNameFromIP: Fehler: " + QString::number(EAI_NONAME) + "\n"));
}

TEST_F(HostIPTest, ValuesThatAreNoAddressAreNotLookedUp) {
    for (const QVariant& value :
         {QVariant(), QVariant(3.5), QVariant(QDate(2026, 1, 1)), QVariant(qlonglong(1) << 40)}) {
        SCOPED_TRACE(value.typeName() ? value.typeName() : "invalid");
        EXPECT_EQ(GetHostNameFromIP(value), "");
    }
    EXPECT_TRUE(lookup.reverseAsked.empty());
    EXPECT_EQ(functionLog(), "");
}

TEST_F(HostIPTest, ByteHalves) {
    EXPECT_EQ(GetLoByte(0x0201), 1);
    EXPECT_EQ(GetHiByte(0x0201), 2);
}

// The system resolver, only where /etc/hosts answers for loopback so that nothing is asked of
// a name server.
TEST(HostIPSystemTest, LoopbackThroughTheSystemResolver) {
    const QString hosts = TestProgramFolder::readFile("/etc/hosts");
    ASSERT_TRUE(hosts.contains(
        QRegularExpression(QStringLiteral("(^|\\n)127\\.0\\.0\\.1\\s+localhost\\b"))))
        << "/etc/hosts has no line for 127.0.0.1 localhost";
    TestProgramFolder folder;
    EXPECT_EQ(GetIPFromHostName("localhost"), "127.0.0.1");
    EXPECT_EQ(GetIPFromHostName("127.0.0.1"), "127.0.0.1");
    EXPECT_FALSE(GetHostNameFromIP(QStringLiteral("127.0.0.1")).isEmpty());
}

}  // namespace
