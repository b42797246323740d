// The pair's network on its own: runs at the same time each claim a subnet of their own, so the
// hosts of one never meet the hosts of another, and this machine reaches each run's hosts
// through that run's own link.

#include <gtest/gtest.h>

#include <QHostAddress>

#include "tests/e2e/pair/Command.h"
#include "tests/e2e/pair/PairNetwork.h"

namespace {

// Far above what a connection on a bridge of this machine takes: only a fault reaches it.
constexpr int kConnectSeconds = 20;

// Opens a TCP connection to port 9 of `address` (nothing listens there), from namespace
// `space` or, when empty, from this machine: whether a host answered (accepted or refused),
// or else what stopped it (no route, nobody there).
struct Probe {
    bool reached = false;
    QString output;
};

Probe connectTo(const QString& space, const QString& address) {
    const QStringList probe{"timeout", QString::number(kConnectSeconds), "bash",
                            "-c",      "exec 3<>\"/dev/tcp/$1/9\"",      "probe",
                            address};
    const pairsetup::CommandResult result =
        space.isEmpty() ? pairsetup::runCommand(probe.front(), probe.mid(1))
                        : pairsetup::runCommand("ip", QStringList{"netns", "exec", space} + probe);
    return {result.ok || result.output.contains("Connection refused"), result.output.trimmed()};
}

bool inSubnet(const QString& address, const QString& subnet) {
    return QHostAddress(address).isInSubnet(QHostAddress::parseSubnet(subnet));
}

}  // namespace

TEST(PairNetwork, TwoAtOnceNeverMeet) {
    const QString noPrivilege = PairNetwork::missingPrivilege();
    if (!noPrivilege.isEmpty()) GTEST_SKIP() << noPrivilege.toStdString();
    PairNetwork::removeLeftovers();
    // Both with the link a browser on this machine uses, the one that can join runs.
    PairNetwork one(true);
    PairNetwork other(true);
    ASSERT_EQ(one.error().toStdString(), "");
    ASSERT_EQ(other.error().toStdString(), "");

    EXPECT_NE(one.subnet().toStdString(), other.subnet().toStdString());
    for (const PairNetwork* network : {&one, &other}) {
        const QString subnet = network->subnet();
        for (const QString& address :
             {network->address(PairNetwork::Primary), network->address(PairNetwork::Mirror),
              network->address(PairNetwork::Outsider), network->clusterAddress(),
              network->hostSideAddress(), network->gateway()})
            EXPECT_TRUE(inSubnet(address, subnet))
                << address.toStdString() << " outside " << subnet.toStdString();
    }

    for (const auto& [from, to] : {std::pair{&one, &other}, std::pair{&other, &one}}) {
        const QString primary = from->nameOf(PairNetwork::Primary);
        // Within a run the hosts meet: the probe can tell a reached host.
        const Probe own = connectTo(primary, from->address(PairNetwork::Mirror));
        EXPECT_TRUE(own.reached) << own.output.toStdString();
        // Nothing of the other run is reached: neither its hosts nor its link's address.
        for (const QString& address :
             {to->address(PairNetwork::Primary), to->address(PairNetwork::Mirror),
              to->address(PairNetwork::Outsider), to->hostSideAddress()}) {
            const Probe foreign = connectTo(primary, address);
            EXPECT_FALSE(foreign.reached)
                << address.toStdString() << " reached from " << primary.toStdString();
        }
        // This machine reaches each run's hosts through that run's own link.
        const QString route =
            pairsetup::runCommand("ip", {"route", "get", from->address(PairNetwork::Primary)})
                .output;
        EXPECT_TRUE(route.contains("dev " + from->hostLink() + " "))
            << route.toStdString() << " instead of " << from->hostLink().toStdString();
        const Probe fromHere = connectTo(QString(), from->address(PairNetwork::Primary));
        EXPECT_TRUE(fromHere.reached) << fromHere.output.toStdString();
    }
}

// A subnet counts as in use when one of this machine's routes or addresses lies in it, so a run
// never takes one another program (or an earlier version of the pair) already uses.
TEST(PairNetwork, SubnetInUseWhenARouteLiesInIt) {
    const QString subnet = QStringLiteral("10.77.5.0/24");
    const struct {
        const char* routes;
        bool inUse;
    } cases[] = {
        {R"([])", false},
        {R"([{"dst":"default","gateway":"192.0.2.1","dev":"eth0"}])", false},
        {R"([{"dst":"192.0.2.0/24","dev":"eth0"},{"dst":"10.77.4.0/24","dev":"x"}])", false},
        // A wider route (a VPN's, say) puts none of this machine's addresses in the subnet.
        {R"([{"dst":"10.0.0.0/8","dev":"vpn0"}])", false},
        {R"([{"dst":"10.77.5.0/24","dev":"dxp1"}])", true},
        {R"([{"type":"local","dst":"10.77.5.1","dev":"dxp1","table":"local"}])", true},
        {R"([{"dst":"10.77.5.128/25","dev":"x"}])", true},
        {"not a route list", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PairNetwork::subnetInUse(c.routes, subnet), c.inUse) << c.routes;
}
