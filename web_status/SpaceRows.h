#pragma once

#include <optional>

#include <QString>

#include "maintenance/modCheckSpace.h"

// The bar rows of the status page's space tables, from the tables the space checks leave.
namespace spacerows {

inline const QString kSkipped = QStringLiteral("- SKIPPED -");

// The picture of a bar: within its limits, below its alert threshold, or nearly full.
inline const QString kGreen = QStringLiteral("b_green.jpg");
inline const QString kRed = QStringLiteral("b_red.jpg");
inline const QString kYellow = QStringLiteral("b_yellow.jpg");

// One bar row: `nameCellStart` + name, the bar picture `width` pixels wide (0 to 200) whose alt
// text gives the size and free megabytes, and the value text beside it. The name and the value
// text are HTML-escaped here.
QString barRow(const QString& nameCellStart, const QString& name, double sizeMb, double freeMb,
               const QString& picture, long long width, const QString& valueText);

// The tablespace rows of `ts_info`: "- SKIPPED -" after a skipped check, otherwise one row per
// entry up to the first without a name (none: the empty text).
QString tablespaceRows(
    const std::array<modCheckSpace::InfoRow, modCheckSpace::kTablespaceRows + 1>& table);

// The disk rows of one host in `hdd_info`, the first 20 entries up to the first without a
// name, each name cell marked with `hostMark` ("Primary: "); none when entry 1 has no name.
inline constexpr int kShownDisks = 20;
std::optional<QString> diskRows(
    const std::array<modCheckSpace::InfoRow, modCheckSpace::kDiskRows + 1>& table,
    const QString& hostMark);

}  // namespace spacerows
