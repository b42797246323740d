// demopair: runs the demonstration pair until Ctrl-C (or SIGTERM, or the hang-up of its terminal),
// then keeps both hosts' logs and removes everything else it made, also when its output has gone
// (a `tee` it writes into ended by the same Ctrl-C) and when it is stopped while it starts; the
// logs of a run killed outright (kill -9) are kept by the next start's clean-up. As root the two
// hosts are network and mount namespaces joined by a bridge; otherwise, or with --loopback, two
// loopback addresses of this machine.

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTimer>

#include "platform/StopSignals.h"
#include "tests/e2e/pair/DemoPair.h"

namespace {

// Writes one line; an output whose reader has gone takes nothing, and the run goes on.
void print(const QString& line) {
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

// Where the runs keep their logs: beside the program's build.
QString keptLogsParent() {
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + "/../demo-logs");
}

// Makes the folder where the logs of this run are kept, one folder a run, named by its start and
// its process. It is made here, and a name that is there already (another run's) is never taken,
// so runs started at the same moment keep their logs apart. Empty when it cannot be made.
QString makeKeptLogsFolder() {
    const QString parent = keptLogsParent();
    if (!QDir().mkpath(parent)) return QString();
    const QString name = parent + "/" +
                         QDateTime::currentDateTime().toString("yyyy-MM-dd_HH-mm-ss") + "_" +
                         QString::number(QCoreApplication::applicationPid());
    // A process id comes again only after many others: a second suffix is for that rare case.
    for (int n = 1; n <= 100; ++n) {
        const QString folder = n == 1 ? name : name + "-" + QString::number(n);
        if (::mkdir(QFile::encodeName(folder).constData(), 0777) == 0) return folder;
        if (errno != EEXIST) return QString();
    }
    return QString();
}

// A status-page command as it works from this machine: the page is open to every address, its
// commands to the host itself and its partner only, so namespaced they are sent from inside the
// mirror's namespace, to its own loopback address. The mirror's page carries the token in its
// command links.
void describeCommands(const DemoPair& pair) {
    const bool namespaces = pair.mode() == DemoPair::Mode::Namespaces;
    const QString inHost =
        namespaces ? "ip netns exec " + pair.network()->nameOf(PairNetwork::Mirror) + " " : "";
    const QString page = namespaces ? "http://127.0.0.1:" + pair.webPort(DemoPair::Mirror) + "/"
                                    : "http://" + pair.address(DemoPair::Mirror) + ":" +
                                          pair.webPort(DemoPair::Mirror) + "/";
    print(
        "A command of the mirror's status page (?lca, which reads the last copied archive anew), "
        "as the page's own link sends it" +
        QString(namespaces ? ", from inside the mirror's namespace (from this machine's "
                             "address the page shows, but refuses every command):"
                           : ":"));
    print("  page=" + page);
    print("  token=$(" + inHost + "curl -s \"$page\" | grep -o -m1 'token=[0-9a-f]\\{32\\}')");
    print("  " + inHost + "curl -s -o /dev/null -w '%{http_code}\\n' \"$page?lca&$token\"" +
          "   # 200: done");
}

void describe(const DemoPair& pair, const QString& keptLogs) {
    const bool namespaces = pair.mode() == DemoPair::Mode::Namespaces;
    print(
        "Duplanexis demonstration pair, simulated Oracle databases PRIM (primary) and STBY "
        "(its standby)");
    if (namespaces) {
        print(
            "Two hosts as network and mount namespaces on a bridge; this machine reaches them "
            "as " +
            pair.network()->hostSideAddress() + " (the pair's own subnet " +
            pair.network()->subnet() + "), the cluster address is " +
            pair.network()->clusterAddress() + ". A third namespace, " +
            pair.network()->address(PairNetwork::Outsider) +
            ", runs no program: a host outside the pair, from which the tests send what a "
            "stranger would.");
    } else {
        print(
            "Simulated: the two hosts share this machine as 127.0.0.2 and 127.0.0.3, each "
            "reaches the other's files through DUPLANEXIS_PEER_ROOT, and the cluster-address "
            "commands (ip, arping) are only recorded in " +
            pair.runFolder() + "/bin/calls.txt. Run as root for two separated hosts.");
    }
    for (DemoPair::Host host : {DemoPair::Primary, DemoPair::Mirror}) {
        const QString port = pair.storedConfig(host, "WEB_PORT");
        const QString where =
            namespaces ? "  namespace " + pair.network()->nameOf(PairNetwork::Host(host)) : "";
        print(QString(host == DemoPair::Primary ? "Primary" : "Mirror ") + "  " +
              pair.address(host) + where + "  status page http://" + pair.address(host) + ":" +
              port + "/   logs " + pair.onHost(host, pair.programFolder() + "/LOG"));
    }
    describeCommands(pair);
    print(
        "To watch the failover: while the primary answers, the mirror probes it every 10 s; a "
        "probe that gets no answer from a host cut off waits its limit of 30 s. After more "
        "failed probes in a row than PINGS_PRIMARY_DB_ALIVE (2) the mirror takes over.");
    print("These commands act on the first primary (" + pair.address(DemoPair::Primary) +
          ", database PRIM): they apply before the first failover only.");
    print("  stop the primary's database:  " + pair.stopDatabaseCommand());
    if (namespaces) {
        print("  cut the primary host off:      " + pair.cutOffCommand(DemoPair::Primary, true));
        print("  connect it again:              " + pair.cutOffCommand(DemoPair::Primary, false));
    }
    print(
        "After a failover both status pages ask for a new mirror on the old primary. \"create "
        "mirror\" on the old primary's main window builds it; its questions need an operator, so " +
        QString(namespaces ? "these headless hosts cannot: Ctrl-C and start again for a new pair, "
                             "or see the README for a demonstration with windows."
                           : "it needs the windows (a display when the demonstration starts)."));
    print("The self-check of a host (-check_config) and where it writes its report:");
    for (DemoPair::Host host : {DemoPair::Primary, DemoPair::Mirror}) {
        print(QString(host == DemoPair::Primary ? "  primary: " : "  mirror:  ") +
              pair.selfCheckCommand(host));
        print("           report " + pair.selfCheckReport(host));
    }
    print("Ctrl-C stops both hosts, keeps their logs (and self-check reports) in " + keptLogs +
          ", and removes every namespace, mount, address and other file made.");
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Whatever stops it, the pair is stopped and cleaned up below: a request that comes while the
    // pair is being made is taken once it stands.
    bool stopAsked = false;
    platform::ignoreClosedOutput();
    platform::watchStopSignals(
        [&stopAsked] {
            stopAsked = true;
            QCoreApplication::quit();
        },
        platform::StopRequests::AlsoHangUp);
    const bool loopback =
        app.arguments().contains("--loopback") || !DemoPair::missingPrivilege().isEmpty();
    DemoPair::removeLeftovers();

    DemoPair::Options options;
    options.mode = loopback ? DemoPair::Mode::Loopback : DemoPair::Mode::Namespaces;
    options.reachFromHost = true;
    // A display is reached only from this host's own network (its socket may be abstract or
    // TCP): the namespaced hosts stay headless.
    options.windows = loopback && !qEnvironmentVariableIsEmpty("DISPLAY");
    options.changes = {{"LOG_SWITCH_SECONDS", "10"}, {"PINGS_PRIMARY_DB_ALIVE", "2"}};
    DemoPair pair(options);
    if (const QString failed = pair.prepare(); !failed.isEmpty()) {
        print("The pair could not be made: " + failed);
        return 1;
    }
    // Named before the programs start, so a run killed at any time after has its logs kept by
    // the next start's clean-up.
    const QString keptLogs = makeKeptLogsFolder();
    if (keptLogs.isEmpty()) {
        print("The pair could not be made: no folder for its logs can be made in " +
              keptLogsParent());
        return 1;
    }
    if (const QString failed = pair.recordKeptLogs(keptLogs); !failed.isEmpty()) {
        print("The pair could not be made: " + failed);
        QDir().rmdir(keptLogs);
        return 1;
    }
    // The programs end first, so their logs are whole when they are copied.
    auto stopAndKeepLogs = [&pair, &keptLogs] {
        pair.stop(DemoPair::Primary);
        pair.stop(DemoPair::Mirror);
        const QString failed = pair.keepLogs(keptLogs);
        print(failed.isEmpty() ? "Logs kept in " + keptLogs + " (primary/, mirror/)."
                               : "Not every log could be kept (" + failed +
                                     "); what was copied is in " + keptLogs + ".");
    };
    for (DemoPair::Host host : {DemoPair::Primary, DemoPair::Mirror})
        if (const QString failed = pair.start(host); !failed.isEmpty()) {
            print(failed);
            stopAndKeepLogs();
            return 1;
        }
    describe(pair, keptLogs);

    // A program that ends by itself is reported once, by its own account; the pair stays up for
    // its logs.
    QTimer watch;
    bool reported[2] = {false, false};
    QObject::connect(&watch, &QTimer::timeout, [&] {
        for (DemoPair::Host host : {DemoPair::Primary, DemoPair::Mirror})
            if (!pair.running(host) && !reported[host]) {
                reported[host] = true;
                print("Duplanexis on " + pair.address(host) + " ended: " + pair.howItEnded(host));
            }
    });
    watch.start(1000);
    // A stop asked for while the pair was being made.
    QCoreApplication::processEvents();
    const int code = stopAsked ? 0 : app.exec();
    print("Stopping the pair...");
    stopAndKeepLogs();
    return code;
}
