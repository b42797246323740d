/*
 * Sends start and stop entries to syslog and detects a launch by systemd.
 */
#include "platform/ServiceLog.h"

#include <syslog.h>

namespace platform {

void writeServiceLog(int first, int second, const QString& text) {
    const QByteArray line = QString("(%1, %2) %3").arg(first).arg(second).arg(text).toLocal8Bit();
    openlog("Duplanexis", LOG_PID, LOG_DAEMON);
    // The text goes through "%s", so a '%' in it is never read as a format.
    syslog(first == 1 ? LOG_INFO : LOG_ERR, "%s", line.constData());
    closelog();
}

bool startedAsService() { return qEnvironmentVariableIsSet("INVOCATION_ID"); }

}  // namespace platform
