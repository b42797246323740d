// What the operator starts from the mirror's main window, done as an operator does it: both
// programs show their windows on a virtual display, and the test types on the mirror's window
// (needs root, as the namespaced pair does), reaching its widgets by keyboard focus as
// OnScreen.h tells.

#include <QDir>

#include "tests/e2e/OnScreen.h"
#include "tests/e2e/PairFixture.h"

namespace {

// Hide, read config, hot backup, then "ArcZipTransfer" at the end of the operator frame.
const QStringList kToZipBox = {"shift+Tab", "shift+Tab", "shift+Tab", "shift+Tab"};

class OperatorPair : public OnScreen<PairFixture> {
  protected:
    int logCount(Host host, const QString& line) const { return pair->logs(host).count(line); }

    QStringList zipsLeft(Host host) const {
        return QDir(pair->seenBy(host, pair->archiveFolder())).entryList({"*.zip"}, QDir::Files);
    }

    static Host partnerOf(Host host) { return host == Primary ? Mirror : Primary; }
    // The simulated database of a host.
    static QString databaseOf(Host host) { return host == Primary ? "PRIM" : "STBY"; }
    static PairNetwork::Host namespaceOf(Host host) {
        return host == Primary ? PairNetwork::Primary : PairNetwork::Mirror;
    }
    // A column of a host's simulated instance (current_scn, resetlogs_change).
    qint64 instance(Host host, const QString& column) const {
        return pair->simctl({"sql", databaseOf(host), "SELECT " + column + " FROM sim_instance"})
            .trimmed()
            .toLongLong();
    }

    // Never two primaries: both hosts storing PRIMARY, or both holding the cluster address. (The
    // database of a primary that stepped down stays open until its standby is created.)
    bool twoPrimaries() const {
        return (stored(Primary, "ROLE") == "PRIMARY" && stored(Mirror, "ROLE") == "PRIMARY") ||
               (clusterAddressOn(PairNetwork::Primary) && clusterAddressOn(PairNetwork::Mirror));
    }

    // The planned switch to `host`, a standby that follows its partner, the primary: "ms switch"
    // on its window. It takes the role and the cluster address, its partner steps down, and never
    // are there two primaries. Its new incarnation begins past every change the old primary made
    // before the switch, and nothing the old primary archived before the switch is lost or
    // changed: each is still on the old primary as it was, and on the new primary either
    // unchanged or removed by the activation's clean-up of the old incarnation.
    void plannedSwitchTo(Host host) {
        const Host old = partnerOf(host);
        const auto before = archives(old);
        const qint64 lastChange = instance(old, "current_scn");
        const int activations = logCount(host, "Activate MIRROR WITH IP-SWITCH");
        ASSERT_NO_FATAL_FAILURE(clickMaintenanceSwitch(host));
        bool two = false;
        ASSERT_TRUE(waitFor(
            [&] {
                two = twoPrimaries();
                return two ||
                       (pair->show(databaseOf(host), "open_mode") == "READ WRITE" &&
                        stored(host, "ROLE") == "PRIMARY" && stored(old, "ROLE") == "MIRROR" &&
                        clusterAddressOn(namespaceOf(host)) && !clusterAddressOn(namespaceOf(old)));
            },
            "the planned switch: " + pair->address(host) + " primary, " + pair->address(old) +
                " stepped down"));
        ASSERT_FALSE(two) << "two primaries in the planned switch to "
                          << pair->address(host).toStdString();
        EXPECT_GT(logCount(host, "Activate MIRROR WITH IP-SWITCH"), activations);
        EXPECT_GE(instance(host, "resetlogs_change"), lastChange);

        const auto onOld = archives(old);
        const auto onNew = archives(host);
        for (const auto& [name, content] : before) {
            const auto kept = onOld.find(name);
            if (kept == onOld.end()) {
                ADD_FAILURE() << "archive lost by the switch: " << name.toStdString();
            } else {
                EXPECT_EQ(kept->second, content) << "archive changed: " << name.toStdString();
            }
            const auto copy = onNew.find(name);
            if (copy != onNew.end()) {
                EXPECT_EQ(copy->second, content)
                    << "rewritten on the new primary: " << name.toStdString();
            }
        }
    }
};

TEST_F(OperatorPair, ZippedTransferTickedOnTheMirrorsWindow) {
    startBoth();
    ASSERT_TRUE(waitCaughtUp(lastArchived()));
    EXPECT_EQ(logCount(Mirror, "PRIMARY ZIP OK"), 0);

    const QString mirror = window(mirrorWindow(Mirror));
    ASSERT_FALSE(mirror.isEmpty());
    ASSERT_NO_FATAL_FAILURE(type(mirror, kToZipBox + QStringList{"space"}));
    ASSERT_TRUE(waitFor([&] { return logCount(Mirror, "PRIMARY ZIP OK") > 0; },
                        "an archive shipped zipped"));

    // From here on every archive goes through a zip: a hundred more of the primary's log
    // switches, in bursts of ten.
    const int start = lastArchived();
    ASSERT_TRUE(waitCaughtUp(start));
    const int unzippedBefore = logCount(Mirror, "UnZIP successfull");
    const int requestsBefore = logCount(Mirror, "CLIENT_SOCKET SEND ZIP Cmd");
    constexpr int kArchives = 100;
    for (int burst = 0; burst < kArchives / 10; ++burst) {
        ASSERT_TRUE(simctlOk({"switch", "PRIM", "10"}));
        ASSERT_TRUE(waitCaughtUp(start + 10 * (burst + 1)));
    }
    const int shipped = lastArchived() - start;
    EXPECT_GE(shipped, kArchives);
    EXPECT_EQ(applied(), lastArchived());
    EXPECT_GE(logCount(Mirror, "CLIENT_SOCKET SEND ZIP Cmd") - requestsBefore, shipped);
    EXPECT_GE(logCount(Mirror, "UnZIP successfull") - unzippedBefore, shipped);
    EXPECT_EQ(logCount(Mirror, "UnZIP failed"), 0);
    EXPECT_EQ(logCount(Primary, "ZIP_SOCKET SEND ZIP NOK"), 0);
    expectMirrorHoldsEveryArchive();
    // The primary's zips are gone; the mirror keeps its copy of each beside the archive.
    EXPECT_EQ(zipsLeft(Primary), QStringList());
    const QStringList zipCopies = zipsLeft(Mirror);
    EXPECT_GE(zipCopies.size(), shipped);
    for (const QString& zip : zipCopies)
        EXPECT_TRUE(
            QFile::exists(pair->seenBy(Mirror, pair->archiveFolder()) + "/" + zip.chopped(4)))
            << zip.toStdString();
}

// The planned switch there and back, the primary alive each time: "ms switch" on the mirror's
// window makes the mirror the primary; the old primary, its standby then created by the program
// from the new primary on its own window, follows it; "ms switch" on its window gives it the role
// back.
TEST_F(OperatorPair, PlannedSwitchThereAndBackWithThePrimaryAlive) {
    startBoth();
    ASSERT_TRUE(waitFor([&] { return clusterAddressOn(PairNetwork::Primary); },
                        "the cluster address on the primary"));
    ASSERT_TRUE(waitCaughtUp(lastArchived() + 3));
    ASSERT_NO_FATAL_FAILURE(plannedSwitchTo(Mirror));

    // The old primary's database is no standby: created again from the new primary, it follows
    // the new incarnation and applies its archives.
    ASSERT_NO_FATAL_FAILURE(createMirror(Primary, false));
    ASSERT_TRUE(
        waitFor([&] { return pair->logs(Primary).contains("mirror created sucsessfully !"); },
                "the standby created on the old primary"));
    EXPECT_EQ(pair->show("PRIM", "controlfile_type"), "STANDBY");
    EXPECT_EQ(pair->show("PRIM", "incarnation"), pair->show("STBY", "incarnation"));
    ASSERT_TRUE(simctlOk({"switch", "STBY", "3"}));
    const int target = pair->show("STBY", "last_archived").toInt();
    ASSERT_TRUE(waitFor(
        [&] {
            const int last = pair->show("STBY", "last_archived").toInt();
            return last >= target && pair->show("PRIM", "last_applied").toInt() == last;
        },
        "the old primary applied the new primary's archives up to " + QString::number(target)));

    ASSERT_NO_FATAL_FAILURE(plannedSwitchTo(Primary));
    EXPECT_EQ(pair->show("PRIM", "incarnation"), "3");
}

}  // namespace
