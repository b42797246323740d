// The roles on the namespaced pair after a failover: the cluster address goes only to a primary
// whose database serves, two primaries are raised on both, the role taken is stored in the
// configuration database at its path, and the new primary's page asks for the new mirror while
// the old primary's database is left as the step-down found it.

#include <cstdio>

#include <QFile>

#include "startup_config/SqliteDb.h"
#include "tests/e2e/PairFixture.h"

namespace {

using Pair = PairFixture;

// The role stored in a host's configuration database, as a role tool or a DBA would.
void storeRoleByHand(const DemoPair& pair, DemoPair::Host host, const char* role) {
    SqliteDb config;
    config.open(pair.configDatabase(host));
    ASSERT_TRUE(config.isOpen());
    config.exec("update CONFIG set VAL = ? where VAR = 'ROLE'", {QString(role)});
}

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
// new primary is restarted owing no step-down (its row cleared, as after a "SWITCH" it took for
// delivered and the old primary dropped). The cable back while the routes between the hosts
// stay cut: both hosts PRIMARY, both databases READ WRITE, both holding the address. Each finds
// the other answering for it at its minute tick and raises two primaries, with its page's next
// step. Once the link returns, the new primary, whose stored takeover ended the incarnation the
// old one's database is still in, finds the old one still primary and tells it to step down; it
// does, and both series end.
TEST_F(Pair, TwoPrimariesAreRaisedOnBothUntilOneStepsDown) {
    ASSERT_TRUE(simctlOk({"connect-timeout", kConnectTimeoutSeconds}));
    ASSERT_NO_FATAL_FAILURE(startSettled());
    PairNetwork& network = *pair->network();
    const QString primary = pair->address(Primary);
    const QString mirror = pair->address(Mirror);

    // Neither host's database is reached from the other while they are cut apart.
    ASSERT_EQ(pair->setCutOff(Primary, true).toStdString(), "");
    ASSERT_TRUE(waitFor(
        [&] {
            return pair->logs(Mirror).contains("ROLE SWITCH on " + mirror) &&
                   clusterAddressOn(PairNetwork::Mirror);
        },
        "the mirror took over with the cluster address"));
    ASSERT_TRUE(network.setHostsLinked(false));
    stop(Mirror);
    {
        SqliteDb config;
        config.open(pair->configDatabase(Mirror));
        ASSERT_TRUE(config.isOpen());
        config.exec("update CONFIG set VAL = '' where VAR = 'STEPDOWN_OWED'");
    }
    start(Mirror);
    ASSERT_TRUE(waitFor([&] { return pair->logs(Mirror).count("Public IP is ") >= 2; },
                        "the new primary started again"));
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
            return pair->logs(Mirror).contains("Two primaries no longer seen: ") &&
                   pair->logs(Primary).contains(
                       "Two primaries no longer seen: this host released the cluster address");
        },
        "both series ended once the old primary stepped down", kMinuteCheckWithinMs));
    EXPECT_EQ(stored(Primary, "ROLE"), "MIRROR");
    EXPECT_TRUE(clusterAddressOn(PairNetwork::Mirror));
    EXPECT_FALSE(clusterAddressOn(PairNetwork::Primary));
    const QString logs = pair->logs(Mirror);
    EXPECT_EQ(logs.count("440:" + raised), 1);
    EXPECT_TRUE(
        logs.contains("\"SWITCH\" owed to the partner " + primary +
                      ", PRIMARY with a database in the incarnation this host's takeover ended"))
        << linesWith(logs, {"SWITCH"});
    EXPECT_TRUE(logs.contains("\"SWITCH\" delivered to the old primary " + primary));
}

// After a failover the old primary heard (its database stopped), the new primary's program is
// restarted, and the old primary is started again with ROLE PRIMARY stored back (as a role tool
// would) and its database opened, while the new primary holds the cluster address. Both raise
// two primaries: the old one finds another host answering for the address, the new one finds its
// partner's database READ WRITE, opened since its own activation, in the incarnation its stored
// takeover ended. The new primary offers the step-down; the old one steps down once it hears it,
// and both series end: its database, still READ WRITE in the instance that was told, counts as
// an old primary's that stepped down, also after the new primary's program is restarted again.
TEST_F(Pair, TwoPrimariesWithOneHolderAreRaisedOnBothUntilTheOlderStepsDown) {
    ASSERT_NO_FATAL_FAILURE(failOverHeard());
    const QString primary = pair->address(Primary);
    ASSERT_NO_FATAL_FAILURE(restart(Mirror));
    stop(Primary);
    const QString opened = pair->sqlplusAsSysdba(Primary, "startup");
    ASSERT_FALSE(opened.startsWith("FAILED:")) << opened.toStdString();
    ASSERT_EQ(pair->show("PRIM", "open_mode"), "READ WRITE");
    ASSERT_NO_FATAL_FAILURE(storeRoleByHand(*pair, Primary, "PRIMARY"));
    const qsizetype steppedDown = pair->logs(Primary).count("ROLE SWITCH is ready");
    start(Primary);

    const QString refused =
        "NOT set: another host answers for it on eth0 (duplicate address detection, arping -D, "
        "got a reply), while this host " +
        primary + " is PRIMARY with its database READ WRITE: TWO PRIMARIES";
    const QString partnerRaised = "440:!!! TWO PRIMARIES: the database of the partner " + primary +
                                  " (REMOTE_TNS) answers READ WRITE";
    ASSERT_TRUE(waitFor(
        [&] {
            return pair->logs(Primary).contains(refused) &&
                   pair->logs(Mirror).contains(partnerRaised);
        },
        "both hosts raised two primaries", kMinuteCheckWithinMs));
    ASSERT_TRUE(waitFor(
        [&] {
            return pair->logs(Primary).count("ROLE SWITCH is ready") > steppedDown &&
                   pair->logs(Primary).contains(
                       "Two primaries no longer seen: this host released the cluster address") &&
                   pair->logs(Mirror).contains("Two primaries no longer seen: ");
        },
        "the old primary stepped down on the offer and both series ended", kMinuteCheckWithinMs));
    EXPECT_EQ(stored(Primary, "ROLE"), "MIRROR");
    const QString logs = pair->logs(Mirror);
    EXPECT_TRUE(logs.contains("\"SWITCH\" owed to the partner " + primary))
        << linesWith(logs, {"SWITCH", "TWO PRIMARIES"});
    EXPECT_TRUE(logs.contains("\"SWITCH\" delivered to the old primary " + primary));
    // Told, its database still READ WRITE in the instance that was told: no second alarm.
    EXPECT_EQ(pair->show("PRIM", "open_mode"), "READ WRITE");
    EXPECT_EQ(logs.count(partnerRaised), 1) << linesWith(logs, {"TWO PRIMARIES"});
    EXPECT_TRUE(clusterAddressOn(PairNetwork::Mirror));
    EXPECT_FALSE(clusterAddressOn(PairNetwork::Primary));

    // The last delivered offer is stored: restarted, the new primary still counts the told
    // instance as stepped down.
    ASSERT_NO_FATAL_FAILURE(restart(Mirror));
    EXPECT_TRUE(holdsFor(
        kMoreThanATickMs, [&] { return pair->logs(Mirror).count(partnerRaised) == 1; },
        "no second alarm after the new primary's restart"));
    EXPECT_TRUE(pair->logs(Mirror).contains("taken for an old primary that stepped down"))
        << linesWith(pair->logs(Mirror), {"TWO PRIMARIES", "stepped down"});
}

// The failover from a stopped primary database, with writes on the new primary since. The old
// primary's database is started again in the incarnation the failover ended while its program
// is stopped: the new primary rightly owes it a step-down and offers it, undelivered. Before an
// offer is delivered, a DBA opens that database with RESETLOGS by hand, sets its stored role back
// to PRIMARY and starts its program: its incarnation's change is now the higher. The owed order's
// reason is gone: the new primary withdraws it (checked again before its next offer) and the old
// one would refuse it. Neither host took over from the other's database as it is now: both raise
// two primaries naming the failover's time as the time since which the writes may differ,
// neither tells the other to step down, and the new primary keeps its role, its cluster address
// and its writes.
TEST_F(Pair, ResetlogsByHandOnTheOldPrimaryIsRaisedOnBothAndNeitherStepsDown) {
    ASSERT_NO_FATAL_FAILURE(failOverHeard());
    const QString primary = pair->address(Primary);
    const QString mirror = pair->address(Mirror);
    ASSERT_TRUE(simctlOk({"switch", "STBY", "3"}));
    const QString newChange = pair->show("STBY", "resetlogs_change");
    const int newSequence = pair->show("STBY", "current_sequence").toInt();
    const QString activation = stored(Mirror, "ACTIVATION");
    const QString failoverTime = activation.section(';', 2, 2);
    ASSERT_EQ(activation.section(';', 0, 0), newChange) << activation.toStdString();
    ASSERT_FALSE(failoverTime.isEmpty()) << activation.toStdString();

    stop(Primary);
    // Opened, it takes writes of its own.
    const QString started = pair->sqlplusAsSysdba(Primary, "startup;");
    ASSERT_FALSE(started.startsWith("FAILED:")) << started.toStdString();
    ASSERT_TRUE(simctlOk({"switch", "PRIM", "2"}));
    const QString owed = "\"SWITCH\" owed to the partner " + primary +
                         ", PRIMARY with a database in the incarnation this host's takeover ended";
    ASSERT_TRUE(waitFor(
        [&] {
            return pair->logs(Mirror).contains(owed) &&
                   pair->logs(Mirror).contains("\"SWITCH\" offered again to " + primary);
        },
        "the new primary owes the old one a step-down and offers it", kMinuteCheckWithinMs));
    ASSERT_EQ(stored(Mirror, "STEPDOWN_OWED"), primary);
    // Then the open with RESETLOGS after a recovery cancelled.
    const QString opened = pair->sqlplusAsSysdba(
        Primary,
        "shutdown immediate;\nstartup mount;\nalter database recover database until cancel;\n"
        "alter database recover cancel;\nalter database open resetlogs;");
    ASSERT_FALSE(opened.startsWith("FAILED:")) << opened.toStdString();
    ASSERT_EQ(pair->show("PRIM", "open_mode"), "READ WRITE") << opened.toStdString();
    ASSERT_GT(pair->show("PRIM", "resetlogs_change").toLongLong(), newChange.toLongLong());
    ASSERT_NO_FATAL_FAILURE(storeRoleByHand(*pair, Primary, "PRIMARY"));
    const qsizetype steppedDown = pair->logs(Primary).count("ROLE SWITCH is ready");
    start(Primary);

    // Each host's alarm that neither steps down: the old primary's new series, and the new
    // primary's, raised again when it withdrew the order (its earlier alarm told the partner to
    // step down).
    const QString raisedOnOld = "!!! TWO PRIMARIES: the database of the partner " + mirror;
    const QString raisedOnNew = "!!! TWO PRIMARIES: the database of the partner " + primary;
    const QString neither = "neither host steps down on its own";
    const auto alarmOf = [&](Host host) -> QString {
        const QString raised = host == Primary ? raisedOnOld : raisedOnNew;
        for (const QString& line : pair->logs(host).split('\n'))
            if (line.contains(raised) && line.contains(neither)) return line;
        return QString();
    };
    ASSERT_TRUE(waitFor([&] { return !alarmOf(Primary).isEmpty() && !alarmOf(Mirror).isEmpty(); },
                        "both hosts raised two primaries where neither steps down",
                        kMinuteCheckWithinMs));
    EXPECT_TRUE(
        pair->logs(Mirror).contains("\"SWITCH\" owed to the partner " + primary + " withdrawn: "))
        << linesWith(pair->logs(Mirror), {"SWITCH"});
    EXPECT_TRUE(holdsFor(
        kMoreThanATickMs,
        [&] {
            return stored(Mirror, "ROLE") == "PRIMARY" && clusterAddressOn(PairNetwork::Mirror) &&
                   stored(Primary, "ROLE") == "PRIMARY" &&
                   pair->logs(Primary).count("ROLE SWITCH is ready") == steppedDown &&
                   !pair->logs(Primary).contains("\"SWITCH\" offered again") &&
                   stored(Mirror, "STEPDOWN_OWED").isEmpty();
        },
        "neither host tells the other to step down"));
    EXPECT_EQ(pair->logs(Primary).count("440:" + raisedOnOld), 1)
        << linesWith(pair->logs(Primary), {"TWO PRIMARIES"});
    for (Host host : {Primary, Mirror}) {
        const QString line = alarmOf(host);
        EXPECT_TRUE(line.contains("Writes may differ since " + failoverTime)) << line.toStdString();
        const QString page = getFromOutsider(pair->address(host), "/");
        EXPECT_TRUE(page.contains("Next: two primaries: find which database the clients write to"))
            << page.toStdString();
    }
    EXPECT_EQ(stored(Primary, "ROLE"), "PRIMARY");
    EXPECT_FALSE(clusterAddressOn(PairNetwork::Primary));
    // The new primary's writes: its database open in its own incarnation, the redo going on.
    EXPECT_EQ(pair->show("STBY", "open_mode"), "READ WRITE");
    EXPECT_EQ(pair->show("STBY", "resetlogs_change"), newChange);
    EXPECT_GE(pair->show("STBY", "current_sequence").toInt(), newSequence);
}
