// One primary at a time on the namespaced pair: a mirror cut off from everything does not take
// over; a failover the old primary did not hear is settled once the link returns; a role that
// cannot be stored is kept without a second failover. Each host's default gateway is the
// switch's own address.

#include <cstdio>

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

// The lines of `text` that hold one of `words`, for a failure report.
std::string linesWith(const QString& text, const QStringList& words) {
    QStringList kept;
    for (const QString& line : text.split('\n'))
        for (const QString& word : words)
            if (line.contains(word)) {
                kept << line;
                break;
            }
    return kept.join('\n').right(6000).toStdString();
}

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
TEST_F(Pair, LinkCutBothWaysSettlesOnOnePrimaryWhenItReturns) {
    ASSERT_TRUE(simctlOk({"connect-timeout", kConnectTimeoutSeconds}));
    ASSERT_NO_FATAL_FAILURE(startSettled());
    PairNetwork& network = *pair->network();
    const QString primary = pair->address(Primary);
    const QString mirror = pair->address(Mirror);

    ASSERT_TRUE(network.setHostsLinked(false));
    // The mirror's logons to the primary's database time out as across a cut network.
    ASSERT_TRUE(simctlOk({"fault", "PRIM", "cut-off"}));
    ASSERT_TRUE(waitFor([&] { return pair->logs(Mirror).contains("ROLE SWITCH on " + mirror); },
                        "the mirror took over"));
    const QString mirrorLogs = pair->logs(Mirror);
    EXPECT_TRUE(mirrorLogs.contains("\"SWITCH\" not delivered to the old primary " + primary));
    EXPECT_TRUE(mirrorLogs.contains("the primary's last redo not rescued"));
    EXPECT_FALSE(mirrorLogs.contains("Public IP on PRIMARY released"));
    EXPECT_FALSE(mirrorLogs.contains("Public IP on NEW PRIMARY is set to"));
    EXPECT_EQ(stored(Mirror, "ROLE"), "PRIMARY");
    EXPECT_EQ(stored(Primary, "ROLE"), "PRIMARY");
    EXPECT_TRUE(clusterAddressOn(PairNetwork::Primary));
    EXPECT_FALSE(clusterAddressOn(PairNetwork::Mirror));

    ASSERT_TRUE(network.setHostsLinked(true));
    ASSERT_TRUE(simctlOk({"clear", "PRIM", "cut-off"}));
    ASSERT_TRUE(waitFor(
        [&] {
            return stored(Primary, "ROLE") == "MIRROR" && !clusterAddressOn(PairNetwork::Primary) &&
                   clusterAddressOn(PairNetwork::Mirror);
        },
        "the old primary stepped down and the new one holds the cluster address",
        kSettledWithinMs));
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

// The mirror's cable pulled: it reaches neither the primary nor its gateway, so it may be the
// one cut off. Over three minutes of its watchdog's probes it never takes over, and says why.
TEST_F(Pair, MirrorCutOffFromEverythingDoesNotTakeOver) {
    ASSERT_TRUE(simctlOk({"connect-timeout", kConnectTimeoutSeconds}));
    ASSERT_NO_FATAL_FAILURE(startSettled());

    ASSERT_TRUE(pair->network()->setConnected(PairNetwork::Mirror, false));
    ASSERT_TRUE(simctlOk({"fault", "PRIM", "cut-off"}));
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

// The mirror's configuration database replaced while it runs: the failover cannot store the role
// PRIMARY. The new primary keeps it in memory with the cluster address, raises the alarm, and no
// second failover follows.
TEST_F(Pair, RoleThatCannotBeStoredIsKeptWithoutASecondFailover) {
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
    const QString logs = pair->logs(Mirror);
    EXPECT_TRUE(logs.contains("3709:!!! ROLE PRIMARY NOT stored in ")) << "no error line";
    EXPECT_TRUE(logs.contains("attempt to write a readonly database"));
    EXPECT_EQ(stored(Mirror, "ROLE"), "MIRROR");
    const qsizetype failovers = logs.count("Activate MIRROR WITH IP-SWITCH");
    EXPECT_TRUE(holdsFor(
        kNoSecondFailoverMs,
        [&] {
            return pair->logs(Mirror).count("Activate MIRROR WITH IP-SWITCH") == failovers &&
                   clusterAddressOn(PairNetwork::Mirror);
        },
        "no second failover, the address kept"));
    EXPECT_TRUE(
        getFromOutsider(pair->address(Mirror), "/").contains("This host is PRIMARY since "));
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
    ASSERT_NO_FATAL_FAILURE(startSettled());
    const QString primary = pair->address(Primary);
    const QString mirror = pair->address(Mirror);
    ASSERT_TRUE(simctlOk({"fault", "PRIM", "down"}));
    ASSERT_TRUE(waitFor([&] { return pair->logs(Mirror).contains("ROLE SWITCH is ready"); },
                        "the mirror took over"));
    ASSERT_TRUE(waitFor([&] { return pair->logs(Primary).contains("ROLE SWITCH is ready"); },
                        "the old primary stepped down"));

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
