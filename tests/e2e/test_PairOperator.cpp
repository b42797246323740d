// What the operator starts from the mirror's main window, done as an operator does it: both
// programs show their windows on a virtual display, and the test types on the mirror's window
// (needs root, as the namespaced pair does). The widgets are reached by keyboard focus from the
// focus sink, the tiny button at the end of the tab chain: the window opens with the focus on
// it, and every button's handler puts the focus back there. From the sink Shift+Tab walks the
// chain backwards through widgets that are always there and enabled on a mirror: the hide,
// read-config and backup buttons, then the operator frame from its end.

#include <QDir>
#include <QRegularExpression>

#include "tests/e2e/OnScreen.h"
#include "tests/e2e/PairFixture.h"

namespace {

// The mirror's main window: its title names the copy's direction.
const QString kMirrorWindow = QStringLiteral("ORCL@primary --> ORCL@mirror");
// The question a planned switch asks.
const QString kQuestionWindow = QStringLiteral("^Duplanexis ORCL$");

// Walks back `steps` widgets from the focus sink.
QStringList fromFocusSink(int steps) {
    QStringList keys;
    for (int step = 0; step < steps; ++step) keys << QStringLiteral("shift+Tab");
    return keys;
}

// Hide, read config, hot backup, then "ArcZipTransfer" at the end of the operator frame.
const QStringList kToZipBox = fromFocusSink(4);
// Further back in the frame: "FileSync", "create tempfiles", then "ms switch" ("zip trace" is
// never shown).
const QStringList kToMaintenanceSwitch = fromFocusSink(7);

class OperatorPair : public OnScreen<PairFixture> {
  protected:
    // The id of a window with that title, once shown; empty (and a failure) when none came.
    QString window(const QString& title) {
        QString id;
        waitFor(
            [&] {
                id = screen().findWindow(title);
                return !id.isEmpty();
            },
            "the window " + title + " shown");
        return id;
    }

    void type(const QString& window, const QStringList& keys) {
        const QString failed = screen().type(window, keys);
        EXPECT_TRUE(failed.isEmpty()) << failed.toStdString();
    }

    int logCount(Host host, const QString& line) const { return pair->logs(host).count(line); }

    QStringList zipsLeft(Host host) const {
        return QDir(pair->seenBy(host, pair->archiveFolder())).entryList({"*.zip"}, QDir::Files);
    }
};

TEST_F(OperatorPair, ZippedTransferTickedOnTheMirrorsWindow) {
    startBoth();
    ASSERT_TRUE(waitCaughtUp(lastArchived()));
    EXPECT_EQ(logCount(Mirror, "PRIMARY ZIP OK"), 0);

    const QString mirror = window(kMirrorWindow);
    ASSERT_FALSE(mirror.isEmpty());
    type(mirror, kToZipBox + QStringList{"space"});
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

TEST_F(OperatorPair, PlannedMaintenanceSwitchWithThePrimaryAlive) {
    startBoth();
    ASSERT_TRUE(waitFor([&] { return clusterAddressOn(PairNetwork::Primary); },
                        "the cluster address on the primary"));
    ASSERT_TRUE(waitCaughtUp(lastArchived() + 3));
    const auto before = archives(Primary);

    const QString mirror = window(kMirrorWindow);
    ASSERT_FALSE(mirror.isEmpty());
    type(mirror, kToMaintenanceSwitch + QStringList{"space"});
    const QString question = window(kQuestionWindow);
    ASSERT_FALSE(question.isEmpty());
    type(question, {"Return"});  // Yes, the question's default

    ASSERT_TRUE(waitFor([&] { return pair->show("STBY", "open_mode") == "READ WRITE"; },
                        "the standby activated READ WRITE"));
    ASSERT_TRUE(waitFor([&] { return stored(Mirror, "ROLE") == "PRIMARY"; },
                        "the role stored PRIMARY on the mirror"));
    ASSERT_TRUE(waitFor([&] { return stored(Primary, "ROLE") == "MIRROR"; },
                        "the old primary stepped down"));
    ASSERT_TRUE(waitFor([&] { return clusterAddressOn(PairNetwork::Mirror); },
                        "the cluster address up in the mirror's namespace"));
    ASSERT_TRUE(waitFor([&] { return !clusterAddressOn(PairNetwork::Primary); },
                        "the cluster address released by the old primary"));
    EXPECT_TRUE(pair->logs(Mirror).contains("Activate MIRROR WITH IP-SWITCH"));

    // Nothing the old primary archived before the switch is lost or changed: each is still on
    // the old primary as it was (the standby had applied them all), and on the new primary
    // either unchanged or removed by the activation's clean-up of the old incarnation.
    const auto onOldPrimary = archives(Primary);
    const auto onNewPrimary = archives(Mirror);
    for (const auto& [name, content] : before) {
        const auto kept = onOldPrimary.find(name);
        if (kept == onOldPrimary.end()) {
            ADD_FAILURE() << "archive lost by the switch: " << name.toStdString();
        } else {
            EXPECT_EQ(kept->second, content) << "archive changed: " << name.toStdString();
        }
        const auto copy = onNewPrimary.find(name);
        if (copy != onNewPrimary.end()) {
            EXPECT_EQ(copy->second, content)
                << "rewritten on the new primary: " << name.toStdString();
        }
    }
}

}  // namespace
