// The primary host cut off while an operator reloads both status pages once a second: the mirror
// fails over as it does unwatched. Every sqlplus the mirror runs is recorded by a wrapper in its
// Oracle home's place, so the test sees which statements started while the watchdog's probe
// waited for its own.

#include <algorithm>
#include <limits>
#include <map>
#include <optional>
#include <vector>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

#include "startup_config/SqliteDb.h"
#include "tests/e2e/PairFixture.h"
#include "tests/e2e/pair/Command.h"

namespace {

// The status page measures its space figures at most this often.
constexpr double kMinuteSeconds = 60;
// Far more than two processes started one after the other take to note their starts.
constexpr double kOrderMarginSeconds = 1;

// One sqlplus run as the wrapper recorded it: its script's file name, when it started and when
// it ended (none while it runs), in seconds since the epoch.
struct Statement {
    QString script;
    double start = 0;
    std::optional<double> end;
};

// The runs of the wrapper's record, in the order they started.
std::vector<Statement> readStatements(const QString& record) {
    QFile file(record);
    if (!file.open(QIODevice::ReadOnly)) return {};
    std::vector<Statement> runs;
    std::map<QString, size_t> byPid;
    for (const QByteArray& bytes : file.readAll().split('\n')) {
        const QStringList words = QString::fromUtf8(bytes).split(' ', Qt::SkipEmptyParts);
        if (words.size() == 4 && words[0] == "start") {
            byPid[words[2]] = runs.size();
            runs.push_back({words[3], words[1].toDouble(), std::nullopt});
        } else if (words.size() == 3 && words[0] == "end" && byPid.count(words[2])) {
            runs[byPid[words[2]]].end = words[1].toDouble();
        }
    }
    return runs;
}

bool isProbe(const Statement& run) { return run.script.startsWith("DoConnect_"); }
// The statements of a space measurement: the primary's recycle-bin count, then its tablespaces.
bool isSpaceCheck(const Statement& run) {
    return run.script.startsWith("p_purge") || run.script.startsWith("check_tspace_");
}

double secondsNow() { return QDateTime::currentMSecsSinceEpoch() / 1000.0; }

// The rows of the page's tablespace table.
QString tablespaceTable(const QString& page) {
    static const QRegularExpression table(QStringLiteral("<table id=tablespace[^>]*>(.*?)</table>"),
                                          QRegularExpression::DotMatchesEverythingOption);
    return table.match(page).captured(1);
}

// Reloads the status pages of `addresses` once a second from the outsider's namespace, as an
// operator's browser windows would, until destroyed (at most kMaxRounds times). For each request
// one line goes to `record`: when it was sent, the address and the reply's status line ("none"
// without a reply within 20 s).
class PageReloader {
  public:
    static constexpr int kMaxRounds = 900;

    PageReloader(const QString& outsider, const QString& port, const QString& record,
                 const QStringList& addresses) {
        const QString script = QStringLiteral(R"SH(
record=$1; port=$2; shift 2
for ((round = 0; round < %1; round++)); do
  for host in "$@"; do
    (
      sent=$(date +%s.%N)
      reply=$(timeout 20 bash -c 'exec 3<>"/dev/tcp/$1/$2" && printf "GET / HTTP/1.0\r\n\r\n" >&3 && cat <&3' get "$host" "$port" 2>/dev/null | head -c 12)
      echo "$sent $host ${reply:-none}" >> "$record"
    ) &
  done
  sleep 1
done
)SH")
                                   .arg(kMaxRounds);
        process_.start("ip", QStringList{"netns", "exec", outsider, "bash", "-c", script, "reload",
                                         record, port} +
                                 addresses);
        started = process_.waitForStarted(10000);
    }
    ~PageReloader() { stop(); }
    void stop() {
        if (process_.state() == QProcess::NotRunning) return;
        process_.kill();
        process_.waitForFinished(10000);
    }

    bool started = false;

  private:
    QProcess process_;
};

class WatchedOutage : public PairFixture {
  protected:
    // Points the mirror's Oracle home at a wrapper that records every sqlplus run in `record`
    // (start with the script's name, end also when the program ends it at its time limit) and
    // runs the real one. The wrapper's home has the real one's owner, whose files the program
    // makes for the database.
    void recordMirrorStatements() {
        const QString realHome = stored(Mirror, "ORA_HOME");
        ASSERT_FALSE(realHome.isEmpty());
        const QString home = pair->runFolder() + "/recorded/home";
        ASSERT_TRUE(QDir().mkpath(home + "/bin"));
        record = pair->runFolder() + "/recorded/runs";
        QFile wrapper(home + "/bin/sqlplus");
        ASSERT_TRUE(wrapper.open(QIODevice::WriteOnly));
        wrapper.write(QStringLiteral(R"SH(#!/bin/bash
record='%1'
script=${2#@}
echo "start $(date +%s.%N) $$ ${script##*/}" >> "$record"
export ORACLE_HOME='%2'
"$ORACLE_HOME/bin/sqlplus" "$@" &
child=$!
trap 'kill -TERM $child 2>/dev/null' TERM
wait $child
status=$?
while kill -0 $child 2>/dev/null; do wait $child; status=$?; done
echo "end $(date +%s.%N) $$" >> "$record"
exit $status
)SH")
                          .arg(record, realHome)
                          .toUtf8());
        wrapper.close();
        wrapper.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // Everything else of the home is the real one's, as the mirror names it.
        const QString realSeen = pair->onHost(Mirror, realHome);
        for (const QString& folder : {QString(), QStringLiteral("/bin")}) {
            for (const QString& name :
                 QDir(realSeen + folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot)) {
                const QString link = home + folder + "/" + name;
                if (QFileInfo::exists(link)) continue;
                ASSERT_TRUE(QFile::link(realHome + folder + "/" + name, link))
                    << name.toStdString();
            }
        }
        const QFileInfo real(realSeen);
        const pairsetup::CommandResult owned = pairsetup::runCommand(
            "chown", {QString("%1:%2").arg(real.ownerId()).arg(real.groupId()), home});
        ASSERT_TRUE(owned.ok) << owned.output.toStdString();
        SqliteDb config;
        config.open(pair->configDatabase(Mirror));
        ASSERT_TRUE(config.isOpen());
        config.exec("update CONFIG set VAL = ? where VAR = 'ORA_HOME'", {home});
    }

    QString page(Host host) const { return getFromOutsider(pair->address(host), "/"); }

    QString record;
};

}  // namespace

// Each page answered while the watchdog's probe waits for the cut-off primary is answered from
// the last space figures and starts no statement of its own, and the mirror takes over; the
// figures are measured at most once a minute. The new primary's page shows none of the
// tablespace figures the host measured as the mirror.
TEST_F(WatchedOutage, PrimaryHostCutOffWhileBothPagesReloadEverySecond) {
    recordMirrorStatements();
    startSettled();
    // The mirror's page shows the primary's tablespaces, measured while it answers.
    ASSERT_TRUE(waitFor([&] { return tablespaceTable(page(Mirror)).contains("SYSTEM"); },
                        "the mirror's page shows the primary's tablespaces"));

    const QString replies = pair->runFolder() + "/recorded/replies";
    PageReloader reloader(pair->network()->nameOf(PairNetwork::Outsider), pair->webPort(Mirror),
                          replies, {pair->address(Primary), pair->address(Mirror)});
    ASSERT_TRUE(reloader.started);
    const double cut = secondsNow();
    ASSERT_EQ(pair->setCutOff(Primary, true).toStdString(), "");

    // Bounded as every wait of the pair's tests; what the statements show is looked at either way.
    const bool tookOver = waitFor([&] { return pair->show("STBY", "open_mode") == "READ WRITE"; },
                                  "the standby activated READ WRITE") &&
                          waitFor([&] { return stored(Mirror, "ROLE") == "PRIMARY"; },
                                  "the role stored PRIMARY on the mirror");
    const double outageSeen = secondsNow();
    if (tookOver) {
        EXPECT_TRUE(pair->logs(Mirror).contains("Activate MIRROR WITH IP-SWITCH"));
        // The new primary's page: its tablespaces are checked from the mirror host; it shows
        // none of those the host measured as the mirror.
        QString newPrimaryPage;
        EXPECT_TRUE(waitFor(
            [&] {
                newPrimaryPage = page(Mirror);
                return newPrimaryPage.contains("Checked from the mirror host.");
            },
            "the new primary's page"));
        EXPECT_FALSE(tablespaceTable(newPrimaryPage).contains("<tr>"))
            << tablespaceTable(newPrimaryPage).toStdString();
    }
    reloader.stop();

    // The mirror answered its page while the primary was cut off.
    int answered = 0;
    QFile replyFile(replies);
    ASSERT_TRUE(replyFile.open(QIODevice::ReadOnly));
    for (const QByteArray& bytes : replyFile.readAll().split('\n')) {
        const QStringList words = QString::fromUtf8(bytes).split(' ', Qt::SkipEmptyParts);
        if (words.size() >= 3 && words[0].toDouble() > cut && words[0].toDouble() < outageSeen &&
            words[1] == pair->address(Mirror) && words.mid(2).join(' ') == "HTTP/1.1 200")
            ++answered;
    }
    EXPECT_GT(answered, 0) << "no page answered by the mirror during the outage";

    const std::vector<Statement> runs = readStatements(record);
    ASSERT_TRUE(std::any_of(runs.begin(), runs.end(), [&](const Statement& run) {
        return isProbe(run) && run.start > cut;
    })) << "no probe recorded after the cut";
    // No space check started while a probe waited for the primary. A probe may start inside a
    // check the program started just before (a timer's tick in the check's wait); their wrappers
    // may then note their starts in either order, which the margin leaves aside.
    for (const Statement& probe : runs) {
        if (!isProbe(probe)) continue;
        const double probeEnd = probe.end.value_or(std::numeric_limits<double>::max());
        for (const Statement& check : runs) {
            EXPECT_FALSE(isSpaceCheck(check) && check.start > probe.start + kOrderMarginSeconds &&
                         check.start < probeEnd)
                << check.script.toStdString() << " started at " << check.start << " inside "
                << probe.script.toStdString() << " (" << probe.start << " to " << probeEnd << ")";
        }
    }
    // One tablespace query a minute at most, whether it got an answer or not (the wrappers note
    // their starts with the same margin).
    std::optional<double> lastQuery;
    int queries = 0;
    for (const Statement& run : runs) {
        if (!run.script.startsWith("check_tspace_")) continue;
        ++queries;
        if (lastQuery) {
            EXPECT_GE(run.start - *lastQuery, kMinuteSeconds - kOrderMarginSeconds)
                << run.script.toStdString() << " started " << run.start - *lastQuery
                << " s after the one before";
        }
        lastQuery = run.start;
    }
    EXPECT_GT(queries, 0);
}
