#pragma once

#include <QDateTime>
#include <QString>

// The CONFIG row STEPPED_DOWN as text, apart from the configuration database that holds it: the
// program's step-down and the role tool's flip to MIRROR write the same value.
namespace modACC {

inline const QString kSteppedDownKey = QStringLiteral("STEPPED_DOWN");

// The value for a step-down at `at` (this host's clock) from `partner`:
// "yyyy-MM-dd HH:mm:ss;partner"; empty for an invalid time (no step-down).
QString steppedDownValue(const QDateTime& at, const QString& partner);

// A stored value as the log lines show it: "at <time>", then " on the order of <partner>" where
// it names one; escaped.
QString steppedDownShown(const QString& value);

}  // namespace modACC
