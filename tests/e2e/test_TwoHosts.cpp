// Two hosts as two real Duplanexis processes, started headless as the service starts them: the
// primary on 127.0.0.2 and the mirror on 127.0.0.3, each with its own program folder and
// configuration database, one peer root holding both hosts' trees, the simulated pair behind
// them. Nothing is called in either process: the mirror's own timers force the log switches,
// ship and apply the archives, and its watchdog notices the primary's stop. The cluster-address
// tools and systemctl are stubs on PATH that only record their calls.

#include <QElapsedTimer>

#include "tests/e2e/TwoHosts.h"

namespace {
constexpr int kArchives = 20;
}  // namespace

TEST_F(TwoHosts, MirrorShipsAndAppliesArchivesAndNoticesTheStoppedPrimary) {
    const int firstApplied = applied();
    startBoth();

    const int target = firstApplied + kArchives;
    ASSERT_TRUE(waitFor([&] { return applied() >= target; }, "20 archives applied on the standby"));
    EXPECT_GE(lastArchived(), target);
    EXPECT_EQ(pair->show("STBY", "status"), "MOUNTED");
    // Both hosts share this machine: the mirror's reports reach the primary only because they
    // leave from its own LOCAL_IP, the one address the primary accepts the link from.
    EXPECT_TRUE(pair->logs(Primary).contains("SOCKET_EVENT DataArrival: ACT;"))
        << pair->logs(Primary).toStdString();

    ASSERT_TRUE(simctlOk({"fault", "PRIM", "down"}));
    QElapsedTimer sinceStop;
    sinceStop.start();
    // The watchdog counts failed probes up to PINGS_PRIMARY_DB_ALIVE, then fails over.
    ASSERT_TRUE(
        waitFor([&] { return pair->logs(Mirror).contains("Activate MIRROR WITH IP-SWITCH"); },
                "the mirror's failover step"));
    std::printf("[ MEASURED ] primary stopped -> failover step: %.1f s\n",
                sinceStop.elapsed() / 1000.0);
    const QString log = pair->logs(Mirror);
    EXPECT_TRUE(log.contains("DB Ping False cnt: 3")) << log.toStdString();
    // The role switch: the standby activated, the cluster address taken over through the
    // address script (the recording stub stands in for "ip"), the role stored PRIMARY.
    ASSERT_TRUE(waitFor([&] { return pair->show("STBY", "open_mode") == "READ WRITE"; },
                        "the standby activated READ WRITE"));
    std::printf("[ MEASURED ] primary stopped -> mirror READ WRITE: %.1f s\n",
                sinceStop.elapsed() / 1000.0);
    ASSERT_TRUE(waitFor([&] { return stored(Mirror, "ROLE") == "PRIMARY"; },
                        "the role stored PRIMARY on the mirror host"));
    EXPECT_TRUE(pair->recordedCalls().contains("setipORCL.txt"))
        << pair->recordedCalls().toStdString();
    // Each add was preceded by the duplicate address detection on the address's interface (the
    // stub answers that nobody holds it).
    const QStringList calls = pair->recordedCalls().split('\n');
    qsizetype adds = 0;
    qsizetype detections = 0;
    for (qsizetype i = 0; i < calls.size(); ++i) {
        if (calls[i].startsWith("arping -D -q -c 2 -w 3 -I ")) ++detections;
        if (calls[i].startsWith("ip -batch ") && calls[i].endsWith("/setipORCL.txt")) {
            ++adds;
            EXPECT_GE(detections, adds) << calls.join('\n').toStdString();
        }
    }
    EXPECT_GE(adds, 1);
}
