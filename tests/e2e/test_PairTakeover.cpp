// Takeovers as bad luck has them, on the namespaced pair: the mirror killed in the middle of its
// takeover finishes it when it starts again; a mirror started again as the primary's database
// stops still rescues the primary's last redo; an old primary never rebuilt, whose database is
// down, sends no "SWITCH", neither when the new primary's database stops nor when the operator
// clicks "ms switch" on its window.

#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>

#include "tests/e2e/OnScreen.h"
#include "tests/e2e/PairFixture.h"

namespace {

// Longest time for a program started again to finish a takeover under way (its load, the
// mount of its database to ask it, the duplicate address detection, the role stored).
constexpr qint64 kFinishedWithinMs = 90000;
// Several of a watchdog's failovers asked for (two failed probes, 10 s apart, each).
constexpr qint64 kSeveralFailoversMs = 60000;
// Longer than the two probes after which a mirror's role armed again would fail over again.
constexpr qint64 kNoSecondFailoverMs = 40000;

class Takeover : public PairFixture {
  protected:
    // The pair's hosts find the tools of the run's bin folder first. There an arping stands in for
    // the system's: the first duplicate address detection ("arping -D") asked while the file
    // killFlag() exists kills (SIGKILL) the program that asks for it, before anything is asked;
    // every other call is the system's arping. The takeover asks it right after "MIRROR is
    // activated !", before it stores anything.
    void SetUp() override {
        PairFixture::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        const QString arping =
            QStandardPaths::findExecutable("arping", {"/usr/sbin", "/usr/bin", "/sbin", "/bin"});
        ASSERT_FALSE(arping.isEmpty()) << "no arping on this machine";
        QFile tool(pair->runFolder() + "/bin/arping");
        ASSERT_TRUE(tool.open(QIODevice::WriteOnly));
        tool.write(("#!/bin/sh\n"
                    "for word in \"$@\"; do\n"
                    "  if [ \"$word\" = \"-D\" ] && rm '" +
                    killFlag() +
                    "' 2>/dev/null; then\n"
                    "    kill -KILL \"$PPID\"\n"
                    "    exit 1\n"
                    "  fi\n"
                    "done\n"
                    "exec '" +
                    arping + "' \"$@\"\n")
                       .toUtf8());
        tool.close();
        ASSERT_TRUE(tool.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }
    QString killFlag() const { return pair->runFolder() + "/kill-at-address-detection"; }

    // The primary's database stopped: the mirror fails over, the primary steps down.
    void failOverOnce() {
        ASSERT_TRUE(simctlOk({"fault", "PRIM", "down"}));
        ASSERT_TRUE(waitFor(
            [&] {
                return pair->logs(Mirror).contains("ROLE SWITCH is ready") &&
                       pair->logs(Primary).contains("ROLE SWITCH is ready");
            },
            "the mirror took over and the primary stepped down"));
        ASSERT_EQ(stored(Mirror, "ROLE"), "PRIMARY");
        ASSERT_EQ(stored(Primary, "ROLE"), "MIRROR");
    }
};

// The same with both programs' windows on a virtual display, where the test types as an operator
// would (OnScreen.h).
using TakeoverOnScreen = OnScreen<Takeover>;

}  // namespace

// The primary's database stops: the mirror tells the primary to step down, activates its standby,
// and is killed right after "MIRROR is activated !" (at its duplicate address detection): its
// role PRIMARY not stored, the cluster address not taken, the old primary stepped down. Started
// again it finds the takeover under way and its database READ WRITE, and finishes the switch: the
// address taken, the role PRIMARY stored. One primary, which stays so.
TEST_F(Takeover, MirrorKilledRightAfterItsActivationFinishesTheSwitchWhenStarted) {
    ASSERT_NO_FATAL_FAILURE(startSettled());
    const QString mirror = pair->address(Mirror);
    {
        QFile flag(killFlag());
        ASSERT_TRUE(flag.open(QIODevice::WriteOnly));
    }
    ASSERT_TRUE(simctlOk({"fault", "PRIM", "down"}));
    EXPECT_EQ(pair->waitForExit(Mirror, 240000), std::optional<int>(-1)) << "not killed";
    stop(Mirror);
    ASSERT_FALSE(QFile::exists(killFlag()));
    const QString killedLogs = pair->logs(Mirror);
    ASSERT_TRUE(killedLogs.contains("MIRROR is activated !"));
    EXPECT_FALSE(killedLogs.contains("ROLE SWITCH is ready"));
    EXPECT_EQ(stored(Mirror, "ROLE"), "MIRROR");
    EXPECT_EQ(stored(Mirror, "TAKEOVER"), "SWITCH ACTIVATED");
    EXPECT_EQ(pair->show("STBY", "open_mode"), "READ WRITE");
    ASSERT_TRUE(waitFor([&] { return stored(Primary, "ROLE") == "MIRROR"; },
                        "the old primary stepped down"));
    EXPECT_FALSE(clusterAddressOn(PairNetwork::Mirror));

    ASSERT_NO_FATAL_FAILURE(start(Mirror));
    ASSERT_TRUE(waitFor(
        [&] {
            return stored(Mirror, "ROLE") == "PRIMARY" && clusterAddressOn(PairNetwork::Mirror) &&
                   pair->logs(Mirror).contains("ROLE SWITCH is ready");
        },
        "the restarted mirror finished the takeover", kFinishedWithinMs));
    const QString logs = pair->logs(Mirror);
    EXPECT_TRUE(
        logs.contains("A takeover was under way when the program stopped (TAKEOVER SWITCH "
                      "ACTIVATED), and this host's database is no standby any more"));
    EXPECT_FALSE(logs.contains("not a standby"));
    EXPECT_EQ(stored(Mirror, "TAKEOVER"), "");
    const qsizetype failovers = logs.count("Activate MIRROR WITH IP-SWITCH");
    EXPECT_TRUE(holdsFor(
        kNoSecondFailoverMs,
        [&] {
            return stored(Mirror, "ROLE") == "PRIMARY" && stored(Primary, "ROLE") == "MIRROR" &&
                   clusterAddressOn(PairNetwork::Mirror) &&
                   !clusterAddressOn(PairNetwork::Primary) &&
                   pair->logs(Mirror).count("Activate MIRROR WITH IP-SWITCH") == failovers &&
                   pair->show("STBY", "open_mode") == "READ WRITE";
        },
        "one primary: the new one, with the cluster address"));
    EXPECT_TRUE(getFromOutsider(mirror, "/").contains("This host is PRIMARY since "));
}

// The primary's database stops and the mirror's program is started again at once (the unit
// restarted during the outage): the primary's database never answers the new program, which
// knows the archive folder and the online redo logs only as it stored them while the primary
// answered. The failover rescues the primary's last redo and applies the sequence that was
// current on the primary.
TEST_F(Takeover, MirrorStartedAgainAsThePrimaryStopsRescuesItsCurrentRedo) {
    ASSERT_NO_FATAL_FAILURE(startSettled());
    EXPECT_EQ(stored(Mirror, "PRIMARY_ARCHIVE_FOLDER"), pair->archiveFolder());
    EXPECT_TRUE(stored(Mirror, "PRIMARY_REDO_LOGS").contains("redo"));
    ASSERT_TRUE(simctlOk({"fault", "PRIM", "down"}));
    stop(Mirror);
    const QString current = pair->show("PRIM", "current_sequence");
    ASSERT_GT(current.toInt(), 1);
    ASSERT_NO_FATAL_FAILURE(start(Mirror));

    ASSERT_TRUE(waitFor(
        [&] {
            return pair->logs(Mirror).contains("ROLE SWITCH is ready") &&
                   stored(Mirror, "ROLE") == "PRIMARY";
        },
        "the mirror started again took over"));
    const QString logs = pair->logs(Mirror);
    EXPECT_TRUE(logs.contains("Last Sequence: " + current)) << linesWith(logs, {"Redo", "Copy "});
    EXPECT_FALSE(logs.contains("NOT rescued")) << linesWith(logs, {"NOT rescued"});
    EXPECT_FALSE(logs.contains("NOT verified")) << linesWith(logs, {"NOT verified"});
    QFile alertLog(pair->onHost(Mirror, pair->hostPath() + "/u01/admin/ORCL/bdump/alert_ORCL.log"));
    ASSERT_TRUE(alertLog.open(QIODevice::ReadOnly));
    const QString alert = QString::fromUtf8(alertLog.readAll());
    const QRegularExpression applied("Media Recovery Log \\S*/1_" + current + "_\\d+\\.dbf");
    const qsizetype at = alert.indexOf(applied);
    EXPECT_GE(at, 0) << alert.right(3000).toStdString();
    EXPECT_LT(at, alert.indexOf("ALTER DATABASE ACTIVATE")) << alert.right(3000).toStdString();
}

// After a failover the new primary's database stops too. The old primary, stored MIRROR with its
// step-down stored and its own database down, never rebuilt, knows that database is an old
// primary's: it neither asks, starts nor mounts it, no "SWITCH" goes out and the new primary
// keeps its role and the address. The alarm, that it awaits its rebuild, comes once, and the old
// primary's page says to create the standby again there.
TEST_F(Takeover, OldPrimaryWhoseDatabaseIsDownSendsNoSwitch) {
    ASSERT_NO_FATAL_FAILURE(startSettled());
    ASSERT_NO_FATAL_FAILURE(failOverOnce());
    const QString old = pair->address(Primary);
    const QString status = pair->show("PRIM", "status");
    ASSERT_NE(status, "MOUNTED");

    ASSERT_TRUE(simctlOk({"fault", "STBY", "down"}));
    const QString text = "!!! NO FAILOVER: PRIMARY " + pair->address(Mirror) +
                         " does not answer, and this host's database (ORCL on " + old +
                         ") is an old primary's, no standby: its primary stepped down at ";
    ASSERT_TRUE(waitFor([&] { return pair->logs(Primary).contains(text); },
                        "the old primary refused to fail over"));
    EXPECT_TRUE(holdsFor(
        kSeveralFailoversMs,
        [&] {
            return !pair->logs(Primary).contains("Activate MIRROR WITH IP-SWITCH") &&
                   !pair->logs(Mirror).contains("Stepped down on") &&
                   stored(Primary, "ROLE") == "MIRROR" && stored(Mirror, "ROLE") == "PRIMARY" &&
                   !clusterAddressOn(PairNetwork::Primary) &&
                   clusterAddressOn(PairNetwork::Mirror) && pair->show("PRIM", "status") == status;
        },
        "no \"SWITCH\" from the old primary, its database untouched; the new primary keeps its "
        "role and address"));
    const QString logs = pair->logs(Primary);
    EXPECT_EQ(logs.count("440:" + text), 1);
    EXPECT_FALSE(logs.contains("Standby check:")) << linesWith(logs, {"Standby check:"});
    const QString page = getFromOutsider(old, "/");
    EXPECT_TRUE(page.contains("create the standby again on this host from the running primary."))
        << page.toStdString();
}

// After a failover the operator clicks "ms switch" on the old primary's window (stored MIRROR,
// its database not mounted, never rebuilt). Its database, mounted to be asked, says it is no
// standby: no "SWITCH" goes to the new primary, which keeps its role and the address.
TEST_F(TakeoverOnScreen, MaintenanceSwitchFromAnOldPrimarySendsNoSwitch) {
    ASSERT_NO_FATAL_FAILURE(startSettled());
    ASSERT_NO_FATAL_FAILURE(failOverOnce());
    ASSERT_NE(pair->show("PRIM", "status"), "MOUNTED");

    // The old primary's window names its direction as a mirror's now.
    ASSERT_NO_FATAL_FAILURE(clickMaintenanceSwitch(Primary));
    const QString refusal =
        "frm_MAIN.cmd_MAINTANACE_SWITCH_Click() -  - 440:!!! NO FAILOVER: this host's database is "
        "not a standby (open mode MOUNTED, control file type CURRENT)";
    ASSERT_TRUE(waitFor([&] { return pair->logs(Primary).contains(refusal); },
                        "the planned switch refused on the old primary"));
    EXPECT_TRUE(holdsFor(
        kNoSecondFailoverMs,
        [&] {
            return !pair->logs(Primary).contains("Activate MIRROR WITH IP-SWITCH") &&
                   !pair->logs(Mirror).contains("Stepped down on") &&
                   stored(Mirror, "ROLE") == "PRIMARY" && clusterAddressOn(PairNetwork::Mirror);
        },
        "no \"SWITCH\" from the old primary; the new primary keeps its role and address"));
}
