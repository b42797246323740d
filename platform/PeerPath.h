#pragma once

#include <QString>

namespace platform {

// The path under which this host reaches a file of the host at `ip`: "<peer root>/<ip><path>",
// the peer root being $DUPLANEXIS_PEER_ROOT or "/net" (the automounter's hosts map).
// For this host's own address, when no peer root is set, it is the plain local path.
// Both hosts keep the program, the database files and the archives under the same paths.
QString peer_path(const QString& ip, const QString& path);

// This host's own address as the settings name it (LOCAL_IP); peer_path short-cuts it.
void setLocalAddress(const QString& ip);

}  // namespace platform
