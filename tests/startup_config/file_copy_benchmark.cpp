// Times copies through FileCopy (the copier program, waited for with events running) against
// plain `cp` of the same files, and against `cp` followed by `sync` of the copy (the copier
// makes every copy durable before it renames it). Run by hand; it asserts nothing.
//
//   file_copy_benchmark [files] [MiB per file] [rounds]      (default 20 64 3)
//   DUPLANEXIS_BENCH_DIR chooses the folder for the files (default: the system temp folder).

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

struct Options {
    int files = 20;
    int mib = 64;
    int rounds = 3;
};

Options parse(const QStringList& arguments) {
    Options options;
    if (arguments.size() > 1) options.files = arguments[1].toInt();
    if (arguments.size() > 2) options.mib = arguments[2].toInt();
    if (arguments.size() > 3) options.rounds = arguments[3].toInt();
    return options;
}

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

// Milliseconds for copying every source into `target` with `copy`; -1 when a copy failed.
double timeCopies(const QStringList& sources, const QString& target,
                  const std::function<bool(const QString&, const QString&)>& copy) {
    QDir(target).removeRecursively();
    QDir().mkpath(target);
    QElapsedTimer elapsed;
    elapsed.start();
    for (const QString& source : sources)
        if (!copy(source, target + "/" + QFileInfo(source).fileName())) return -1;
    const double ms = static_cast<double>(elapsed.nsecsElapsed()) / 1e6;
    QDir(target).removeRecursively();
    return ms;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const Options options = parse(app.arguments());
    platform::setProgramFolder(QStringLiteral(DUPLANEXIS_STAGED_APP_DIR));
    if (!QFileInfo(platform::subFolder("FILES") + "Porterax").isExecutable()) {
        std::fprintf(stderr, "The copier is not staged in %s\n", DUPLANEXIS_STAGED_APP_DIR);
        return 1;
    }
    const QString base = qEnvironmentVariable("DUPLANEXIS_BENCH_DIR", QDir::tempPath());
    QTemporaryDir dir(base + "/file_copy_benchmark-XXXXXX");
    if (!dir.isValid()) return 1;

    QStringList sources;
    std::mt19937_64 random(42);
    for (int i = 0; i < options.files; ++i) {
        sources << dir.path() + QStringLiteral("/source/arc_%1.arc").arg(i);
        QDir().mkpath(dir.path() + "/source");
        if (!writeSource(sources.last(), options.mib, random)) return 1;
    }
    run("/bin/sync", {});

    const auto cp = [](const QString& s, const QString& d) { return run("/bin/cp", {s, d}); };
    const auto cpSync = [](const QString& s, const QString& d) {
        return run("/bin/cp", {s, d}) && run("/bin/sync", {d});
    };
    // The copier run directly, so the cost of FileCopy's own start and wait shows apart.
    const QString copierPath = platform::subFolder("FILES") + "Porterax";
    const auto direct = [&](const QString& s, const QString& d) {
        return run(copierPath, {s + ";" + d});
    };
    const auto fileCopy = [](const QString& s, const QString& d) {
        return modFileCopy::FileCopy(s, d);
    };

    std::vector<double> plain, durable, copier, bare;
    std::printf("%d files of %d MiB in %s\n", options.files, options.mib, qPrintable(base));
    std::printf("round        cp  cp+sync  Porterax  FileCopy   (ms for all files)\n");
    for (int round = 0; round < options.rounds; ++round) {
        // The order changes each round, so neither side always finds the cache warmer.
        if (round % 2 == 0) {
            plain.push_back(timeCopies(sources, dir.path() + "/cp", cp));
            copier.push_back(timeCopies(sources, dir.path() + "/copier", fileCopy));
        } else {
            copier.push_back(timeCopies(sources, dir.path() + "/copier", fileCopy));
            plain.push_back(timeCopies(sources, dir.path() + "/cp", cp));
        }
        durable.push_back(timeCopies(sources, dir.path() + "/cpsync", cpSync));
        bare.push_back(timeCopies(sources, dir.path() + "/direct", direct));
        run("/bin/sync", {});
        std::printf("%5d %9.0f %8.0f %9.0f %9.0f\n", round + 1, plain.back(), durable.back(),
                    bare.back(), copier.back());
        if (plain.back() < 0 || durable.back() < 0 || bare.back() < 0 || copier.back() < 0)
            return 1;
    }
    const double n = options.files;
    const double perCp = median(plain) / n, perSync = median(durable) / n,
                 perBare = median(bare) / n, perCopier = median(copier) / n;
    std::printf(
        "median per file: cp %.1f ms, cp+sync %.1f ms, Porterax %.1f ms, FileCopy %.1f ms\n", perCp,
        perSync, perBare, perCopier);
    std::printf("FileCopy against Porterax run directly: %+.1f ms per file\n", perCopier - perBare);
    std::printf(
        "FileCopy overhead per file: %+.1f ms (%+.1f %%) against cp, %+.1f ms (%+.1f %%) "
        "against cp+sync\n",
        perCopier - perCp, 100.0 * (perCopier - perCp) / perCp, perCopier - perSync,
        100.0 * (perCopier - perSync) / perSync);
    return 0;
}
