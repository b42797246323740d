#pragma once

#include <cmath>
#include <optional>

#include <QLocale>
#include <QString>

#include "startup_config/ErrorLine.h"

// Numbers the program reads from labels, settings, spools and file headers, and writes back
// into labels and SQL text. The conversion does not depend on the host's locale.
namespace textnumber {

// The text as a number: blanks around it allowed, no digit grouping ("0,042" is no number), no
// value for anything else ("null", "-", the empty text).
inline std::optional<double> numberOf(const QString& text) {
    QLocale plain = QLocale::c();
    plain.setNumberOptions(QLocale::RejectGroupSeparator);
    bool ok = false;
    const double value = plain.toDouble(text.trimmed(), &ok);
    if (!ok || !std::isfinite(value)) return std::nullopt;
    return value;
}

// The same for a step that cannot go on without the number: a text that is no number is the
// type-mismatch failure the caller's error line reports. `what` names the value in that line.
inline double toNumber(const QString& text, const QString& what = QString()) {
    const std::optional<double> value = numberOf(text);
    if (!value) {
        // The text may come from outside (the partner's status report): shown escaped.
        const QString shown = "\"" + printable(text) + "\"";
        throw DxError(dxerr::kTypeMismatch,
                      "Type mismatch: " + (what.isEmpty() ? shown : what + " " + shown));
    }
    return *value;
}

// A number as labels and SQL text carry it: whole numbers without a fraction or an exponent
// ("1233", "-5").
inline QString numberText(double value) {
    if (value == std::floor(value) && std::abs(value) < 1e15)
        return QString::number(static_cast<qint64>(value));
    return QString::number(value, 'g', 15);
}

}  // namespace textnumber
