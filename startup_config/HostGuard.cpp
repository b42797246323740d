#include "startup_config/HostGuard.h"

#include <QHostAddress>

#include "shared_state/Globals.h"
#include "startup_config/ErrorLine.h"

namespace {

// The same text (host names ignore case), or two spellings of the same address.
bool sameHost(const QString& local, const QString& remote) {
    if (local.trimmed().compare(remote.trimmed(), Qt::CaseInsensitive) == 0) return true;
    QHostAddress a;
    QHostAddress b;
    return a.setAddress(local.trimmed()) && b.setAddress(remote.trimmed()) && a.isEqual(b);
}

}  // namespace

bool hostsDistinct(const QString& procedure) {
    const QString& local = g::Config.LOCAL_IP;
    const QString& remote = g::Config.REMOTE_IP;
    if (!sameHost(local, remote)) return true;
    const QString reason = "LOCAL_IP '" + printable(local) + "' and REMOTE_IP '" +
                           printable(remote) +
                           "' name the same host: no files are deleted on either host";
    logError(procedure, dxerr::kInvalidArgument, reason);
    g::LastError = "!!! " + reason + " !!!";
    return false;
}
