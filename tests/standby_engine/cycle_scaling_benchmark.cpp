// What one mirroring cycle costs per archive shipped while the mirror's archive folder holds few
// files, against the same while it holds many, measured in the same run. Run by hand; it asserts
// nothing but that every archive arrived whole.
//
//   standby_engine_cycle_scaling_benchmark [archives per cycle] [KiB per archive]
//                                          [cycles per round] [rounds] [few] [many]
//                                                         (default 1 256 5 5 100 10000)
//
// The mirror's archive folder holds `few` files, or `many` (the extra ones are moved in and out
// of the folder by rename between the measurements, so both settings alternate round by round
// on the same files). Every cycle (primary_last_arc: the primary's last archive, copy_arc, the
// last copied archive) ships `archives per cycle` new archives; the archives shipped are removed
// again after each cycle, so every cycle starts from the same folder. One unmeasured cycle after
// each move lets the cycle's work settle on the new folder. Beside the whole cycle, two of its
// parts are timed the same way: one FileCopy of an archive into the folder as the other callers
// of FileCopy make it (the copier sweeps the folder of stale temporary files first) and one
// mirror_last_copied_log (the newest archive in the folder and its sequence).
//
// The mirror is opened read only, so the cycle ships archives without recovering them: the
// figure measures the transport, not the simulator's recovery.

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include "shared_state/Globals.h"
#include "shared_state/frm_MAIN_State.h"
#include "standby_engine/mirror.h"
#include "standby_engine/primary.h"
#include "startup_config/modFileCopy.h"
#include "tests/standby_engine/benchmark_archives.h"
#include "tests/support/SimPair.h"

namespace {

using namespace benchmark_archives;

struct Options {
    int archivesPerCycle = 1;
    int kib = 256;
    int cyclesPerRound = 5;
    int rounds = 5;
    int few = 100;
    int many = 10000;
};

// An archive of an earlier incarnation, as an archive folder that was never cleaned holds them.
QString fillerName(int number) { return QStringLiteral("1_%1_500000001.dbf").arg(number); }

double milliseconds(const QElapsedTimer& elapsed) {
    return static_cast<double>(elapsed.nsecsElapsed()) / 1e6;
}

bool setTime(const QString& path, const QDateTime& time) {
    QFile file(path);
    return file.open(QIODevice::ReadWrite) &&
           file.setFileTime(time, QFileDevice::FileModificationTime);
}

// Appends bytes behind the header that carries the sequence and dates the archive.
bool padArchive(const QString& path, qint64 bytes, const QDateTime& archived) {
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite | QIODevice::Append)) return false;
    QByteArray data(bytes > file.size() ? bytes - file.size() : 0, '\0');
    for (qsizetype i = 0; i < data.size(); i += 512) data[i] = char(i / 512);
    if (file.write(data) != data.size()) return false;
    file.close();
    return setTime(path, archived);
}

class Bench {
  public:
    explicit Bench(const Options& options)
        : options_(options), last_(kFirstNew + options.archivesPerCycle - 1) {}

    bool prepare() {
        g::Config.LOCAL_HOST_NAME = "stby";
        g::DetailLog = true;  // as in the running program
        if (pair_.simctl({"switch", "PRIM", QString::number(options_.archivesPerCycle)})
                .startsWith("FAILED"))
            return false;
        const QDateTime start = QDateTime::currentDateTime().addSecs(-3 * 3600);
        QDir().mkpath(mirrorFolder());
        for (int sequence = 5; sequence <= last_; ++sequence) {
            const QString path = pair_.hostPath(SimPair::kPrimaryIp, archiveName(sequence));
            const qint64 bytes = sequence >= kFirstNew ? qint64(options_.kib) << 10 : 0;
            if (!padArchive(path, bytes, start.addSecs(sequence))) return false;
            if (sequence >= kFirstNew) continue;
            const QString copy = mirrorFolder() + "/" + QFileInfo(path).fileName();
            if (!QFile::copy(path, copy) || !setTime(copy, start.addSecs(sequence))) return false;
        }
        // The old archives: a month old, so still within the year the newest archive is
        // looked for in, and older than every archive of the current incarnation.
        QDir().mkpath(sideFolder());
        const QDateTime old = start.addDays(-30);
        const QByteArray content(512, 'x');
        for (int number = 1; number <= options_.many - 5; ++number) {
            const QString path = (number <= options_.few - 5 ? mirrorFolder() : sideFolder()) +
                                 "/" + fillerName(number);
            QFile file(path);
            if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
                return false;
            file.close();
            if (!setTime(path, old.addSecs(number))) return false;
        }
        frm_MAIN_State& window = mainState();
        window.lbl_mirror_open_mode.setCaption("READ ONLY");
        window.lbl_mirror_last_arc.setCaption(QString::number(kFirstNew - 1));
        window.chkZIP.setValue(0);
        return true;
    }

    QString mirrorFolder() const { return pair_.hostPath(SimPair::kMirrorIp, kArchiveFolder); }

    // Moves the extra old archives into the archive folder (`many`) or out of it.
    bool hold(bool many) {
        if (many == holdingMany_) return true;
        holdingMany_ = many;
        const QString from = many ? sideFolder() : mirrorFolder();
        const QString to = many ? mirrorFolder() : sideFolder();
        for (int number = options_.few - 4; number <= options_.many - 5; ++number)
            if (!QFile::rename(from + "/" + fillerName(number), to + "/" + fillerName(number)))
                return false;
        return true;
    }

    int filesInFolder() const {
        return static_cast<int>(QDir(mirrorFolder()).entryList(QDir::Files).size());
    }

    // Milliseconds of one cycle that ships every new archive; -1 when one did not arrive whole.
    double cycle() {
        QElapsedTimer elapsed;
        elapsed.start();
        primary::primary_last_arc();
        const double took = milliseconds(elapsed);
        bool whole = mainState().lbl_last_copied_log.caption() == QString::number(last_);
        for (int sequence = kFirstNew; sequence <= last_; ++sequence)
            whole = whole &&
                    QFileInfo(pair_.hostPath(SimPair::kMirrorIp, archiveName(sequence))).size() ==
                        qint64(options_.kib) << 10;
        clearShipped();
        return whole ? took : -1;
    }

    // Milliseconds of one FileCopy of an archive into the archive folder.
    double fileCopy() {
        const QString source = pair_.hostPath(SimPair::kPrimaryIp, archiveName(kFirstNew));
        const QString target = pair_.hostPath(SimPair::kMirrorIp, archiveName(kFirstNew));
        QElapsedTimer elapsed;
        elapsed.start();
        const bool copied = modFileCopy::FileCopy(source, target);
        const double took = milliseconds(elapsed);
        QFile::remove(target);
        return copied ? took : -1;
    }

    // Milliseconds of one mirror_last_copied_log; -1 when it did not find archive 9.
    double lastCopied() {
        QElapsedTimer elapsed;
        elapsed.start();
        const QString lca = mirror::mirror_last_copied_log();
        const double took = milliseconds(elapsed);
        return lca == QString::number(kFirstNew - 1) ? took : -1;
    }

  private:
    QString sideFolder() const { return pair_.folder.peerRoot() + "/../old-archives"; }

    void clearShipped() {
        for (int sequence = kFirstNew; sequence <= last_; ++sequence)
            QFile::remove(pair_.hostPath(SimPair::kMirrorIp, archiveName(sequence)));
    }

    Options options_;
    int last_;
    bool holdingMany_ = false;
    SimPair pair_;
};

struct Figures {
    std::vector<double> cycle, fileCopy, lastCopied;
};

// One round with the folder as it is: a cycle to settle, then the measured ones. False when an
// archive did not arrive or a part failed.
bool measure(Bench& bench, const Options& options, Figures& figures) {
    if (bench.cycle() < 0) return false;
    double cycles = 0, copies = 0, lookups = 0;
    for (int i = 0; i < options.cyclesPerRound; ++i) {
        const double c = bench.cycle(), f = bench.fileCopy(), l = bench.lastCopied();
        if (c < 0 || f < 0 || l < 0) return false;
        cycles += c;
        copies += f;
        lookups += l;
    }
    figures.cycle.push_back(cycles / (options.cyclesPerRound * options.archivesPerCycle));
    figures.fileCopy.push_back(copies / options.cyclesPerRound);
    figures.lastCopied.push_back(lookups / options.cyclesPerRound);
    return true;
}

void printRow(const char* what, double few, double many) {
    std::printf("%-36s %10.2f %10.2f %8.2fx\n", what, few, many, many / few);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    Options options;
    const QStringList arguments = app.arguments();
    int* const fields[] = {&options.archivesPerCycle, &options.kib, &options.cyclesPerRound,
                           &options.rounds,           &options.few, &options.many};
    for (qsizetype i = 1; i < arguments.size() && i <= 6; ++i)
        *fields[i - 1] = arguments[i].toInt();
    if (options.archivesPerCycle < 1 || options.kib < 1 || options.cyclesPerRound < 1 ||
        options.rounds < 1 || options.few < 6 || options.many <= options.few) {
        std::fprintf(stderr, "expected positive counts and 5 < few < many\n");
        return 2;
    }

    Bench bench(options);
    if (!bench.prepare()) {
        std::fprintf(stderr, "cannot prepare the simulated pair\n");
        return 1;
    }
    std::printf("%d archive(s) of %d KiB per cycle, %d cycles per round, %d rounds, in %s\n",
                options.archivesPerCycle, options.kib, options.cyclesPerRound, options.rounds,
                qPrintable(QFileInfo(bench.mirrorFolder()).canonicalFilePath()));
    Figures few, many;
    for (int round = 0; round < options.rounds; ++round) {
        int held[2] = {0, 0};
        if (!bench.hold(false) || (held[0] = bench.filesInFolder()) != options.few ||
            !measure(bench, options, few) || !bench.hold(true) ||
            (held[1] = bench.filesInFolder()) != options.many || !measure(bench, options, many)) {
            std::fprintf(stderr, "round %d failed (folder held %d / %d files)\n", round + 1,
                         held[0], held[1]);
            return 1;
        }
        std::printf("  round %d: cycle per archive %.2f ms with %d files, %.2f ms with %d\n",
                    round + 1, few.cycle.back(), options.few, many.cycle.back(), options.many);
        std::fflush(stdout);
    }
    std::printf("\nmedians of %d rounds, ms       %6d files %5d files    ratio\n", options.rounds,
                options.few, options.many);
    printRow("cycle per archive shipped", median(few.cycle), median(many.cycle));
    printRow("one FileCopy, the copier sweeping", median(few.fileCopy), median(many.fileCopy));
    printRow("one mirror_last_copied_log", median(few.lastCopied), median(many.lastCopied));
    return 0;
}
