// Times the copier against `cp SRC DST && sync -f DST`, the plain tools doing the same durable
// copy, one file at a time, in the same run: the copier run directly (`Porterax "SRC;DST"`) and
// through FileCopy (started and waited for by the program, events running). Run by hand; it
// asserts nothing but that every copy succeeded.
//
//   file_copy_benchmark [rounds] [MiB ...]                       (default 5 64 512)
//   DUPLANEXIS_BENCH_DIR chooses the folder for the files (default /var/tmp); run it once on a
//   disk and once on tmpfs (/dev/shm). DUPLANEXIS_BENCH_COPIER names another copier to time.
//
// Each round runs the sides one after the other (cp && sync, Porterax, FileCopy), so load from
// elsewhere on the machine falls on all of them alike; the medians are compared.

#include <sys/vfs.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <random>
#include <vector>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include "platform/ProgramFolder.h"
#include "startup_config/modFileCopy.h"

namespace {

// Incompressible content, so no filesystem shortcut makes one side look faster.
bool writeSource(const QString& path, int mib, std::mt19937_64& random) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    std::vector<quint64> block(1 << 17);  // 1 MiB
    for (int i = 0; i < mib; ++i) {
        for (quint64& word : block) word = random();
        const auto bytes = static_cast<qint64>(block.size() * sizeof(quint64));
        if (file.write(reinterpret_cast<const char*>(block.data()), bytes) != bytes) return false;
    }
    return true;
}

bool run(const QString& program, const QStringList& arguments) {
    return QProcess::execute(program, arguments) == 0;
}

// Milliseconds for one copy of `source` to `target` with `copy` (the target removed before and
// after, and the filesystem flushed before, so no side inherits the other's write-back); -1
// when the copy failed.
double timeCopy(const QString& source, const QString& target,
                const std::function<bool(const QString&, const QString&)>& copy) {
    QFile::remove(target);
    run("/bin/sync", {"-f", source});
    QElapsedTimer elapsed;
    elapsed.start();
    if (!copy(source, target)) return -1;
    const double ms = static_cast<double>(elapsed.nsecsElapsed()) / 1e6;
    QFile::remove(target);
    return ms;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

const char* filesystemOf(const QString& path) {
    struct statfs info {};
    if (::statfs(QFile::encodeName(path).constData(), &info) != 0) return "unknown";
    return info.f_type == 0x01021994 ? "tmpfs" : "not tmpfs";
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    const int rounds = arguments.size() > 1 ? arguments[1].toInt() : 5;
    QList<int> sizes;
    for (qsizetype i = 2; i < arguments.size(); ++i) sizes << arguments[i].toInt();
    if (sizes.isEmpty()) sizes = {64, 512};

    platform::setProgramFolder(QStringLiteral(DUPLANEXIS_STAGED_APP_DIR));
    const QString copier =
        qEnvironmentVariable("DUPLANEXIS_BENCH_COPIER", platform::subFolder("FILES") + "Porterax");
    if (!QFileInfo(copier).isExecutable()) {
        std::fprintf(stderr, "No copier at %s\n", qPrintable(copier));
        return 1;
    }
    const QString base = qEnvironmentVariable("DUPLANEXIS_BENCH_DIR", "/var/tmp");
    QTemporaryDir dir(base + "/file_copy_benchmark-XXXXXX");
    if (!dir.isValid()) return 1;
    std::printf("copier %s\nfiles in %s (%s)\n", qPrintable(copier), qPrintable(dir.path()),
                filesystemOf(dir.path()));

    const auto cpSync = [](const QString& s, const QString& d) {
        return run("/bin/cp", {s, d}) && run("/bin/sync", {"-f", d});
    };
    const auto direct = [&](const QString& s, const QString& d) {
        return run(copier, {s + ";" + d});
    };
    const auto fileCopy = [](const QString& s, const QString& d) {
        return modFileCopy::FileCopy(s, d);
    };

    std::mt19937_64 random(42);
    for (const int mib : sizes) {
        const QString source = dir.path() + QStringLiteral("/source-%1.arc").arg(mib);
        if (!writeSource(source, mib, random)) return 1;
        const QString target = dir.path() + "/copy.arc";
        std::vector<double> durable, copierMs, viaFileCopy;
        std::printf("%d MiB, ms per copy:   cp && sync -f   Porterax   FileCopy\n", mib);
        for (int round = 0; round < rounds; ++round) {
            durable.push_back(timeCopy(source, target, cpSync));
            copierMs.push_back(timeCopy(source, target, direct));
            viaFileCopy.push_back(timeCopy(source, target, fileCopy));
            std::printf("  round %d %20.1f %10.1f %10.1f\n", round + 1, durable.back(),
                        copierMs.back(), viaFileCopy.back());
            std::fflush(stdout);
            if (durable.back() < 0 || copierMs.back() < 0 || viaFileCopy.back() < 0) return 1;
        }
        const double peer = median(durable);
        std::printf(
            "%d MiB medians: cp && sync -f %.1f ms, Porterax %.1f ms (%.2fx), FileCopy %.1f ms "
            "(%.2fx)\n",
            mib, peer, median(copierMs), median(copierMs) / peer, median(viaFileCopy),
            median(viaFileCopy) / peer);
        QFile::remove(source);
    }
    return 0;
}
