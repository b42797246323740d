#pragma once

#include <QString>

namespace platform {

// The system's log of services (syslog, as "Duplanexis"): the start and stop entries of the
// program run as a service. The two numbers are kept in the text; a first number of 1 is an
// information entry, any other an error entry.
void writeServiceLog(int first, int second, const QString& text);

// Whether the service manager started this process (systemd sets INVOCATION_ID for its units).
bool startedAsService();

}  // namespace platform
