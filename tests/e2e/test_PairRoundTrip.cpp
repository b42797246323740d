// A round trip of the roles on the namespaced pair: the primary's database stops and the mirror
// takes over; the old primary is rebuilt as a standby with the program's own "create mirror",
// started as an operator starts it on that host's main window (from the running primary: no
// backup set, no new SID, its parameter file copied, full recovery); the new primary goes on
// archiving its new incarnation, then its database stops and the pair fails over back. There is
// never more than one primary, and the rebuilt standby applies every archive of the new
// primary's incarnation, and its last redo, before it opens: nothing written is lost. Both
// programs show their windows on a virtual display (needs root, as the namespaced pair does).
// It runs on 10.2, whose archive names carry the incarnation's RESETLOGS_ID, and on 9.2, whose
// names do not: each incarnation takes the names of the one before, and the archive headers tell
// no incarnation. The earlier incarnation's archives are still in both folders when each
// incarnation begins: none is written over or lost, and no archiver meets a taken name.

#include <QDir>
#include <QFile>
#include <QSet>

#include "tests/e2e/OnScreen.h"
#include "tests/e2e/PairFixture.h"

namespace {

class RoundTripPair : public OnScreen<PairFixture>,
                      public ::testing::WithParamInterface<const char*> {
  protected:
    DemoPair::Options pairOptions() const override {
        DemoPair::Options options = PairFixture::pairOptions();
        options.release = GetParam();
        return options;
    }
    bool release9() const { return QString(GetParam()).startsWith("9."); }

    // Never two primaries: both hosts storing PRIMARY, or both databases open read write.
    bool twoPrimaries() const {
        return (stored(Primary, "ROLE") == "PRIMARY" && stored(Mirror, "ROLE") == "PRIMARY") ||
               (pair->show("PRIM", "open_mode") == "READ WRITE" &&
                pair->show("STBY", "open_mode") == "READ WRITE");
    }

    // Waits for `done` as waitFor does, and fails at once when the pair has two primaries.
    bool await(const std::function<bool()>& done, const QString& what) {
        bool two = false;
        const bool reached = waitFor(
            [&] {
                two = twoPrimaries();
                return two || done();
            },
            what);
        if (two) ADD_FAILURE() << "two primaries while waiting for: " << what.toStdString();
        return reached && !two;
    }

    // A key of `simctl show` as a number.
    qint64 shown(const QString& db, const QString& key) const {
        return pair->show(db, key).toLongLong();
    }
    // A column of the simulated instance's own state (current_scn, resetlogs_change).
    qint64 instance(const QString& db, const QString& column) const {
        return pair->simctl({"sql", db, "SELECT " + column + " FROM sim_instance"})
            .trimmed()
            .toLongLong();
    }
    // Whether the old primary's database applied the archive of `sequence` of the second
    // incarnation (the new primary's: RESETLOGS_ID 600000002 in the names from 10g on; on 9.2
    // the names are the first incarnation's, which this database never recovered): its alert log
    // names each archive its recovery applies.
    bool appliedOnRebuilt(qint64 sequence) const {
        QFile alert(
            pair->onHost(Primary, pair->hostPath() + "/u01/admin/ORCL/bdump/alert_ORCL.log"));
        if (!alert.open(QIODevice::ReadOnly)) return false;
        return QString::fromUtf8(alert.readAll())
            .contains(QString("Media Recovery Log %1/1_%2%3.dbf\n")
                          .arg(pair->archiveFolder())
                          .arg(sequence)
                          .arg(release9() ? "" : "_600000002"));
    }

    // The contents of the files of a host's archive folder (`suffix` "_not_applied": the folder
    // of kept archives beside it), zip copies left out.
    QSet<QByteArray> archiveContents(Host host, const QString& suffix = QString()) const {
        QSet<QByteArray> contents;
        const QDir folder(pair->onHost(host, pair->archiveFolder() + suffix));
        for (const QString& name : folder.entryList(QDir::Files)) {
            if (name.endsWith(".zip")) continue;
            QFile file(folder.filePath(name));
            if (file.open(QIODevice::ReadOnly)) contents.insert(file.readAll());
        }
        return contents;
    }
    // The contents of the archives the old primary's database made (its list's names of the
    // first incarnation).
    QSet<QByteArray> ownArchiveContents() const {
        QSet<QByteArray> contents;
        const QStringList names =
            pair->simctl({"sql", "PRIM",
                          "SELECT NAME FROM v_archived_log WHERE NAME IS NOT NULL AND "
                          "\"RESETLOGS_CHANGE#\" = (SELECT resetlogs_change FROM sim_instance)"})
                .split('\n', Qt::SkipEmptyParts);
        for (const QString& name : names) {
            QFile file(pair->onHost(Primary, name.trimmed()));
            if (file.open(QIODevice::ReadOnly)) contents.insert(file.readAll());
        }
        return contents;
    }
    // The names in a host's archive folder (or the folder beside it), sorted.
    QStringList folderNames(Host host, const QString& suffix = QString()) const {
        return QDir(pair->onHost(host, pair->archiveFolder() + suffix))
            .entryList(QDir::Files, QDir::Name);
    }

    // Whether a host's database ever met a taken archive name (its archiver then stops).
    bool archiverRefused(Host host) const {
        QFile alert(pair->onHost(host, pair->hostPath() + "/u01/admin/ORCL/bdump/alert_ORCL.log"));
        return alert.open(QIODevice::ReadOnly) && alert.readAll().contains("ORA-27038");
    }

    // How long the old primary waits for its rebuild (its program's cycles run every few s).
    static constexpr qint64 kWaitingMs = 60000;
    // A minute's check of two primaries and an offer after it, or the offer after a rebuild.
    static constexpr qint64 kOwedWithinMs = 150000;
    // From a cable's return until one host alone holds the cluster address.
    static constexpr qint64 kSettledWithinMs = 120000;
    // Longer than a minute: every host's minute tick runs at least once meanwhile.
    static constexpr qint64 kTickMs = 75000;
};

TEST_P(RoundTripPair, FailoverRebuildAndFailoverBackLoseNothing) {
    startSettled();

    // The primary's database stops: the mirror takes over and opens a new incarnation.
    ASSERT_TRUE(simctlOk({"fault", "PRIM", "down"}));
    ASSERT_TRUE(await(
        [&] {
            return pair->show("STBY", "open_mode") == "READ WRITE" &&
                   stored(Mirror, "ROLE") == "PRIMARY" && stored(Primary, "ROLE") == "MIRROR" &&
                   clusterAddressOn(PairNetwork::Mirror);
        },
        "the first failover: the mirror primary, the old primary stepped down"));
    ASSERT_EQ(pair->show("STBY", "incarnation"), "2");
    const qint64 newIncarnation = instance("STBY", "resetlogs_change");
    // The old primary's own archives of the first incarnation, still in its folder: on 9.2 the
    // new incarnation's take their names again. Its own are the files its database's list names
    // (an archive it had begun to write when it stopped has no record, and is no archive).
    const QSet<QByteArray> oldPrimarysOwn = ownArchiveContents();
    ASSERT_FALSE(oldPrimarysOwn.isEmpty());
    const QStringList afterTheFailover = folderNames(Primary);
    // Left waiting for its rebuild, the old primary copies nothing into its folder, which its own
    // writes may be in: nothing comes, nothing is moved twice.
    ASSERT_TRUE(waitFor(
        [&] {
            return pair->logs(Primary).contains(
                "nothing is copied into this host's archive folders");
        },
        "the old primary says it copies nothing"));
    if (release9()) {
        EXPECT_TRUE(holdsFor(
            kWaitingMs,
            [&] {
                return folderNames(Primary) == afterTheFailover &&
                       folderNames(Primary, "_not_applied").filter(".dbf.").isEmpty();
            },
            "the old primary's folder as the failover left it"));
    }

    // The old primary rebuilt from the running new primary, on its own window.
    ASSERT_NO_FATAL_FAILURE(createMirror(Primary, false));
    ASSERT_TRUE(await(
        [&] {
            const QString log = pair->logs(Primary);
            return log.contains("mirror created sucsessfully !") ||
                   log.contains("the standby is mounted without its temp files");
        },
        "the creation on the old primary ended"));
    EXPECT_FALSE(pair->logs(Primary).contains("the standby is of another incarnation"));
    EXPECT_EQ(pair->show("PRIM", "controlfile_type"), "STANDBY");
    EXPECT_EQ(pair->show("PRIM", "incarnation"), "2");
    EXPECT_EQ(instance("PRIM", "resetlogs_change"), newIncarnation);
    // None of them is lost or written over: the creation kept them beside the archive folder,
    // whose incarnation it could not tell (they may hold writes the new primary never had).
    const QSet<QByteArray> keptOnOldPrimary = archiveContents(Primary, "_not_applied");
    for (const QByteArray& archive : oldPrimarysOwn)
        // Archives begin with binary bytes: the text of their header is shown, NULs left out.
        EXPECT_TRUE(keptOnOldPrimary.contains(archive))
            << "lost: " << QByteArray(archive.left(120)).replace('\0', "").data();

    // The new primary archives on; the rebuilt standby applies its new incarnation's archives.
    ASSERT_TRUE(simctlOk({"switch", "STBY", "5"}));
    const qint64 target = shown("STBY", "current_sequence") - 1;
    ASSERT_GE(target, 5);
    ASSERT_TRUE(await(
        [&] { return appliedOnRebuilt(target); },
        "the rebuilt standby applied the new primary's archives up to " + QString::number(target)));

    // The new primary's database stops: what it holds then must all reach the rebuilt standby.
    ASSERT_TRUE(simctlOk({"fault", "STBY", "down"}));
    const qint64 current = shown("STBY", "current_sequence");
    const qint64 lastScn = instance("STBY", "current_scn");
    ASSERT_TRUE(await(
        [&] {
            return pair->show("PRIM", "open_mode") == "READ WRITE" &&
                   stored(Primary, "ROLE") == "PRIMARY" && stored(Mirror, "ROLE") == "MIRROR" &&
                   clusterAddressOn(PairNetwork::Primary);
        },
        "the failover back: the rebuilt standby primary, the new primary stepped down"));
    EXPECT_FALSE(clusterAddressOn(PairNetwork::Mirror));

    // Every archive after the ones above and the current redo, rescued from the stopped
    // primary's host, applied; opened in a third incarnation that begins where that redo ended.
    for (qint64 sequence = target; sequence <= current; ++sequence)
        EXPECT_TRUE(appliedOnRebuilt(sequence))
            << "sequence " << sequence << " of the new primary's incarnation not applied";
    EXPECT_EQ(pair->show("PRIM", "incarnation"), "3");
    EXPECT_GE(instance("PRIM", "resetlogs_change"), lastScn);
    const QString log = pair->logs(Primary);
    EXPECT_TRUE(log.contains("MIRROR is activated !"));
    EXPECT_FALSE(log.contains("Redo of the primary NOT rescued"));
    // No archiver met a taken name: no path left an earlier incarnation's file under a name the
    // next one archives to.
    EXPECT_FALSE(archiverRefused(Primary));
    EXPECT_FALSE(archiverRefused(Mirror));
}

INSTANTIATE_TEST_SUITE_P(Releases, RoundTripPair, ::testing::Values("10.2.0.4.0", "9.2.0.8.0"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(QString(info.param).startsWith("9.")
                                                    ? "Release9_2"
                                                    : "Release10_2");
                         });

// The hosts' Oracle clients give up on a host that does not answer after this many seconds
// (TCP.CONNECT_TIMEOUT), so each probe of a cut-off primary ends soon.
const QString kConnectTimeoutSeconds = QStringLiteral("5");

using OrderedPair = RoundTripPair;

// The new primary (the mirror host, B) owes the old primary (A) a step-down: A's database was
// started again in the incarnation B's takeover ended, and A's program, restarted as a mirror,
// does not listen for it. A is then rebuilt as a standby of B: B's order has lost its reason, and
// B withdraws it. B's host is cut off and A fails over from it, ending B's incarnation. When B's
// cable is back, A's offer steps B down; B's order, were it still armed (as an earlier version
// kept it) and delivered, ends nothing: A, the primary of the newer incarnation, refuses it and
// any order that names no incarnation, and keeps its role, its address and its writes. An
// earlier version's bare "SWITCH" while B's standby is mounted is refused with an error line, not
// raised as two primaries.
TEST_P(OrderedPair, NewerPrimaryKeepsItsRoleWhateverOrderReachesItFirst) {
    const QString a = pair->address(Primary);
    const QString b = pair->address(Mirror);
    ASSERT_TRUE(simctlOk({"connect-timeout", kConnectTimeoutSeconds}));
    startSettled();
    const QString first = pair->show("PRIM", "resetlogs_change");
    const int port = stored(Primary, "SOCKET_PORT").toInt();
    ASSERT_EQ(pair->show("STBY", "status"), "MOUNTED");
    ASSERT_EQ(sendFrom(PairNetwork::Mirror, a, port, "SWITCH").toStdString(), "");
    ASSERT_TRUE(waitFor(
        [&] {
            return pair->logs(Primary).contains(
                "\"SWITCH\" from the partner " + b +
                " refused: it names no incarnation it ends (\"SWITCH\"): only an order naming the "
                "incarnation of this host's database is obeyed. The partner's database answers "
                "\"MOUNTED\" now, not READ WRITE: no second primary is seen. This host " +
                a +
                " stays PRIMARY; should the partner's database open READ WRITE, the minute "
                "check of the cluster address (frm_MAIN.keepClusterAddress()) raises two "
                "primaries while this host's database serves READ WRITE.");
        },
        "A refused the bare \"SWITCH\" with an error line"));
    EXPECT_FALSE(pair->logs(Primary).contains("TWO PRIMARIES"))
        << linesWith(pair->logs(Primary), {"TWO PRIMARIES"});
    EXPECT_EQ(stored(Primary, "ROLE"), "PRIMARY");
    ASSERT_TRUE(simctlOk({"fault", "PRIM", "down"}));
    ASSERT_TRUE(await(
        [&] {
            return stored(Mirror, "ROLE") == "PRIMARY" && stored(Primary, "ROLE") == "MIRROR" &&
                   clusterAddressOn(PairNetwork::Mirror);
        },
        "the failover: B primary, A stepped down"));
    const QString second = pair->show("STBY", "resetlogs_change");

    // A's database open again in the ended incarnation, its program stopped: B owes it the
    // step-down. A's program started again as a mirror does not listen for it.
    stop(Primary);
    const QString opened = pair->sqlplusAsSysdba(Primary, "startup;");
    ASSERT_FALSE(opened.startsWith("FAILED:")) << opened.toStdString();
    ASSERT_TRUE(waitFor([&] { return stored(Mirror, "STEPDOWN_OWED") == a; },
                        "B owes A the step-down", kOwedWithinMs));
    start(Primary);

    // A rebuilt from the running B: B's order has lost its reason.
    ASSERT_NO_FATAL_FAILURE(createMirror(Primary, false));
    ASSERT_TRUE(waitFor(
        [&] {
            return pair->logs(Mirror).contains("\"SWITCH\" owed to the partner " + a +
                                               " withdrawn: ") &&
                   stored(Mirror, "STEPDOWN_OWED").isEmpty();
        },
        "B withdrew the order whose reason is gone", kOwedWithinMs));
    ASSERT_EQ(pair->show("PRIM", "resetlogs_change"), second);

    // B's host cut off: A fails over from B, ending B's incarnation, unheard by B.
    ASSERT_TRUE(simctlOk({"switch", "STBY", "2"}));
    const QString switchDone = "ROLE SWITCH on " + a + " done";
    const qsizetype switchesBefore = pair->logs(Primary).count(switchDone);
    ASSERT_EQ(pair->setCutOff(Mirror, true).toStdString(), "");
    // The takeover is over once it says so, after its role is stored and its lines are logged
    // (here never verified: B is not told).
    ASSERT_TRUE(waitFor(
        [&] {
            return pair->show("PRIM", "open_mode") == "READ WRITE" &&
                   stored(Primary, "ROLE") == "PRIMARY" && clusterAddressOn(PairNetwork::Primary) &&
                   pair->logs(Primary).count(switchDone) > switchesBefore;
        },
        "A took over with the cluster address"));
    const QString third = pair->show("PRIM", "resetlogs_change");
    ASSERT_NE(third, second);
    ASSERT_TRUE(simctlOk({"switch", "PRIM", "2"}));
    const int aSequence = pair->show("PRIM", "current_sequence").toInt();
    const qsizetype aSwitches = pair->logs(Primary).count("ROLE SWITCH is ready");

    // B's cable back: A's offer steps B down.
    ASSERT_EQ(pair->setCutOff(Mirror, false).toStdString(), "");
    ASSERT_TRUE(waitFor(
        [&] {
            return stored(Mirror, "ROLE") == "MIRROR" && clusterAddressOn(PairNetwork::Primary) &&
                   !clusterAddressOn(PairNetwork::Mirror);
        },
        "B stepped down on A's order", kSettledWithinMs));
    EXPECT_TRUE(pair->logs(Mirror).contains("\"SWITCH\" from " + a +
                                            " obeyed: it ends the incarnation of change " + second))
        << linesWith(pair->logs(Mirror), {"SWITCH"});

    // B's stale order, then a bare "SWITCH" of a partner that names no incarnation, sent from B's
    // host as a sender that checks nothing would: A refuses both. B's database, left open by its
    // step-down, answers READ WRITE: the stale order is raised as two primaries, a series of its
    // own or one already seen from the address and the partner's database since B's cable is
    // back.
    ASSERT_EQ(pair->show("STBY", "open_mode"), "READ WRITE");
    const QString stale = "SWITCH;" + second + ";" + first;
    ASSERT_EQ(sendFrom(PairNetwork::Mirror, a, port, stale).toStdString(), "");
    ASSERT_TRUE(waitFor(
        [&] {
            return pair->logs(Primary).contains(
                "\"SWITCH\" from " + b + " refused: it ends the incarnation of change " + first);
        },
        "A refused B's stale order"));
    ASSERT_TRUE(waitFor(
        [&] {
            return pair->logs(Primary).contains("!!! TWO PRIMARIES: \"SWITCH\" from the partner " +
                                                b + " refused: it ends the incarnation of change " +
                                                first);
        },
        "A raised B's stale order as two primaries"));
    const QString logs = pair->logs(Primary);
    EXPECT_TRUE(logs.contains("440:!!! TWO PRIMARIES: ")) << linesWith(logs, {"TWO PRIMARIES"});
    // Its refusal's line, minutes after the first bare "SWITCH"'s: written, not summarised.
    const QString bareRefused =
        "\"SWITCH\" from " + b + " refused: it names no incarnation it ends (\"SWITCH\")";
    const qsizetype bareRefusals = pair->logs(Primary).count(bareRefused);
    ASSERT_EQ(sendFrom(PairNetwork::Mirror, a, port, "SWITCH").toStdString(), "");
    ASSERT_TRUE(waitFor([&] { return pair->logs(Primary).count(bareRefused) > bareRefusals; },
                        "A refused the bare \"SWITCH\""));
    EXPECT_TRUE(holdsFor(
        kTickMs,
        [&] {
            return stored(Primary, "ROLE") == "PRIMARY" && clusterAddressOn(PairNetwork::Primary) &&
                   pair->logs(Primary).count("ROLE SWITCH is ready") == aSwitches;
        },
        "A keeps its role and its address"));
    EXPECT_EQ(pair->show("PRIM", "open_mode"), "READ WRITE");
    EXPECT_EQ(pair->show("PRIM", "resetlogs_change"), third);
    EXPECT_GE(pair->show("PRIM", "current_sequence").toInt(), aSequence);
}

INSTANTIATE_TEST_SUITE_P(Releases, OrderedPair, ::testing::Values("10.2.0.4.0"),
                         [](const ::testing::TestParamInfo<const char*>&) {
                             return std::string("Release10_2");
                         });

}  // namespace
