#pragma once

#include <optional>

#include <QString>

// How a flag setting typed by hand reads: the configuration window writes "true" and "false",
// a DBA with sqlite3 may write "FALSE" or "False" as well. Raising what reads as neither is
// startup_config/SettingValue.h's.
namespace settingtext {

// "true" or "false" in any letter case, blanks around allowed; none for any other text ("no",
// "0", the empty text).
inline std::optional<bool> flagOf(const QString& text) {
    const QString value = text.trimmed();
    if (value.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0) return true;
    if (value.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0) return false;
    return std::nullopt;
}

}  // namespace settingtext
