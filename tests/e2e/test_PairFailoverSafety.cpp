// One primary at a time on the namespaced pair: a mirror cut off from everything does not take
// over; a failover the old primary did not hear is settled once the link returns; a role that
// cannot be stored is kept without a second failover. Each host's default gateway is the
// switch's own address.

#include <QFile>
#include <QRegularExpression>

#include "tests/e2e/PairFixture.h"

namespace {

using Pair = PairFixture;

// The hosts' Oracle clients give up on a host that does not answer after this many seconds
// (TCP.CONNECT_TIMEOUT), so each probe of a cut-off primary ends soon.
const QString kConnectTimeoutSeconds = QStringLiteral("5");

// Longest time from the link's return until one host alone holds the cluster address.
constexpr qint64 kSettledWithinMs = 90000;
// How long a cut-off mirror is watched: many of its watchdog's probes.
constexpr qint64 kCutOffWatchMs = 3 * 60 * 1000;
// Longer than the two probes after which a mirror's role armed again would fail over again.
constexpr qint64 kNoSecondFailoverMs = 40000;
// Longest time for a primary's minute tick to add a lost cluster address again (a tick, the
// open-mode read, the duplicate address detection).
constexpr qint64 kAddedAgainWithinMs = 150000;
// Longer than a minute: every host's minute tick runs at least once meanwhile.
constexpr qint64 kMoreThanATickMs = 75000;
// Several of a watchdog's failovers asked for (two failed probes each).
constexpr qint64 kSeveralFailoversMs = 60000;

// The pair after a failover during a link cut: the routes between the hosts cut both ways, the
// primary's database open.
class LinkCutPair : public PairFixture {
  protected:
    // Cuts the link until the mirror took over.
    void cutUntilTakenOver() {
        ASSERT_TRUE(simctlOk({"connect-timeout", kConnectTimeoutSeconds}));
        ASSERT_NO_FATAL_FAILURE(startSettled());
        ASSERT_TRUE(pair->network()->setHostsLinked(false));
        // The mirror's logons to the primary's database time out as across a cut network.
        ASSERT_TRUE(simctlOk({"fault", "PRIM", "cut-off"}));
        ASSERT_TRUE(waitFor(
            [&] { return pair->logs(Mirror).contains("ROLE SWITCH on " + pair->address(Mirror)); },
            "the mirror took over"));
    }
    // Restores the link until the old primary stepped down and the new one holds the address.
    void restoreUntilSettled() {
        ASSERT_TRUE(pair->network()->setHostsLinked(true));
        ASSERT_TRUE(simctlOk({"clear", "PRIM", "cut-off"}));
        ASSERT_TRUE(waitFor(
            [&] {
                return stored(Primary, "ROLE") == "MIRROR" &&
                       !clusterAddressOn(PairNetwork::Primary) &&
                       clusterAddressOn(PairNetwork::Mirror);
            },
            "the old primary stepped down and the new one holds the cluster address",
            kSettledWithinMs));
    }
};

// The cell of a status page's row (the text between "<td id=`id`>" and its "</td>").
QString pageCell(const QString& page, const QString& id) {
    const QRegularExpression cell("<td id=" + id + ">(.*?)</td>");
    return cell.match(page).captured(1);
}

}  // namespace

// The routes between the hosts cut both ways, the primary's database open: the mirror still
// reaches its gateway and takes over, but the old primary keeps the cluster address (the new
// one never adds an address another host answers for) and the mirror says what it could not
// verify. When the link returns, the "SWITCH" offered again reaches the old primary: it steps
// down, stores MIRROR and raises the alarm; the new primary then takes the address.
TEST_F(LinkCutPair, LinkCutBothWaysSettlesOnOnePrimaryWhenItReturns) {
    const QString primary = pair->address(Primary);
    const QString mirror = pair->address(Mirror);
    ASSERT_NO_FATAL_FAILURE(cutUntilTakenOver());
    const QString mirrorLogs = pair->logs(Mirror);
    // The probe limit passed with the primary still down, and the line says so.
    EXPECT_TRUE(mirrorLogs.contains("PRIMARY still not available !!! PingDB = 2"));
    EXPECT_FALSE(mirrorLogs.contains("PRIMARY now available !!! PingDB = 2"));
    EXPECT_TRUE(mirrorLogs.contains("\"SWITCH\" not delivered to the old primary " + primary));
    EXPECT_TRUE(mirrorLogs.contains("the primary's last redo not rescued"));
    EXPECT_FALSE(mirrorLogs.contains("Public IP on PRIMARY released"));
    EXPECT_FALSE(mirrorLogs.contains("Public IP on NEW PRIMARY is set to"));
    EXPECT_EQ(stored(Mirror, "ROLE"), "PRIMARY");
    EXPECT_EQ(stored(Primary, "ROLE"), "PRIMARY");
    EXPECT_TRUE(clusterAddressOn(PairNetwork::Primary));
    EXPECT_FALSE(clusterAddressOn(PairNetwork::Mirror));

    ASSERT_NO_FATAL_FAILURE(restoreUntilSettled());
    const QString alarm =
        "!!! Create new mirror on this primary machine !!! Stepped down on "
        "\"SWITCH\" from " +
        mirror + ", the PRIMARY now: this database served on its own since";
    const QString oldPrimaryLogs = pair->logs(Primary);
    EXPECT_TRUE(oldPrimaryLogs.contains(alarm));
    EXPECT_TRUE(oldPrimaryLogs.contains("440:" + alarm)) << "no error line";
    EXPECT_TRUE(pair->logs(Mirror).contains("\"SWITCH\" delivered to the old primary " + primary));
    // Both status pages say at their top what each host is since when, and what comes next.
    const QString oldPage = getFromOutsider(primary, "/");
    EXPECT_TRUE(oldPage.contains("This host is MIRROR since ")) << oldPage.toStdString();
    EXPECT_TRUE(oldPage.contains("Next: save the writes this database took since"));
    const QString newPage = getFromOutsider(mirror, "/");
    EXPECT_TRUE(newPage.contains("This host is PRIMARY since ")) << newPage.toStdString();
    EXPECT_TRUE(newPage.contains("Next: build a new mirror on " + primary));
}

// After the settled link-cut failover the new primary's database stops. The old primary, stored
// MIRROR now with its step-down, but with its database still open read write (never rebuilt),
// must not "activate" it and take over: it asks for no step-down, takes no address, stores no
// role, leaves its database as it is and says once that it awaits its rebuild.
TEST_F(LinkCutPair, OldPrimaryThatIsNoStandbyDoesNotTakeOverAgain) {
    ASSERT_NO_FATAL_FAILURE(cutUntilTakenOver());
    ASSERT_NO_FATAL_FAILURE(restoreUntilSettled());
    ASSERT_EQ(pair->show("PRIM", "open_mode"), "READ WRITE");
    const qsizetype switches = pair->logs(Primary).count("Perfom ROLE_SWITCH");

    ASSERT_TRUE(simctlOk({"fault", "STBY", "down"}));
    const QString text = "!!! NO FAILOVER: PRIMARY " + pair->address(Mirror) +
                         " does not answer, and this host's database (ORCL on " +
                         pair->address(Primary) +
                         ") is an old primary's, no standby: its primary stepped down at ";
    ASSERT_TRUE(waitFor([&] { return pair->logs(Primary).contains(text); },
                        "the old primary refused to fail over"));
    EXPECT_TRUE(holdsFor(
        kSeveralFailoversMs,
        [&] {
            const QString logs = pair->logs(Primary);
            return logs.count("Perfom ROLE_SWITCH") == switches &&
                   !logs.contains("MIRROR is activated !") &&
                   !logs.contains("Activate MIRROR WITH IP-SWITCH") &&
                   stored(Primary, "ROLE") == "MIRROR" && stored(Mirror, "ROLE") == "PRIMARY" &&
                   !clusterAddressOn(PairNetwork::Primary) &&
                   clusterAddressOn(PairNetwork::Mirror) &&
                   pair->show("PRIM", "open_mode") == "READ WRITE";
        },
        "the old primary stays the mirror, the new primary keeps its role and address"));
    const QString logs = pair->logs(Primary);
    EXPECT_EQ(logs.count("440:" + text), 1) << linesWith(logs, {"NO FAILOVER", "PingDB"});
    EXPECT_FALSE(pair->logs(Mirror).contains("Stepped down on"));
    const QString page = getFromOutsider(pair->address(Primary), "/");
    EXPECT_TRUE(page.contains("create the standby again on this host from the running primary."))
        << page.toStdString();
}

// The mirror's cable pulled: it reaches neither the primary nor its gateway, so it may be the
// one cut off. Over three minutes of its watchdog's probes it never takes over, and says why.
TEST_F(Pair, MirrorCutOffFromEverythingDoesNotTakeOver) {
    ASSERT_TRUE(simctlOk({"connect-timeout", kConnectTimeoutSeconds}));
    ASSERT_NO_FATAL_FAILURE(startSettled());

    ASSERT_EQ(pair->setCutOff(Mirror, true).toStdString(), "");
    EXPECT_TRUE(holdsFor(
        kCutOffWatchMs,
        [&] {
            return !pair->logs(Mirror).contains("Activate MIRROR WITH IP-SWITCH") &&
                   stored(Mirror, "ROLE") == "MIRROR" && !clusterAddressOn(PairNetwork::Mirror);
        },
        "the cut-off mirror stays the mirror"));
    const QString text = "!!! NO FAILOVER: PRIMARY " + pair->address(Primary) +
                         " does not answer, and the default gateway " + pair->network()->gateway() +
                         " on eth0 gave no answer";
    const QString logs = pair->logs(Mirror);
    EXPECT_TRUE(logs.contains(text)) << linesWith(logs, {"DB Ping", "FAILOVER", "PRIMARY now"});
    EXPECT_TRUE(logs.contains("440:" + text)) << "no error line";
    EXPECT_NE(pair->show("STBY", "open_mode"), "READ WRITE");
    EXPECT_EQ(stored(Primary, "ROLE"), "PRIMARY");
    EXPECT_TRUE(clusterAddressOn(PairNetwork::Primary));
}

// The link cut, the mirror failed over unheard, then both programs restarted during the cut: the
// owed step-down is stored with the new role, so the restarted new primary goes on offering
// "SWITCH". When the link returns the old primary, started as PRIMARY, hears it and steps down,
// and the new primary takes the cluster address.
TEST_F(Pair, BothRestartedDuringALinkCutStillSettleOnOnePrimary) {
    ASSERT_TRUE(simctlOk({"connect-timeout", kConnectTimeoutSeconds}));
    ASSERT_NO_FATAL_FAILURE(startSettled());
    PairNetwork& network = *pair->network();
    const QString primary = pair->address(Primary);
    const QString mirror = pair->address(Mirror);

    ASSERT_TRUE(network.setHostsLinked(false));
    ASSERT_TRUE(simctlOk({"fault", "PRIM", "cut-off"}));
    ASSERT_TRUE(waitFor([&] { return pair->logs(Mirror).contains("ROLE SWITCH on " + mirror); },
                        "the mirror took over"));
    EXPECT_EQ(stored(Mirror, "STEPDOWN_OWED"), primary);

    stop(Primary);
    stop(Mirror);
    startBoth();
    // Each load says once (in the detail log) whether the cluster address is set: both
    // restarted programs loaded.
    const QString loaded = QStringLiteral("Func Logging - Public IP is ");
    ASSERT_TRUE(waitFor(
        [&] {
            return pair->logs(Primary).count(loaded) >= 2 && pair->logs(Mirror).count(loaded) >= 2;
        },
        "both programs loaded again during the cut"));
    EXPECT_TRUE(pair->logs(Mirror).contains("\"SWITCH\" owed to the old primary " + primary +
                                            " since the failover before this start"));
    EXPECT_EQ(stored(Primary, "ROLE"), "PRIMARY");
    EXPECT_EQ(stored(Mirror, "ROLE"), "PRIMARY");

    ASSERT_TRUE(network.setHostsLinked(true));
    ASSERT_TRUE(simctlOk({"clear", "PRIM", "cut-off"}));
    ASSERT_TRUE(waitFor(
        [&] {
            return stored(Primary, "ROLE") == "MIRROR" && !clusterAddressOn(PairNetwork::Primary) &&
                   clusterAddressOn(PairNetwork::Mirror);
        },
        "the old primary stepped down and the new one holds the cluster address",
        kSettledWithinMs));
    EXPECT_TRUE(pair->logs(Mirror).contains("\"SWITCH\" delivered to the old primary " + primary));
    EXPECT_EQ(stored(Mirror, "STEPDOWN_OWED"), "");
    EXPECT_EQ(stored(Mirror, "ROLE"), "PRIMARY");
}

// The old primary's program and database stopped and its address gone (as after a reboot): the
// mirror fails over unheard and takes the address. Started again behind a cut link, the old
// primary still stores PRIMARY with its database down and does not add the address. When the new
// primary loses it (a network restart there), the new primary adds it again at its minute tick;
// the old primary, whose database does not answer READ WRITE, never takes it.
TEST_F(Pair, LostClusterAddressGoesBackToThePrimaryWhoseDatabaseServes) {
    ASSERT_NO_FATAL_FAILURE(failOverUnheardBehindACutLink());
    const QString cluster = pair->network()->clusterAddress();
    start(Primary);
    ASSERT_TRUE(waitFor(
        [&] {
            return pair->logs(Primary).contains(
                "Public IP " + cluster +
                " not on this host and not added: this host's database answers");
        },
        "the old primary did not add the cluster address"));
    EXPECT_EQ(stored(Primary, "ROLE"), "PRIMARY");

    ASSERT_TRUE(removeClusterAddress(PairNetwork::Mirror));
    ASSERT_TRUE(waitFor(
        [&] {
            return clusterAddressOn(PairNetwork::Mirror) || clusterAddressOn(PairNetwork::Primary);
        },
        "the cluster address added again", kAddedAgainWithinMs));
    EXPECT_TRUE(holdsFor(
        kMoreThanATickMs,
        [&] {
            return clusterAddressOn(PairNetwork::Mirror) && !clusterAddressOn(PairNetwork::Primary);
        },
        "the new primary holds the cluster address, the old one does not"));
    const QString logs = pair->logs(Primary);
    EXPECT_TRUE(logs.contains("Public IP " + cluster +
                              " not on this host and not added: this host's database answers"))
        << linesWith(logs, {"Public IP"});
}

// The mirror's configuration database spoilt while it runs (garbage over its first pages), then
// the primary's database stopped: the failover can neither store the role PRIMARY nor read the
// settings back. The new primary holds the role all the same (its page says PRIMARY, the
// address stays), stores it within a minute of the file being good again, and a restart keeps
// it: no second failover.
TEST_F(Pair, RoleNotStoredDuringTheSwitchIsHeldAndStoredOnceTheFileIsGood) {
    startBoth();
    ASSERT_TRUE(waitFor([&] { return clusterAddressOn(PairNetwork::Primary); },
                        "the cluster address on the primary"));
    ASSERT_TRUE(waitCaughtUp(lastArchived() + 2));
    const QString mirror = pair->address(Mirror);

    QFile database(pair->configDatabase(Mirror));
    ASSERT_TRUE(database.open(QIODevice::ReadWrite));
    const QByteArray good = database.read(16 * 1024);
    ASSERT_TRUE(database.seek(0));
    ASSERT_EQ(database.write(QByteArray(good.size(), '\xA5')), good.size());
    database.close();
    ASSERT_TRUE(simctlOk({"fault", "PRIM", "down"}));
    ASSERT_TRUE(waitFor([&] { return pair->logs(Mirror).contains("ROLE SWITCH is ready"); },
                        "the mirror took over"));
    ASSERT_TRUE(waitFor([&] { return clusterAddressOn(PairNetwork::Mirror); },
                        "the cluster address on the new primary"));
    EXPECT_TRUE(pair->logs(Mirror).contains("3709:!!! ROLE PRIMARY NOT stored in "));
    const QString page = getFromOutsider(mirror, "/");
    EXPECT_TRUE(page.contains("role PRIMARY &middot;")) << page.toStdString();
    EXPECT_TRUE(page.contains("This host is PRIMARY since ")) << page.toStdString();

    ASSERT_TRUE(database.open(QIODevice::ReadWrite));
    ASSERT_EQ(database.write(good), good.size());
    database.close();
    ASSERT_TRUE(waitFor([&] { return stored(Mirror, "ROLE") == "PRIMARY"; },
                        "the role PRIMARY stored once the file is good again"));
    EXPECT_TRUE(pair->logs(Mirror).contains("ROLE PRIMARY stored in "));
    EXPECT_TRUE(clusterAddressOn(PairNetwork::Mirror));

    pair->stop(Mirror);
    ASSERT_NO_FATAL_FAILURE(start(Mirror));
    const qsizetype failovers = pair->logs(Mirror).count("Activate MIRROR WITH IP-SWITCH");
    EXPECT_TRUE(holdsFor(
        kNoSecondFailoverMs,
        [&] {
            return pair->logs(Mirror).count("Activate MIRROR WITH IP-SWITCH") == failovers &&
                   clusterAddressOn(PairNetwork::Mirror) && !clusterAddressOn(PairNetwork::Primary);
        },
        "the restarted new primary keeps its role and the address"));
    EXPECT_TRUE(getFromOutsider(mirror, "/").contains("role PRIMARY &middot;"));
}

// After a failover each host's page shows the status of its new role, read again as at the
// start: on the new primary its own database READ WRITE with a green light (not the "---" the
// watchdog wrote), not the mirror's READ WRITE of the activation, and the primary's task line;
// on the old primary, stepped down, the task line of a mirror.
TEST_F(Pair, StatusPagesFollowTheRolesAfterAFailover) {
    ASSERT_NO_FATAL_FAILURE(failOverHeard());
    const QString primary = pair->address(Primary);
    const QString mirror = pair->address(Mirror);

    const QString newTask = "PRIMARY on local host --&gt; SID: " + stored(Mirror, "LOCAL_SID");
    QString newPage;
    EXPECT_TRUE(waitFor(
        [&] {
            newPage = getFromOutsider(mirror, "/");
            return pageCell(newPage, "my_task") == newTask &&
                   pageCell(newPage, "pom").contains("READ WRITE");
        },
        "the new primary's page shows its role's status"))
        << newPage.toStdString();
    EXPECT_TRUE(pageCell(newPage, "pom").contains("background: #008000")) << newPage.toStdString();
    EXPECT_FALSE(pageCell(newPage, "mom").contains("READ WRITE")) << newPage.toStdString();

    const QString oldTask = stored(Primary, "REMOTE_SID") + "@" +
                            stored(Primary, "REMOTE_HOST_NAME") + " --&gt; " +
                            stored(Primary, "LOCAL_SID") + "@" + stored(Primary, "LOCAL_HOST_NAME");
    QString oldPage;
    EXPECT_TRUE(waitFor(
        [&] {
            oldPage = getFromOutsider(primary, "/");
            return pageCell(oldPage, "my_task") == oldTask;
        },
        "the old primary's page shows a mirror's task"))
        << oldPage.toStdString();
}
