// Two hosts as separate network and mount namespaces (needs root): each program sees its own
// files at the configured paths and the other's at /net/<address>, the cluster address really
// moves between the namespaces, and an outsider in a third namespace can reach both. Every
// scenario checks that no archive is lost or changed.

#include <sys/stat.h>

#include <cstdio>
#include <set>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include "startup_config/SqliteDb.h"
#include "tests/e2e/OnScreen.h"
#include "tests/e2e/PairFixture.h"
#include "tests/e2e/pair/Command.h"

namespace {

using Pair = PairFixture;

// The peer-link port the pair's settings name, and the mirror's fixed port for zip replies.
constexpr int kSocketPort = 49160;
constexpr int kZipReplyPort = 49157;

// Archives: name -> (content, modification time), to see that none was rewritten.
struct Snapshot {
    std::map<QString, QByteArray> contents;
    std::map<QString, QDateTime> times;
};

}  // namespace

TEST_F(Pair, ShipsAndAppliesAHundredArchivesByteForByte) {
    startBoth();
    const int first = lastArchived();
    ASSERT_TRUE(waitCaughtUp(first));
    // The primary's own redo: ten bursts of ten log switches while the mirror's timers ship.
    for (int burst = 0; burst < 10; ++burst) {
        ASSERT_TRUE(simctlOk({"switch", "PRIM", "10"}));
        ASSERT_TRUE(waitFor([&] { return applied() >= first + 10 * burst; },
                            "the mirror keeps up with the bursts"));
    }
    ASSERT_TRUE(waitCaughtUp(first + 100));
    EXPECT_EQ(applied(), lastArchived());
    const auto primary = archives(Primary);
    EXPECT_GE(primary.size(), 100u);
    expectMirrorHoldsEveryArchive();
    EXPECT_EQ(pair->show("STBY", "status"), "MOUNTED");
}

class FailoverPair : public PairFixture {
  protected:
    Snapshot snapshot(Host host) const {
        Snapshot s;
        s.contents = archives(host);
        const QDir folder(pair->seenBy(host, pair->archiveFolder()));
        for (const auto& [name, content] : s.contents)
            s.times[name] = QFileInfo(folder.filePath(name)).lastModified();
        return s;
    }

    // No archive of `before` was rewritten on the mirror: each is there unchanged, or gone
    // with the activation's clean-up of the old incarnation. The new incarnation's archives
    // (another resetlogs number in their names) are all there, from sequence 1 on.
    void expectNoneOverwrittenNorLost(const Snapshot& before) const {
        static const QRegularExpression archiveName(QStringLiteral("^1_(\\d+)_(\\d+)\\.dbf$"));
        const QString oldIncarnation =
            archiveName.match(before.contents.begin()->first).captured(2);
        const Snapshot after = snapshot(Mirror);
        std::set<int> fresh;
        for (const auto& [name, content] : after.contents) {
            const QRegularExpressionMatch match = archiveName.match(name);
            if (match.captured(2) != oldIncarnation) {
                fresh.insert(match.captured(1).toInt());
                continue;
            }
            ASSERT_TRUE(before.contents.count(name)) << "unknown archive " << name.toStdString();
            EXPECT_EQ(content, before.contents.at(name)) << "rewritten: " << name.toStdString();
            EXPECT_EQ(after.times.at(name), before.times.at(name)) << name.toStdString();
        }
        // The new incarnation's logs before the current one are archived.
        const int archived = pair->show("STBY", "current_sequence").toInt() - 1;
        for (int sequence = 1; sequence <= archived; ++sequence)
            EXPECT_TRUE(fresh.count(sequence))
                << "new incarnation archive " << sequence << " lost on the new primary";
    }

    // The mirror made its copies of the primary's control files at its start; the standby then
    // applies archives made after them, so that its datafiles are newer than those copies.
    void applyArchivesPastTheControlFileCopies() {
        for (const char* file : {"control01.ctl", "control02.ctl"})
            ASSERT_TRUE(waitFor(
                [&] {
                    return QFile::exists(pair->onHost(
                        Mirror, pair->hostPath() + "/u01/oradata/ORCL/" + file + "_cpy"));
                },
                "the mirror holds its copies of the primary's control files"));
        ASSERT_TRUE(waitCaughtUp(lastArchived() + 2));
    }

    // The mirror's database open read write, the role stored PRIMARY, the cluster address up
    // in its namespace and announced: the outsider's neighbour table learnt it from the
    // gratuitous ARP, without sending anything there itself.
    void expectMirrorTookOver() {
        ASSERT_TRUE(waitFor([&] { return pair->show("STBY", "open_mode") == "READ WRITE"; },
                            "the standby activated READ WRITE"));
        ASSERT_TRUE(waitFor([&] { return stored(Mirror, "ROLE") == "PRIMARY"; },
                            "the role stored PRIMARY on the mirror"));
        ASSERT_TRUE(waitFor([&] { return clusterAddressOn(PairNetwork::Mirror); },
                            "the cluster address up in the mirror's namespace"));
        ASSERT_TRUE(waitFor(
            [&] {
                return !pair->network()
                            ->neighbour(PairNetwork::Outsider, pair->network()->clusterAddress())
                            .isEmpty();
            },
            "the cluster address announced to the outsider"));
        EXPECT_TRUE(pair->logs(Mirror).contains("Activate MIRROR WITH IP-SWITCH"));
        // Activated on the standby's own control files: the copies were older than the datafiles.
        EXPECT_TRUE(pair->logs(Mirror).contains(
            "mirror_activate : activating on the standby control files"));
        EXPECT_FALSE(pair->logs(Mirror).contains("mirror_activate : activating on the copies"));
    }
};

TEST_F(FailoverPair, PrimaryDatabaseStoppedWhileItsHostAnswers) {
    startBoth();
    ASSERT_TRUE(waitFor([&] { return clusterAddressOn(PairNetwork::Primary); },
                        "the cluster address on the primary"));
    ASSERT_TRUE(waitCaughtUp(lastArchived() + 3));
    applyArchivesPastTheControlFileCopies();
    const Snapshot before = snapshot(Mirror);

    ASSERT_TRUE(simctlOk({"fault", "PRIM", "down"}));
    expectMirrorTookOver();
    // The old primary heard the order: its stored role is MIRROR and the address is gone there.
    ASSERT_TRUE(waitFor([&] { return stored(Primary, "ROLE") == "MIRROR"; },
                        "the old primary stepped down"));
    ASSERT_TRUE(waitFor([&] { return !clusterAddressOn(PairNetwork::Primary); },
                        "the cluster address released by the old primary"));
    // The old primary, a mirror now, forces log switches on the new primary: its archives of
    // the new incarnation must all stay there for it to copy.
    ASSERT_TRUE(waitFor([&] { return pair->show("STBY", "current_sequence").toInt() >= 3; },
                        "the new primary archives its new incarnation"));
    expectNoneOverwrittenNorLost(before);
}

TEST_F(FailoverPair, PrimaryHostCutOff) {
    startBoth();
    ASSERT_TRUE(waitCaughtUp(lastArchived() + 3));
    applyArchivesPastTheControlFileCopies();
    const Snapshot before = snapshot(Mirror);

    // Its cable pulled: the simulated listener is not reached over the namespaces' network, so
    // the cut is told to the simulator as well.
    ASSERT_EQ(pair->setCutOff(Primary, true).toStdString(), "");
    expectMirrorTookOver();
    // Cut off, the old primary could not be told: it still believes it is the primary.
    EXPECT_EQ(stored(Primary, "ROLE"), "PRIMARY");
    expectNoneOverwrittenNorLost(before);
}

// Either host cut off from the network: neither host's program reaches the other's database
// through its REMOTE_TNS, whichever side the cut is on, as across a real cut; each still reaches
// its own through LOCAL_TNS. Once the cut is undone both reach the other's again.
TEST_F(Pair, CutOffStopsTheDatabasesTrafficBothWays) {
    // Each logon across the cut gives up at once.
    ASSERT_TRUE(simctlOk({"connect-timeout", "0"}));
    const QString query = QStringLiteral("select '@MODE', OPEN_MODE from v$database;");
    // The open mode each host's database answers with: PRIM open, STBY mounted.
    const auto answer = [](Host host) {
        return host == Primary ? QStringLiteral("@MODE READ WRITE")
                               : QStringLiteral("@MODE MOUNTED");
    };
    const auto through = [&](Host host, const QString& key) {
        return pair->sqlplus(host, "sys/sys@" + stored(host, key) + " as sysdba", query);
    };
    const auto expectReached = [&](Host host, const QString& key, Host database) {
        const QString output = through(host, key);
        EXPECT_TRUE(output.contains(answer(database)))
            << pair->address(host).toStdString() << " " << key.toStdString() << ": "
            << output.toStdString();
    };
    for (Host cut : {Primary, Mirror}) {
        SCOPED_TRACE(cut == Primary ? "primary cut off" : "mirror cut off");
        ASSERT_EQ(pair->setCutOff(cut, true).toStdString(), "");
        for (Host host : {Primary, Mirror}) {
            const QString remote = through(host, "REMOTE_TNS");
            EXPECT_TRUE(remote.contains("ORA-12170: TNS:Connect timeout occurred"))
                << pair->address(host).toStdString() << ": " << remote.toStdString();
            expectReached(host, "LOCAL_TNS", host);
        }
        ASSERT_EQ(pair->setCutOff(cut, false).toStdString(), "");
        for (Host host : {Primary, Mirror})
            expectReached(host, "REMOTE_TNS", host == Primary ? Mirror : Primary);
    }
}

// A job of the mirror waits on a statement that does not end yet (its sqlplus is held before it
// starts): the running program answers its status page meanwhile, and the job goes on once the
// statement may run.
TEST_F(Pair, PageIsAnsweredWhileAJobWaitsOnAStatement) {
    const QString control = pair->runFolder() + "/held";
    const QString realHome = stored(Mirror, "ORA_HOME");
    ASSERT_FALSE(realHome.isEmpty());
    ASSERT_TRUE(QDir().mkpath(control + "/home/bin"));
    const pairsetup::CommandResult fifo = pairsetup::runCommand("mkfifo", {control + "/release"});
    ASSERT_TRUE(fifo.ok) << fifo.output.toStdString();
    {
        // The one sqlplus that finds the hold marker takes it, tells its process number and
        // waits for the release (at most 300 s, so a failed test leaves no process behind)
        // before the real one runs the statement; every other passes.
        QFile wrapper(control + "/home/bin/sqlplus");
        ASSERT_TRUE(wrapper.open(QIODevice::WriteOnly));
        wrapper.write(QStringLiteral(R"SH(#!/bin/bash
control='%1'
if mv "$control/hold" "$control/taken" 2>/dev/null; then
  echo $$ > "$control/pid.new" && mv "$control/pid.new" "$control/pid"
  exec 3<>"$control/release"
  read -r -t 300 -u 3 _
fi
export ORACLE_HOME='%2'
exec "$ORACLE_HOME/bin/sqlplus" "$@"
)SH")
                          .arg(control, realHome)
                          .toUtf8());
        wrapper.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    {
        SqliteDb config;
        config.open(pair->configDatabase(Mirror));
        ASSERT_TRUE(config.isOpen());
        config.exec("update CONFIG set VAL = ? where VAR = 'ORA_HOME'", {control + "/home"});
    }
    startBoth();
    ASSERT_TRUE(waitCaughtUp(lastArchived() + 1));

    QFile hold(control + "/hold");
    ASSERT_TRUE(hold.open(QIODevice::WriteOnly));
    hold.close();
    ASSERT_TRUE(waitFor([&] { return QFile::exists(control + "/pid"); }, "a statement held"));
    QFile pidFile(control + "/pid");
    ASSERT_TRUE(pidFile.open(QIODevice::ReadOnly));
    const QString held = "/proc/" + QString::fromLatin1(pidFile.readAll()).trimmed();

    const QString page = getFromOutsider(pair->address(Mirror), "/");
    EXPECT_TRUE(page.startsWith("HTTP/1.1 200")) << page.toStdString();
    EXPECT_TRUE(page.contains("</html>")) << page.toStdString();
    EXPECT_TRUE(QFileInfo::exists(held)) << "the statement was no longer held";

    QFile release(control + "/release");
    ASSERT_TRUE(release.open(QIODevice::WriteOnly));
    release.write("go\n");
    release.close();
    // The job and the shipping go on.
    ASSERT_TRUE(waitCaughtUp(lastArchived() + 1));
}

// Peer-link orders, zip requests and status-page commands from a host that is not the partner
// change nothing; the page itself is open to it.
TEST_F(Pair, OrdersFromAThirdHostAreRefused) {
    startBoth();
    ASSERT_TRUE(waitCaughtUp(lastArchived() + 2));
    const QString primary = pair->address(Primary);
    const QString archive = pair->archiveFolder() + "/" + archives(Primary).rbegin()->first;
    const QString outsider = pair->network()->address(PairNetwork::Outsider);
    for (const QString& message : {QStringLiteral("SWITCH"), "ZIP;" + archive + ";" + outsider,
                                   QStringLiteral("ACT;READ WRITE;1;1;1")})
        EXPECT_EQ(sendFromOutsider(primary, kSocketPort, message), QString()) << "sent";
    EXPECT_EQ(sendFromOutsider(pair->address(Mirror), kZipReplyPort, "ZIP;OK"), QString());
    for (const char* command : {"/?ro", "/?switch", "/?clear_err", "/?copy_arc"})
        for (Host host : {Primary, Mirror})
            EXPECT_TRUE(
                getFromOutsider(pair->address(host), command).startsWith("HTTP/1.1 403 Forbidden"))
                << command;
    EXPECT_TRUE(getFromOutsider(pair->address(Mirror), "/").startsWith("HTTP/1.1 200"));
    ASSERT_TRUE(waitFor(
        [&] {
            return pair->logs(Primary).contains("Connection from " + outsider + " refused") &&
                   pair->logs(Mirror).contains("Connection from " + outsider + " refused");
        },
        "both hosts refused the outsider"));
    // Shipping goes on: one more cycle after the refusals.
    ASSERT_TRUE(waitCaughtUp(lastArchived() + 1));
    EXPECT_EQ(stored(Primary, "ROLE"), "PRIMARY");
    EXPECT_EQ(stored(Mirror, "ROLE"), "MIRROR");
    EXPECT_TRUE(clusterAddressOn(PairNetwork::Primary));
    EXPECT_FALSE(clusterAddressOn(PairNetwork::Mirror));
    EXPECT_EQ(pair->show("PRIM", "open_mode"), "READ WRITE");
    EXPECT_EQ(pair->show("STBY", "status"), "MOUNTED");
    EXPECT_FALSE(QFile::exists(pair->onHost(Primary, archive + ".zip")));
    EXPECT_FALSE(pair->logs(Primary).contains("Update Role on ACC to MIRROR"));
    for (Host host : {Primary, Mirror})
        EXPECT_FALSE(pair->logs(host).contains("ClearLastError:")) << host;
}

// The mirror's copier is killed while it copies: its temporary file is left, never a cut
// archive under the archive's name, and the next cycle copies the archive whole.
TEST_F(Pair, CopyKilledMidFileIsCopiedWholeNextCycle) {
    // Archives big enough that the copy is still running when the wrapper sees it.
    pair->setRedoBytes(48 << 20);
    const QString files = pair->onHost(Mirror, pair->programFolder() + "/FILES");
    ASSERT_TRUE(QFile::rename(files + "/Porterax", files + "/Porterax.real"));
    {
        QFile wrapper(files + "/Porterax");
        ASSERT_TRUE(wrapper.open(QIODevice::WriteOnly));
        // The first archive copy caught mid-file only (control-file copies the mirror makes at
        // its start pass through): started, then killed once its temporary file holds data; the
        // wrapper notes the destination and whether a file of its name existed after the kill.
        wrapper.write(R"SH(#!/bin/sh
real="$0.real"
note="$(dirname "$0")/killed"
if [ -e "$note" ]; then exec "$real" "$@"; fi
request="$*"; dest="${request#*;}"; dest="${dest%%;*}"
dir="$(dirname "$dest")"; base="$(basename "$dest")"
case "$dir" in */u01/arch/*) ;; *) exec "$real" "$@" ;; esac
# The copier's state letter (R, S, D, T, Z, ...; empty once it is gone), read without a fork.
look() { line=; { read -r line < "/proc/$pid/stat"; } 2>/dev/null; line="${line##*) }"; state="${line%% *}"; }
"$real" "$@" & pid=$!
while look; case "$state" in ''|Z|X) false ;; *) true ;; esac; do
  for tmp in "$dir/.$base"*; do
    if [ -s "$tmp" ]; then
      # Held still first: a copy that finished between the look and the kill is let go, and
      # the next archive's copy is the one killed. SIGSTOP takes hold only once the copier
      # leaves the system call it is in (the rename, maybe): its state says when it has.
      kill -STOP "$pid" 2>/dev/null
      while look; case "$state" in ''|T|t|Z|X) false ;; *) true ;; esac; do :; done
      if [ ! -e "$tmp" ]; then kill -CONT "$pid" 2>/dev/null; continue; fi
      kill -KILL "$pid"; wait "$pid"
      if [ -e "$dest" ]; then state=present; else state=absent; fi
      printf '%s\n%s\n' "$dest" "$state" > "$note"
      exit 137
    fi
  done
done
wait "$pid"
)SH");
        wrapper.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    startBoth();
    ASSERT_TRUE(simctlOk({"switch", "PRIM", "1"}));
    const QString note = pair->onHost(Mirror, pair->programFolder() + "/FILES/killed");
    ASSERT_TRUE(waitFor([&] { return QFile::exists(note); }, "a copy killed mid-file"));
    QFile noted(note);
    ASSERT_TRUE(noted.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(noted.readAll()).split('\n');
    ASSERT_GE(lines.size(), 2);
    EXPECT_EQ(lines[1], "absent") << "a cut archive under its name: " << lines[0].toStdString();
    ASSERT_TRUE(waitCaughtUp(lastArchived()));
    const QString name = QFileInfo(lines[0]).fileName();
    const auto primary = archives(Primary);
    const auto mirror = archives(Mirror);
    ASSERT_TRUE(mirror.count(name)) << name.toStdString();
    EXPECT_EQ(mirror.at(name), primary.at(name));
    expectMirrorHoldsEveryArchive();
}

// The mirror's archive folder on a small filesystem of its own, filled: the copies fail with an
// error, and once space returns the mirror copies and applies what it missed.
TEST_F(Pair, ArchiveFilesystemFullOnTheMirror) {
    startBoth();
    ASSERT_TRUE(waitCaughtUp(lastArchived() + 2));
    const QString arch = pair->hostPath() + "/u01/arch";
    const QString lower = pair->onHost(Mirror, arch);  // before the mount: the host's tree
    const QString full = pair->runOnHost(
        Mirror, {"sh", "-c",
                 "mount -t tmpfs -o size=1m,mode=0755 dxpfull \"$1\" && cp -a \"$2\"/. \"$1\"/ && "
                 "{ dd if=/dev/zero of=\"$1/filler\" bs=4k 2>/dev/null; true; }",
                 "fill", arch, lower});
    ASSERT_FALSE(full.startsWith("FAILED:")) << full.toStdString();

    const int stuck = applied();
    ASSERT_TRUE(waitFor([&] { return pair->logs(Mirror).contains("Archive not copied"); },
                        "the failed copy reported"));
    // With the system's reason, as the copier met it.
    EXPECT_TRUE(pair->logs(Mirror).contains("No space left on device)"));
    // The operator learns it from the status page (LastError), not only from the error log.
    const QString page = getFromOutsider(pair->address(Mirror), "/");
    EXPECT_TRUE(page.contains("Archive not copied"));
    EXPECT_TRUE(page.contains("No space left on device"));
    ASSERT_TRUE(waitFor([&] { return lastArchived() > stuck + 2; },
                        "the primary archives on while the mirror is full"));
    EXPECT_LE(applied(), stuck + 1);

    ASSERT_FALSE(pair->runOnHost(Mirror, {"rm", arch + "/filler"}).startsWith("FAILED:"));
    ASSERT_TRUE(waitCaughtUp(lastArchived()));
    expectMirrorHoldsEveryArchive();
}

namespace {

// The MAC addresses that answer an ARP request for `address` broadcast from the outsider (each
// request broadcast, so every holder answers each one).
std::set<QString> answeringMacs(const PairNetwork& network, const QString& address) {
    const QString out =
        pairsetup::runCommand(
            "ip", {"netns", "exec", network.nameOf(PairNetwork::Outsider), "arping", "-b", "-c",
                   "3", "-w", "5", "-I", PairNetwork::kInterface, address})
            .output;
    std::set<QString> macs;
    static const QRegularExpression reply(
        QStringLiteral("reply from [0-9.]+ \\[([0-9A-Fa-f:]+)\\]"));
    for (auto match = reply.globalMatch(out); match.hasNext();)
        macs.insert(match.next().captured(1).toLower());
    return macs;
}

QString macOf(const PairNetwork& network, PairNetwork::Host host) {
    const QString out = pairsetup::runCommand("ip", {"-n", network.nameOf(host), "-brief", "link",
                                                     "show", "dev", PairNetwork::kInterface})
                            .output;
    static const QRegularExpression mac(QStringLiteral("([0-9a-f]{2}(:[0-9a-f]{2}){5})"));
    return mac.match(out.toLower()).captured(1);
}

}  // namespace

// An old primary whose host was off during the failover starts still stored as PRIMARY while
// the new primary holds the cluster address: it does not add it (one host answers for it), says
// why, and takes it once nobody answers for it any more.
TEST_F(Pair, OldPrimaryStartingAsPrimaryLeavesTheAddressToItsHolder) {
    PairNetwork& network = *pair->network();
    const QString cluster = network.clusterAddress();
    const pairsetup::CommandResult added =
        pairsetup::runCommand("ip", {"-n", network.nameOf(PairNetwork::Mirror), "address", "add",
                                     cluster + "/24", "dev", PairNetwork::kInterface});
    ASSERT_TRUE(added.ok) << added.output.toStdString();
    ASSERT_TRUE(clusterAddressOn(PairNetwork::Mirror));

    start(Primary);
    const QString refused = "Public IP " + cluster + " NOT set: another host answers for it on " +
                            PairNetwork::kInterface;
    ASSERT_TRUE(waitFor([&] { return pair->logs(Primary).contains(refused); },
                        "the old primary refuses the address"));
    ASSERT_TRUE(
        waitFor([&] { return pair->logs(Primary).contains("Func Logging - ACC_READ_CONFIG"); },
                "the old primary's load ends"));
    EXPECT_FALSE(clusterAddressOn(PairNetwork::Primary));
    EXPECT_TRUE(clusterAddressOn(PairNetwork::Mirror));
    EXPECT_EQ(answeringMacs(network, cluster),
              std::set<QString>{macOf(network, PairNetwork::Mirror)});
    const QString logs = pair->logs(Primary);
    EXPECT_TRUE(logs.contains("10048:!!! " + refused)) << "no error line";
    EXPECT_FALSE(logs.contains("Public IP on PRIMARY is set to"));
    // The operator sees it in the status page's warning (LastError).
    const QString page = getFromOutsider(pair->address(Primary), "/");
    EXPECT_TRUE(page.contains("Last error: !!! " + refused)) << page.toStdString();

    // The new primary lets the address go: the old one takes it at its next minute.
    const pairsetup::CommandResult removed =
        pairsetup::runCommand("ip", {"-n", network.nameOf(PairNetwork::Mirror), "address", "del",
                                     cluster + "/24", "dev", PairNetwork::kInterface});
    ASSERT_TRUE(removed.ok) << removed.output.toStdString();
    ASSERT_TRUE(waitFor([&] { return clusterAddressOn(PairNetwork::Primary); },
                        "the address taken once nobody answers for it"));
    EXPECT_TRUE(pair->logs(Primary).contains("Public IP " + cluster +
                                             " added: no other host answers for it"));
    EXPECT_EQ(answeringMacs(network, cluster),
              std::set<QString>{macOf(network, PairNetwork::Primary)});
}

// A DBA stops the standby's instance (maintenance, or a reboot that left it down) while the
// primary archives on: the mirror still receives every new archive into its folder, byte for
// byte, and applies none; after three copy runs without an answer it raises one alarm. Started
// again and mounted as a standby, the instance applies them all, and the mirror says once that
// the alarm is over.
TEST_F(Pair, StandbyInstanceStoppedStillReceivesEveryArchive) {
    ASSERT_NO_FATAL_FAILURE(startSettled());
    // The mirror's start puts a standby in no known open mode back into standby: the instance is
    // stopped once that read is over (the open mode logged after the start's read of the
    // primary's version).
    const QDir logFolder(pair->onHost(Mirror, pair->programFolder() + "/LOG"));
    const auto functionLog = [&] {
        QString text;
        for (const QString& name : logFolder.entryList({"*-mirror.log"}, QDir::Files, QDir::Name)) {
            QFile file(logFolder.filePath(name));
            if (file.open(QIODevice::ReadOnly)) text += QString::fromUtf8(file.readAll());
        }
        return text;
    };
    ASSERT_TRUE(waitFor(
        [&] {
            const QString log = functionLog();
            const qsizetype version = log.indexOf("OraVersion : ");
            return version >= 0 && log.indexOf("mirror_open_mode : MOUNTED", version) > 0;
        },
        "the mirror's start read its standby's open mode"));
    const QString stopped = pair->sqlplusAsSysdba(Mirror, "shutdown abort;");
    ASSERT_FALSE(stopped.startsWith("FAILED:")) << stopped.toStdString();
    ASSERT_EQ(pair->show("STBY", "status"), "DOWN");
    const int appliedBefore = applied();
    ASSERT_TRUE(simctlOk({"switch", "PRIM", "3"}));
    const int target = lastArchived();
    const auto received = [&] {
        const auto primary = archives(Primary);
        const auto mirror = archives(Mirror);
        for (const auto& [name, content] : primary) {
            const int sequence = name.section('_', 1, 1).toInt();
            if (sequence <= appliedBefore || sequence > target) continue;
            const auto copy = mirror.find(name);
            if (copy == mirror.end() || copy->second != content) return false;
        }
        return true;
    };
    ASSERT_TRUE(waitFor(received, "the stopped standby's folder received every new archive"));
    const QString alarm = "440:This host's database (ORCL on " + pair->address(Mirror) +
                          ") has given no answer since ";
    ASSERT_TRUE(waitFor([&] { return pair->logs(Mirror).contains(alarm); },
                        "the alarm that the standby is not mounted"));
    EXPECT_EQ(applied(), appliedBefore);
    EXPECT_EQ(pair->show("STBY", "status"), "DOWN");

    // The mirror's timer goes on forcing log switches, well past a gap of five: what the mirror
    // holds is never copied again while its standby names no applied sequence, and each reason
    // of the silence is said once, then counted.
    const auto identities = [&] {
        std::map<QString, std::pair<qint64, qint64>> found;
        const QString folder = pair->seenBy(Mirror, pair->archiveFolder());
        for (const QString& name : QDir(folder).entryList({"*.dbf"}, QDir::Files)) {
            struct stat st {};
            if (::stat(QFile::encodeName(folder + "/" + name).constData(), &st) == 0)
                found[name] = {qint64(st.st_ino),
                               qint64(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec};
        }
        return found;
    };
    ASSERT_TRUE(waitFor([&] { return lastArchived() >= appliedBefore + 8; },
                        "the primary archived past a gap of five"));
    const int held = lastArchived();
    const auto mirrorHolds = [&](int sequence) {
        for (const auto& [name, content] : archives(Mirror))
            if (name.section('_', 1, 1).toInt() == sequence) return true;
        return false;
    };
    ASSERT_TRUE(waitFor([&] { return mirrorHolds(held); },
                        "the mirror received the primary's newest archive"));
    const auto before = identities();
    ASSERT_TRUE(
        waitFor([&] { return lastArchived() >= held + 4; }, "four more forced log switches"));
    const auto after = identities();
    for (const auto& [name, identity] : before) {
        const auto still = after.find(name);
        EXPECT_TRUE(still != after.end() && still->second == identity)
            << name.toStdString() << " was written again";
    }
    const QString silentLogs = pair->logs(Mirror);
    EXPECT_FALSE(silentLogs.contains("LogGap detected")) << linesWith(silentLogs, {"LogGap"});
    const auto begun = [&](const QString& reason) {
        qsizetype lines = 0;
        for (const QString& line : silentLogs.split('\n'))
            if (line.contains(reason) && !line.contains(" (still so: ")) ++lines;
        return lines;
    };
    // Each log has its line: the detail log repeats the function log's, once each.
    EXPECT_EQ(begun("5:No current record: no checkpoint time read"), 1)
        << linesWith(silentLogs, {"No current record"});
    EXPECT_EQ(begun("mirror.mirror_check_LogGap(): this host's database names no applied sequence"),
              2)
        << linesWith(silentLogs, {"names no applied sequence"});

    const QString started =
        pair->sqlplusAsSysdba(Mirror, "startup nomount;\nalter database mount standby database;");
    ASSERT_FALSE(started.startsWith("FAILED:")) << started.toStdString();
    ASSERT_TRUE(waitCaughtUp(target));
    ASSERT_TRUE(waitFor(
        [&] {
            return pair->logs(Mirror).contains("the alarm that its standby is not mounted is over");
        },
        "the mirror says the alarm is over"));
    const QString logs = pair->logs(Mirror);
    EXPECT_EQ(logs.count(alarm), 1) << linesWith(logs, {"no answer", "not mounted"});
    EXPECT_EQ(functionLog().count("answers again (STANDBY)"), 1)
        << linesWith(logs, {"no answer", "not mounted", "answers again"});
    expectMirrorHoldsEveryArchive();
}

// What each load says of the cluster address is what its address script made: the primary's
// "is set" follows its add, the mirror's "is unset" its release, once each script has ended.
TEST_F(Pair, LoadSaysWhatItsAddressScriptMade) {
    const QString cluster = pair->network()->clusterAddress();
    startBoth();
    const QString loaded = QStringLiteral("Func Logging - Public IP is ");
    ASSERT_TRUE(waitFor(
        [&] { return pair->logs(Primary).contains(loaded) && pair->logs(Mirror).contains(loaded); },
        "both loads ended"));
    const auto addressLines = [&](Host host) {
        QStringList lines;
        for (const QString& line : pair->logs(host).split('\n'))
            if (line.contains("Func Logging - Public IP"))
                lines << line.section(" - Func Logging - ", 1);
        return lines;
    };
    EXPECT_EQ(addressLines(Primary),
              QStringList({"Public IP on PRIMARY is set to : " + cluster, "Public IP is set"}));
    EXPECT_EQ(addressLines(Mirror),
              QStringList({"Public IP released : " + cluster, "Public IP is unset"}));
    EXPECT_TRUE(clusterAddressOn(PairNetwork::Primary));
    EXPECT_FALSE(clusterAddressOn(PairNetwork::Mirror));
}

// A configuration database that is no database: the program ends at once, exit code 8, with the
// reason on standard error and in its logs; nothing is applied on its host.
TEST_F(Pair, CorruptConfigurationDatabaseStopsTheStart) {
    {
        QFile database(pair->configDatabase(Primary));
        ASSERT_TRUE(database.open(QIODevice::WriteOnly | QIODevice::Truncate));
        database.write(QByteArray("no database here\n").repeated(256));
    }
    start(Primary);
    // Well within the 10 s a DBA waits for a refused start.
    EXPECT_EQ(pair->waitForExit(Primary, 10000).value_or(-2), 8);
    const QString reason = "the settings cannot be read from " + pair->programFolder() +
                           "/CONFIG/" + QFileInfo(pair->configDatabase(Primary)).fileName() +
                           ": file is not a database - not started, nothing applied";
    EXPECT_TRUE(pair->programErrors(Primary).contains(reason))
        << pair->programErrors(Primary).toStdString();
    const QString logs = pair->logs(Primary);
    EXPECT_TRUE(logs.contains(reason));
    EXPECT_TRUE(logs.contains("3709:The settings could not be read"));
    // As the demonstration reports a program that ended: by its exit code and its own last error
    // line, which says why.
    const QString ended = pair->howItEnded(Primary);
    EXPECT_TRUE(ended.startsWith("exit code 8, its last error line: ")) << ended.toStdString();
    EXPECT_TRUE(ended.contains("3709:The settings could not be read from " + pair->programFolder() +
                               "/CONFIG/"))
        << ended.toStdString();
    EXPECT_FALSE(logs.contains("Public IP"));
    EXPECT_FALSE(clusterAddressOn(PairNetwork::Primary));
    EXPECT_TRUE(QDir(pair->onHost(Primary, pair->programFolder() + "/IP-SWITCH")).isEmpty());
}

// A 9.2 pair, whose archive names carry no incarnation, left running with both clean-ups due
// every minute on the mirror (archives older than 86 s): the primary deletes the archives its own
// list names, the mirror the copies it made itself, applied; neither keeps any for want of
// knowing its incarnation, and the standby goes on applying.
class Release9CleanUpPair : public PairFixture {
  protected:
    pairsetup::ConfigRows settings() const override {
        pairsetup::ConfigRows rows = PairFixture::settings();
        rows.push_back({"PRIMARY_CLEAN_ARC_MINUTES", "0.001"});
        rows.push_back({"MIRROR_CLEAN_ARC_MINUTES", "0.001"});
        return rows;
    }
    DemoPair::Options pairOptions() const override {
        DemoPair::Options options = PairFixture::pairOptions();
        options.release = QStringLiteral("9.2.0.8.0");
        return options;
    }

    // Both clean-ups due every minute, as the mirror's schedule holds them.
    void scheduleCleanUps() const {
        SqliteDb db;
        db.open(pair->configDatabase(Mirror));
        const QString now = QDateTime::currentDateTime().toString("yyyy-MM-dd HH:mm:ss");
        for (const char* task : {"PriArc", "MirArc"})
            db.exec(
                "insert into SCHEDULE (TASK, STARTDATE, INTERVAL_CNT, INTERVAL_VAL) values (?, "
                "?, 1, 'minute(s)')",
                {QString(task), now});
    }
    // Whether none of `names` is left in a host's archive folder.
    bool goneFrom(Host host, const std::map<QString, QByteArray>& names) const {
        const std::map<QString, QByteArray> now = archives(host);
        for (const auto& [name, content] : names)
            if (now.count(name)) return false;
        return true;
    }

    // The lines that tell of archives a clean-up or the standby creation kept for want of
    // knowing their incarnation, in a host's logs.
    std::string keptForWantOfKnowing(Host host) const {
        return linesWith(pair->logs(host), {"incarnation not known", "not cleaned", "not emptied",
                                            "not known to be of the primary"});
    }
};

TEST_F(Release9CleanUpPair, BothCleanUpsDeleteTheArchivesTheyKnow) {
    scheduleCleanUps();
    startSettled();
    const std::map<QString, QByteArray> first = archives(Primary);
    ASSERT_TRUE(waitCaughtUp(lastArchived()));
    const std::map<QString, QByteArray> copied = archives(Mirror);
    ASSERT_FALSE(copied.empty());
    ASSERT_TRUE(waitFor([&] { return goneFrom(Primary, first) && goneFrom(Mirror, copied); },
                        "both clean-ups deleted the first archives"));
    for (Host host : {Primary, Mirror}) EXPECT_EQ(keptForWantOfKnowing(host), "") << host;
    ASSERT_TRUE(simctlOk({"switch", "PRIM", "3"}));
    EXPECT_TRUE(waitCaughtUp(lastArchived()));
}

// A file that is no database renamed over the mirror's configuration database while it runs,
// archives shipped meanwhile, then the good copy put back the same way: the program uses it
// again within a minute and says so once, stores the records of the copies made meanwhile, and
// its clean-up deletes those copies as usual: the folder does not keep growing.
TEST_F(Release9CleanUpPair, ConfigurationDatabasePutBackIsUsedAndTheCopiesMadeMeanwhileCleaned) {
    scheduleCleanUps();
    startSettled();
    ASSERT_TRUE(waitCaughtUp(lastArchived()));
    const QString path = pair->configDatabase(Mirror);
    ASSERT_TRUE(QFile::copy(path, path + ".good"));
    {
        QFile garbage(path + ".new");
        ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
        garbage.write(QByteArray("no database here\n").repeated(300));
    }
    ASSERT_EQ(std::rename(qPrintable(path + ".new"), qPrintable(path)), 0);
    ASSERT_TRUE(simctlOk({"switch", "PRIM", "3"}));
    ASSERT_TRUE(waitCaughtUp(lastArchived()));
    const std::map<QString, QByteArray> meanwhile = archives(Mirror);

    ASSERT_EQ(std::rename(qPrintable(path + ".good"), qPrintable(path)), 0);
    EXPECT_TRUE(waitFor([&] { return goneFrom(Mirror, meanwhile); },
                        "the copies made meanwhile cleaned once the good file is back"));
    const QString logs = pair->logs(Mirror);
    // Once in the function log (its detail log repeats each entry).
    EXPECT_EQ(logs.count(QRegularExpression("(^|\n)Configuration database \\S+ is readable again: "
                                            "the program uses it from now on")),
              1)
        << linesWith(logs, {"Configuration database"});
    EXPECT_FALSE(logs.contains("Archives not cleaned")) << linesWith(logs, {"not cleaned"});
    ASSERT_TRUE(simctlOk({"switch", "PRIM", "2"}));
    EXPECT_TRUE(waitCaughtUp(lastArchived()));
}

// The first standby of such a pair, created by the program on a mirror that holds nothing of the
// database yet ("(re)create new SID?" answered Yes: its password file and admin folders made), then
// its copies of the primary's archives, then both clean-ups. Once the forced log switches stop,
// both archive folders end empty: every file the mirror holds is known to be of the primary's
// incarnation from the creation on. Nothing is kept aside and no alarm is raised.
class Release9FirstStandbyPair : public OnScreen<Release9CleanUpPair> {
  protected:
    DemoPair::Options pairOptions() const override {
        DemoPair::Options options = Release9CleanUpPair::pairOptions();
        options.withoutStandby = true;
        return options;
    }

    // Every file of a host's archive folder (`suffix` "_not_applied": the folder of kept archives
    // beside it), hidden ones too.
    QStringList filesIn(Host host, const QString& suffix = QString()) const {
        return QDir(pair->seenBy(host, pair->archiveFolder() + suffix))
            .entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    }
};

TEST_F(Release9FirstStandbyPair, CreatedCopiedAndCleanedItsArchiveFolderEndsEmpty) {
    scheduleCleanUps();
    startBoth();
    ASSERT_NO_FATAL_FAILURE(createMirror(Mirror, true));
    ASSERT_TRUE(
        waitFor([&] { return pair->logs(Mirror).contains("mirror created sucsessfully !"); },
                "the first standby created"));
    EXPECT_EQ(pair->show("STBY", "controlfile_type"), "STANDBY");
    ASSERT_TRUE(waitCaughtUp(lastArchived() + 3));
    ASSERT_FALSE(filesIn(Mirror).isEmpty());

    // The forced log switches stop (the setting read at the program's start): after the archives
    // the mirror's start makes and copies, the primary archives nothing more.
    {
        SqliteDb config;
        config.open(pair->configDatabase(Mirror));
        config.exec("update CONFIG set VAL = '32767' where VAR = 'LOG_SWITCH_SECONDS'");
    }
    ASSERT_NO_FATAL_FAILURE(restart(Mirror));
    ASSERT_TRUE(waitFor([&] { return filesIn(Mirror).isEmpty() && filesIn(Primary).isEmpty(); },
                        "both archive folders emptied by the clean-ups"));
    EXPECT_EQ(applied(), lastArchived());
    for (Host host : {Primary, Mirror}) {
        EXPECT_EQ(filesIn(host, "_not_applied"), QStringList()) << host;
        EXPECT_EQ(keptForWantOfKnowing(host), "") << host;
    }
}
