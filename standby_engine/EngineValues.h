#pragma once

#include <cmath>
#include <memory>
#include <optional>

#include <QLocale>
#include <QString>

#include "startup_config/ErrorLine.h"
#include "startup_config/Globals.h"
#include "statement_services/DB_FUNC.h"

// Small helpers the engine procedures share: status labels read as numbers, sequences written
// as plain whole numbers, and statements run as SYS through the shared SQL text.
namespace engine {

// The role guard: only a ROLE of exactly "PRIMARY" is the primary host.
inline bool onPrimaryHost() { return g::Config.ROLE == QLatin1String("PRIMARY"); }

// The error number of a text that is not a number.
inline constexpr int kTypeMismatch = 13;

// A label's text as a number: blanks around it allowed, independent of the locale. No value for
// a text that is not a number ("null", "-", the empty text).
inline std::optional<double> numberOf(const QString& text) {
    QLocale plain = QLocale::c();
    plain.setNumberOptions(QLocale::RejectGroupSeparator);
    bool ok = false;
    const double value = plain.toDouble(text.trimmed(), &ok);
    if (!ok || !std::isfinite(value)) return std::nullopt;
    return value;
}

// The same, as a failing step: a text that is not a number raises the type-mismatch error that
// the caller's error line reports.
inline double toNumber(const QString& text) {
    const std::optional<double> value = numberOf(text);
    if (!value) throw DxError(kTypeMismatch, QStringLiteral("Type mismatch: \"%1\"").arg(text));
    return *value;
}

// A sequence as labels and SQL text carry it: "1233", "-5", never "1233.0" or an exponent.
inline QString wholeNumber(double value) {
    return QString::number(static_cast<qlonglong>(std::llround(value)));
}

// Runs `statement` as SYS on `side` through `runner` (DB_FUNC::DoSelect or DoSelect2), handing
// it through the shared SQL text with an empty table of its own, so that a time-out reads as a
// result without rows. Returns the table when it holds rows.
template <class Runner>
std::shared_ptr<ResultTable> runAsSys(Runner runner, const QString& statement, const QString& side,
                                      const QString& tag) {
    std::shared_ptr<ResultTable> table;
    g::SqlText = statement;
    return runner(g::SqlText, side, QStringLiteral("SYS"), table, tag);
}

}  // namespace engine
