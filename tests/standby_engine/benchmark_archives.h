#pragma once

#include <algorithm>
#include <vector>

#include <QString>

// What the transport benchmarks share: the simulated primary's archives and their medians.
namespace benchmark_archives {

// The simulated primary's archives 5 to 9 exist from the start; the benchmarks ship from 10 on.
inline constexpr int kFirstNew = 10;

inline const QString kArchiveFolder = QStringLiteral("/u01/arch/ORCL");

// The archive of `sequence` as both hosts name it.
inline QString archiveName(int sequence) {
    return kArchiveFolder + QStringLiteral("/1_%1_600000001.dbf").arg(sequence);
}

inline double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace benchmark_archives
