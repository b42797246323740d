// The roles on the namespaced pair after a failover: the cluster address goes only to a primary
// whose database serves, two primaries are raised on both, the role taken is stored in the
// configuration database at its path, and the new primary's page asks for the new mirror while
// the old primary's database is left as the step-down found it.

#include <cstdio>

#include <QFile>

#include "tests/e2e/PairFixture.h"

namespace {

using Pair = PairFixture;

// The hosts' Oracle clients give up on a host that does not answer after this many seconds
// (TCP.CONNECT_TIMEOUT), so each probe of a cut-off primary ends soon.
const QString kConnectTimeoutSeconds = QStringLiteral("5");

// Longest time for a primary's minute tick to add a lost cluster address again, or to find
// another host answering for it (a tick, the open-mode read, the duplicate address detection).
constexpr qint64 kMinuteCheckWithinMs = 150000;
// Longer than a minute: every host's minute tick runs at least once meanwhile.
constexpr qint64 kMoreThanATickMs = 75000;
// Longer than the two probes after which a mirror's role armed again would fail over again.
constexpr qint64 kNoSecondFailoverMs = 40000;
// Longer than the status read after a step-down, and a few of the mirror role's log switches.
constexpr qint64 kAfterTheStepDownMs = 20000;

}  // namespace

// The old primary's program and database stopped and its address gone (as after a reboot): the
// mirror fails over unheard and takes the address, then loses it (a network restart there). The
// old primary, started again behind a cut link, still stores PRIMARY with its database down:
// nobody answers for the address, yet its load does not take it, and never does; the new
// primary adds it again at its minute tick.
TEST_F(Pair, OldPrimaryWhoseDatabaseIsDownNeverTakesTheAddress) {
    ASSERT_NO_FATAL_FAILURE(failOverUnheardBehindACutLink());
    const QString cluster = pair->network()->clusterAddress();
    ASSERT_TRUE(removeClusterAddress(PairNetwork::Mirror));
    const QString set = QStringLiteral("Public IP on PRIMARY is set to");
    const qsizetype setBefore = pair->logs(Primary).count(set);
    start(Primary);
    const QString notAdded =
        "Public IP " + cluster + " not on this host and not added: this host's database answers";
    ASSERT_TRUE(waitFor([&] { return pair->logs(Primary).contains(notAdded); },
                        "the old primary's load did not add the cluster address"));
    ASSERT_TRUE(waitFor([&] { return clusterAddressOn(PairNetwork::Mirror); },
                        "the new primary added the cluster address again", kMinuteCheckWithinMs));
    EXPECT_TRUE(holdsFor(
        kMoreThanATickMs,
        [&] {
            return clusterAddressOn(PairNetwork::Mirror) && !clusterAddressOn(PairNetwork::Primary);
        },
        "the new primary holds the cluster address, the old one does not"));
    EXPECT_EQ(stored(Primary, "ROLE"), "PRIMARY");
    const QString logs = pair->logs(Primary);
    EXPECT_EQ(logs.count(set), setBefore) << linesWith(logs, {"Public IP"});
    EXPECT_FALSE(pair->logs(Mirror).contains("NOT set: another host answers"));
}

// The primary's cable pulled: the mirror fails over unheard and takes the cluster address. The
// cable back while the routes between the hosts stay cut (no "SWITCH" offered gets through):
// both hosts PRIMARY, both databases READ WRITE, both holding the address. Each finds the other
// answering for it at its minute tick and raises two primaries, with its page's next step. Once
// the link returns, the old primary steps down and both series end.
TEST_F(Pair, TwoPrimariesAreRaisedOnBothUntilOneStepsDown) {
    ASSERT_TRUE(simctlOk({"connect-timeout", kConnectTimeoutSeconds}));
    ASSERT_NO_FATAL_FAILURE(startSettled());
    PairNetwork& network = *pair->network();
    const QString cluster = network.clusterAddress();
    const QString primary = pair->address(Primary);
    const QString mirror = pair->address(Mirror);

    ASSERT_TRUE(network.setConnected(PairNetwork::Primary, false));
    ASSERT_TRUE(simctlOk({"fault", "PRIM", "cut-off"}));
    ASSERT_TRUE(waitFor(
        [&] {
            return pair->logs(Mirror).contains("ROLE SWITCH on " + mirror) &&
                   clusterAddressOn(PairNetwork::Mirror);
        },
        "the mirror took over with the cluster address"));
    ASSERT_TRUE(network.setHostsLinked(false));
    ASSERT_TRUE(network.setConnected(PairNetwork::Primary, true));
    ASSERT_EQ(pair->show("PRIM", "open_mode"), "READ WRITE");
    ASSERT_EQ(pair->show("STBY", "open_mode"), "READ WRITE");
    ASSERT_TRUE(clusterAddressOn(PairNetwork::Primary));

    const QString raised = "!!! TWO PRIMARIES: another host answers for it on eth0";
    ASSERT_TRUE(waitFor(
        [&] { return pair->logs(Primary).contains(raised) && pair->logs(Mirror).contains(raised); },
        "both primaries raised the alarm", kMinuteCheckWithinMs));
    for (Host host : {Primary, Mirror}) {
        const QString logs = pair->logs(host);
        EXPECT_EQ(logs.count("440:" + raised), 1) << linesWith(logs, {"TWO PRIMARIES"});
        const QString page = getFromOutsider(pair->address(host), "/");
        EXPECT_TRUE(page.contains("Next: two primaries: find which database the clients write to"))
            << page.toStdString();
        EXPECT_TRUE(page.contains("Last error: " + raised)) << page.toStdString();
    }

    ASSERT_TRUE(network.setHostsLinked(true));
    ASSERT_TRUE(simctlOk({"clear", "PRIM", "cut-off"}));
    ASSERT_TRUE(waitFor(
        [&] {
            return pair->logs(Mirror).contains(
                       "Two primaries no longer seen: no other host answers for the cluster "
                       "address " +
                       cluster) &&
                   pair->logs(Primary).contains(
                       "Two primaries no longer seen: this host released the cluster address");
        },
        "both series ended once the old primary stepped down", kMinuteCheckWithinMs));
    EXPECT_EQ(stored(Primary, "ROLE"), "MIRROR");
    EXPECT_TRUE(clusterAddressOn(PairNetwork::Mirror));
    EXPECT_FALSE(clusterAddressOn(PairNetwork::Primary));
    EXPECT_EQ(pair->logs(Mirror).count("440:" + raised), 1);
    EXPECT_TRUE(pair->logs(Mirror).contains("\"SWITCH\" delivered to the old primary " + primary));
}

// The mirror's configuration database replaced by a rename while it runs (a copy renamed over
// it), then the primary's database stopped: the failover stores the role PRIMARY in the file now
// at the path, not in the one the program had open, so a restart of the new primary keeps it: no
// second failover, the address kept.
TEST_F(Pair, RoleTakenAfterTheFileWasReplacedIsStoredAndKeptOverARestart) {
    startBoth();
    ASSERT_TRUE(waitFor([&] { return clusterAddressOn(PairNetwork::Primary); },
                        "the cluster address on the primary"));
    ASSERT_TRUE(waitCaughtUp(lastArchived() + 2));

    const QString database = pair->configDatabase(Mirror);
    ASSERT_TRUE(QFile::copy(database, database + ".new"));
    ASSERT_EQ(std::rename(qPrintable(database + ".new"), qPrintable(database)), 0);
    ASSERT_TRUE(simctlOk({"fault", "PRIM", "down"}));
    ASSERT_TRUE(waitFor([&] { return pair->logs(Mirror).contains("ROLE SWITCH is ready"); },
                        "the mirror took over"));
    ASSERT_TRUE(waitFor([&] { return clusterAddressOn(PairNetwork::Mirror); },
                        "the cluster address on the new primary"));
    EXPECT_EQ(stored(Mirror, "ROLE"), "PRIMARY");
    const QString logs = pair->logs(Mirror);
    EXPECT_FALSE(logs.contains("NOT stored")) << linesWith(logs, {"stored", "readonly"});
    EXPECT_FALSE(logs.contains("attempt to write a readonly database"));

    stop(Mirror);
    start(Mirror);
    const qsizetype failovers = pair->logs(Mirror).count("Activate MIRROR WITH IP-SWITCH");
    EXPECT_TRUE(holdsFor(
        kNoSecondFailoverMs,
        [&] {
            return pair->logs(Mirror).count("Activate MIRROR WITH IP-SWITCH") == failovers &&
                   stored(Mirror, "ROLE") == "PRIMARY";
        },
        "no second failover after the restart"));
    EXPECT_TRUE(waitFor([&] { return clusterAddressOn(PairNetwork::Mirror); },
                        "the restarted new primary holds the cluster address"));
    EXPECT_TRUE(
        getFromOutsider(pair->address(Mirror), "/").contains("This host is PRIMARY since "));
}

// The primary's database stopped while its program runs: the old primary hears "SWITCH" and
// steps down. The new primary's page asks for the new mirror on it; the step-down leaves the old
// primary's stopped database as it is (no restart into standby).
TEST_F(Pair, AfterAFailoverTheNewPrimaryAsksForANewMirrorAndTheOldDatabaseIsLeftAlone) {
    ASSERT_NO_FATAL_FAILURE(failOverHeard());
    const QString primary = pair->address(Primary);
    const QString mirror = pair->address(Mirror);

    QString page;
    EXPECT_TRUE(waitFor(
        [&] {
            page = getFromOutsider(mirror, "/");
            return page.contains("Next: build a new mirror on " + primary +
                                 " (the old primary): until then no standby follows this "
                                 "database.");
        },
        "the new primary's page asks for the new mirror"))
        << page.toStdString();
    EXPECT_TRUE(getFromOutsider(primary, "/").contains("then build a new mirror on this host"));
    EXPECT_TRUE(holdsFor(
        kAfterTheStepDownMs,
        [&] {
            return pair->show("PRIM", "status") == "DOWN" &&
                   !pair->logs(Primary).contains("mirror_back_to_standby");
        },
        "the old primary's database stays down"));
}
