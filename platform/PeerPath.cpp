/*
 * Builds the path through which this host reaches a peer's file, using the address that
 * setLocalAddress recorded to spot this host itself.
 */
#include "platform/PeerPath.h"

#include <cstdlib>

namespace platform {
namespace {

QString localAddress;

}  // namespace

void setLocalAddress(const QString& ip) { localAddress = ip; }

QString peer_path(const QString& ip, const QString& path) {
    const char* root = std::getenv("DUPLANEXIS_PEER_ROOT");
    const bool rootSet = root != nullptr && *root != '\0';
    if (!rootSet && !ip.isEmpty() && ip == localAddress) return path;
    // Trailing slashes are trimmed but a lone "/" is kept: root "/mnt/" with ip "hostB" and path
    // "a/b" gives "/mnt/hostB/a/b".
    QString base = rootSet ? QString::fromLocal8Bit(root) : QStringLiteral("/net");
    while (base.size() > 1 && base.endsWith('/')) base.chop(1);
    QString rest = path;
    if (!rest.startsWith('/')) rest.prepend('/');
    return base + "/" + ip + rest;
}

}  // namespace platform
