#pragma once

#include <QLatin1String>

// The open modes a database reports in V$DATABASE.OPEN_MODE, as the program shows and compares
// them.
namespace openmode {

inline constexpr QLatin1String kMounted("MOUNTED");
inline constexpr QLatin1String kReadOnly("READ ONLY");
// A standby open read only while managed recovery applies (Oracle 11g and later): read only for
// everything this program does.
inline constexpr QLatin1String kReadOnlyWithApply("READ ONLY WITH APPLY");
inline constexpr QLatin1String kReadWrite("READ WRITE");

}  // namespace openmode
