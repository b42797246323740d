// Archives shipped per second by the mirroring cycle (primary_last_arc: the primary's last
// archive, copy_arc, the last copied archive), plain and zipped, against `cp` of the same files.
// Run by hand; it asserts nothing but that every archive arrived intact.
//
//   standby_engine_transport_benchmark [archives] [MiB per archive] [rounds]   (default 20 8 3)
//
// The mirror is opened read only, so the cycle ships archives without recovering them: the
// number measures the transport, not the simulator's recovery. In the zipped rounds this process
// plays the primary's zip service in place of the peer link, and the requester's one-second
// reply waits are counted but not slept; the report adds them back as a separate figure.

#include <algorithm>
#include <cstdio>
#include <random>
#include <vector>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>

#include "controller/frm_MAIN_State.h"
#include "platform/Clock.h"
#include "standby_engine/mirror_transport.h"
#include "standby_engine/primary.h"
#include "startup_config/Globals.h"
#include "statement_services/modZipArchive.h"
#include "tests/support/SimPair.h"

namespace {

struct Options {
    int archives = 20;
    int mib = 8;
    int rounds = 3;
};

// The real time, with the waits of the zip reply counted instead of slept.
class CountingClock final : public platform::Clock {
  public:
    QDateTime now() const override { return QDateTime::currentDateTime(); }
    void sleep(int ms) override { skippedMs += ms; }
    qint64 skippedMs = 0;
};

const int kFirstNew = 10;  // the simulated primary's archives 5 to 9 exist from the start

QString archiveName(int sequence) {
    return QStringLiteral("/u01/arch/ORCL/1_%1_600000001.dbf").arg(sequence);
}

QByteArray checksum(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&file);
    return hash.result();
}

// Pads an archive to its size with incompressible bytes (the worst case for the zip transfer)
// behind the header that carries its sequence, and dates it like a running primary would.
bool padArchive(const QString& path, int mib, const QDateTime& archived, std::mt19937_64& random) {
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite | QIODevice::Append)) return false;
    std::vector<quint64> block(1 << 17);  // 1 MiB
    for (qint64 size = file.size(); size < qint64(mib) << 20;) {
        for (quint64& word : block) word = random();
        const qint64 bytes =
            std::min<qint64>(qint64(block.size() * sizeof(quint64)), (qint64(mib) << 20) - size);
        if (file.write(reinterpret_cast<const char*>(block.data()), bytes) != bytes) return false;
        size += bytes;
    }
    return file.flush() && file.setFileTime(archived, QFileDevice::FileModificationTime);
}

// Puts a copy with the primary's time on the mirror (the archives it holds already).
bool placeOnMirror(const SimPair& pair, int sequence) {
    const QString from = pair.hostPath(SimPair::kPrimaryIp, archiveName(sequence));
    const QString to = pair.hostPath(SimPair::kMirrorIp, archiveName(sequence));
    QDir().mkpath(QFileInfo(to).path());
    QFile::remove(to);
    if (!QFile::copy(from, to)) return false;
    QFile copy(to);
    return copy.open(QIODevice::ReadWrite) &&
           copy.setFileTime(QFileInfo(from).lastModified(), QFileDevice::FileModificationTime);
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

class Bench {
  public:
    Bench(const Options& options) : options_(options), last_(kFirstNew + options.archives - 1) {}

    bool prepare() {
        g::Config.LOCAL_HOST_NAME = "stby";
        g::DetailLog = true;  // as in the running program
        if (pair_.simctl({"switch", "PRIM", QString::number(options_.archives)})
                .startsWith("FAILED"))
            return false;
        std::mt19937_64 random(42);
        const QDateTime start = QDateTime::currentDateTime().addSecs(-3600);
        for (int sequence = 5; sequence <= last_; ++sequence) {
            const QString path = pair_.hostPath(SimPair::kPrimaryIp, archiveName(sequence));
            const int mib = sequence >= kFirstNew ? options_.mib : 0;
            if (!padArchive(path, mib, start.addSecs(sequence), random)) return false;
            if (sequence < kFirstNew && !placeOnMirror(pair_, sequence)) return false;
            if (sequence >= kFirstNew) sources_ << path;
        }
        frm_MAIN_State& window = mainState();
        window.lbl_mirror_open_mode.setCaption("READ ONLY");
        window.lbl_mirror_last_arc.setCaption(QString::number(kFirstNew - 1));
        mirror::sendZipRequest = [](const QString& message) {
            const QString archive =
                QStringLiteral("%1/%2%3").arg(qEnvironmentVariable("DUPLANEXIS_PEER_ROOT"),
                                              SimPair::kPrimaryIp, message.section(';', 1, 1));
            const QString reply = modZipArchive::ZipArchiveLog(archive) == 1 ? "OK" : "NOK";
            QTimer::singleShot(0, [reply] { g::ZipReply = reply; });
            return true;
        };
        return true;
    }

    // Seconds for one cycle that ships every new archive; -1 when one did not arrive intact.
    double cycle(bool zipped) {
        for (int sequence = kFirstNew; sequence <= last_; ++sequence)
            QFile::remove(pair_.hostPath(SimPair::kMirrorIp, archiveName(sequence)));
        mainState().chkZIP.setValue(zipped ? 1 : 0);
        QElapsedTimer elapsed;
        elapsed.start();
        primary::primary_last_arc();
        const double seconds = static_cast<double>(elapsed.nsecsElapsed()) / 1e9;
        for (int sequence = kFirstNew; sequence <= last_; ++sequence) {
            const QByteArray copy =
                checksum(pair_.hostPath(SimPair::kMirrorIp, archiveName(sequence)));
            if (copy.isEmpty() ||
                copy != checksum(pair_.hostPath(SimPair::kPrimaryIp, archiveName(sequence))))
                return -1;
        }
        if (mainState().lbl_last_copied_log.caption() != QString::number(last_)) return -1;
        return seconds;
    }

    // Seconds for `cp` of the same files, one process per file as the copier runs.
    double cp() {
        const QString target = pair_.folder.peerRoot() + "/../cp";
        QDir(target).removeRecursively();
        QDir().mkpath(target);
        QElapsedTimer elapsed;
        elapsed.start();
        for (const QString& source : sources_)
            if (QProcess::execute("/bin/cp",
                                  {source, target + "/" + QFileInfo(source).fileName()}) != 0)
                return -1;
        return static_cast<double>(elapsed.nsecsElapsed()) / 1e9;
    }

  private:
    Options options_;
    int last_;
    SimPair pair_;
    QStringList sources_;
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    Options options;
    const QStringList arguments = app.arguments();
    if (arguments.size() > 1) options.archives = arguments[1].toInt();
    if (arguments.size() > 2) options.mib = arguments[2].toInt();
    if (arguments.size() > 3) options.rounds = arguments[3].toInt();

    CountingClock clock;
    platform::setClock(&clock);
    Bench bench(options);
    if (!bench.prepare()) {
        std::fprintf(stderr, "cannot prepare the simulated pair\n");
        return 1;
    }
    std::vector<double> plain, zipped, copies;
    std::vector<qint64> skipped;
    std::printf("%d archives of %d MiB per round\n", options.archives, options.mib);
    std::printf("round     cp   cycle plain   cycle zipped   (s for all archives)\n");
    for (int round = 0; round < options.rounds; ++round) {
        copies.push_back(bench.cp());
        plain.push_back(bench.cycle(false));
        clock.skippedMs = 0;
        zipped.push_back(bench.cycle(true));
        skipped.push_back(clock.skippedMs);
        std::printf("%5d %6.2f %13.2f %14.2f\n", round + 1, copies.back(), plain.back(),
                    zipped.back());
        if (copies.back() < 0 || plain.back() < 0 || zipped.back() < 0) return 1;
    }
    const double n = options.archives;
    const double cpRate = n / median(copies), plainRate = n / median(plain),
                 zipRate = n / median(zipped);
    const double waitsPerArchive = static_cast<double>(skipped.back()) / 1000.0 / n;
    // The peer link adds its own fixed pauses per request: 500 ms before the sender's first
    // poll and 250 ms in the primary's receiver before it zips.
    const double pausedRate = n / (median(zipped) + n * (waitsPerArchive + 0.75));
    std::printf(
        "archives per second: cp %.1f, cycle plain %.1f (%.0f %% of cp), cycle zipped %.1f "
        "(%.0f %% of cp)\n",
        cpRate, plainRate, 100.0 * plainRate / cpRate, zipRate, 100.0 * zipRate / cpRate);
    std::printf(
        "zipped with the program's fixed pauses (%.1f s reply waits + 0.75 s peer link per "
        "archive): %.2f archives per second\n",
        waitsPerArchive, pausedRate);
    return 0;
}
