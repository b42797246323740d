// Benchmark of the namespaced pair (needs root): archives of 8 MiB shipped and applied per
// second through both programs, against `cp` + `sync -f` of the same files between the two
// hosts' trees in the same run, and the failover time to the mirror open READ WRITE with the
// cluster address up: from the primary database's stop, split into the detection (up to the
// watchdog's last failed probe, which starts the failover) and the activation (from there to
// READ WRITE with the address), and, on a second pair, from the primary host's cut from the
// network. Prints figures; asserts no time.
//
//   e2e_pair_benchmark [failover]     (failover: only the failover of a stopped database)

#include <cstdio>
#include <optional>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include "tests/e2e/pair/Command.h"
#include "tests/e2e/pair/DemoPair.h"

namespace {

constexpr int kArchives = 40;
constexpr qint64 kArchiveBytes = 8 << 20;
constexpr qint64 kDeadlineMs = 600000;

template <class Done>
bool waitFor(Done done, const char* what) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > kDeadlineMs) {
            std::printf("not reached: %s\n", what);
            return false;
        }
        QThread::msleep(50);
    }
    return true;
}

int number(const DemoPair& pair, const char* db, const char* key) {
    return pair.show(db, key).toInt();
}

constexpr const char* kSettings = "watchdog probe every 10 s within 30 s, PINGS_PRIMARY_DB_ALIVE 1";

bool inStep(const DemoPair& pair) {
    return waitFor(
        [&] {
            const int last = number(pair, "PRIM", "last_archived");
            return last > 0 && number(pair, "STBY", "last_applied") == last;
        },
        "the pair in step");
}

// Seconds from now until the mirror's database reads READ WRITE with the cluster address up in
// the mirror's namespace; none when that does not come.
std::optional<double> secondsToTakeOver(const DemoPair& pair) {
    QElapsedTimer clock;
    clock.start();
    if (!waitFor(
            [&] {
                return pair.show("STBY", "open_mode") == "READ WRITE" &&
                       pair.network()
                           ->addresses(PairNetwork::Mirror)
                           .contains(pair.network()->clusterAddress() + "/");
            },
            "the failover"))
        return std::nullopt;
    return clock.elapsed() / 1000.0;
}

// The failover of a stopped database: seconds from the stop to the watchdog's last failed probe
// (the mirror logs the failover step on it), and from there to READ WRITE with the address.
struct Failover {
    double detection = 0;
    double activation = 0;
};

std::optional<Failover> failoverOfAStoppedDatabase(const DemoPair& pair) {
    QElapsedTimer clock;
    clock.start();
    pair.simctl({"fault", "PRIM", "down"});
    if (!waitFor(
            [&] { return pair.logs(DemoPair::Mirror).contains("Activate MIRROR WITH IP-SWITCH"); },
            "the failover step"))
        return std::nullopt;
    const double detection = clock.elapsed() / 1000.0;
    const std::optional<double> activation = secondsToTakeOver(pair);
    if (!activation) return std::nullopt;
    return Failover{detection, *activation};
}

void reportFailover(const Failover& failover) {
    std::printf(
        "[ BENCH ] failover: primary database stopped -> mirror READ WRITE with the cluster "
        "address up: %.1f s = detection %.1f s (stop -> last failed probe) + activation %.1f s "
        "(last failed probe -> READ WRITE with the address) (%s)\n",
        failover.detection + failover.activation, failover.detection, failover.activation,
        kSettings);
}

// A second pair, its primary host cut from the network once the standby has applied archives
// made after the mirror's copies of the primary's control files.
std::optional<double> failoverOfACutOffHost(const DemoPair::Options& base) {
    DemoPair::removeLeftovers();
    DemoPair::Options options = base;
    options.redoBytes = 0;
    DemoPair pair(options);
    if (const QString failed = pair.prepare(); !failed.isEmpty()) {
        std::printf("second pair not made: %s\n", qPrintable(failed));
        return std::nullopt;
    }
    for (DemoPair::Host host : {DemoPair::Primary, DemoPair::Mirror}) pair.start(host);
    const QString copy = pair.hostPath() + "/u01/oradata/ORCL/control01.ctl_cpy";
    if (!waitFor([&] { return QFile::exists(pair.onHost(DemoPair::Mirror, copy)); },
                 "the copies of the primary's control files") ||
        !inStep(pair))
        return std::nullopt;
    pair.simctl({"switch", "PRIM", "3"});
    if (!inStep(pair)) return std::nullopt;
    pair.setCutOff(DemoPair::Primary, true);
    return secondsToTakeOver(pair);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (const QString missing = DemoPair::missingPrivilege(); !missing.isEmpty()) {
        std::printf("benchmark not run: %s\n", qPrintable(missing));
        return 0;
    }
    const bool failoverOnly = argc > 1 && QByteArray(argv[1]) == "failover";
    DemoPair::removeLeftovers();
    DemoPair::Options options;
    options.redoBytes = kArchiveBytes;
    options.changes = {{"LOG_SWITCH_SECONDS", "1"}, {"PINGS_PRIMARY_DB_ALIVE", "1"}};
    {
        DemoPair pair(options);
        if (const QString failed = pair.prepare(); !failed.isEmpty()) {
            std::printf("pair not made: %s\n", qPrintable(failed));
            return 1;
        }
        for (DemoPair::Host host : {DemoPair::Primary, DemoPair::Mirror}) pair.start(host);
        if (!inStep(pair)) return 1;
        if (failoverOnly) {
            const std::optional<Failover> failover = failoverOfAStoppedDatabase(pair);
            if (!failover) return 1;
            reportFailover(*failover);
            return 0;
        }

        // Through the pair: a burst of log switches on the primary, shipped and applied by the
        // mirror's own cycle.
        const int from = number(pair, "PRIM", "last_archived");
        QElapsedTimer clock;
        clock.start();
        pair.simctl({"switch", "PRIM", QString::number(kArchives)});
        const double generated = clock.elapsed() / 1000.0;
        if (!waitFor([&] { return number(pair, "STBY", "last_applied") >= from + kArchives; },
                     "the burst applied"))
            return 1;
        const double applied = clock.elapsed() / 1000.0 - generated;
        std::printf(
            "[ BENCH ] %d archives of %lld MiB: generated by the primary in %.2f s, then "
            "shipped and applied in %.2f s: %.2f archives/s (%.1f MiB/s)\n",
            kArchives, kArchiveBytes >> 20, generated, applied, kArchives / applied,
            kArchives * (kArchiveBytes >> 20) / applied);

        // The same files with cp between the two hosts' trees, made durable as the copier makes
        // them.
        const QString arch = pair.archiveFolder();
        const QString source = pair.onHost(DemoPair::Primary, arch);
        const QString target = pair.onHost(DemoPair::Mirror, pair.hostPath() + "/cp-baseline");
        QDir().mkpath(target);
        QStringList files;
        const QStringList names = QDir(source).entryList({"*.dbf"}, QDir::Files, QDir::Name);
        for (const QString& name : names.mid(qMax(0, names.size() - kArchives)))
            files << source + "/" + name;
        clock.restart();
        pairsetup::runCommand("cp", files + QStringList{target + "/"},
                              QProcessEnvironment::systemEnvironment(), kDeadlineMs);
        pairsetup::runCommand("sync", {"-f", target});
        const double copied = clock.elapsed() / 1000.0;
        std::printf(
            "[ BENCH ] cp + sync -f of the same %lld files: %.2f s: %.2f archives/s; the pair "
            "takes %.1f x the time of cp\n",
            static_cast<long long>(files.size()), copied, files.size() / copied, applied / copied);

        // Failover: from the primary database's stop to READ WRITE with the cluster address up.
        const std::optional<Failover> failover = failoverOfAStoppedDatabase(pair);
        if (!failover) return 1;
        reportFailover(*failover);
    }

    // Failover: from the primary host's cut to READ WRITE with the cluster address up.
    const std::optional<double> cut = failoverOfACutOffHost(options);
    if (!cut) return 1;
    std::printf(
        "[ BENCH ] failover: primary host cut off -> mirror READ WRITE with the cluster "
        "address up: %.1f s (%s, Oracle client connect time-out %d s)\n",
        *cut, kSettings, options.connectTimeoutSeconds);
    return 0;
}
