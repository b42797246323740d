#include "controller/PeerLink.h"

namespace PeerLink {

QString MirrorHost;

bool sendToPrimary(const QString&, Sender) { return false; }

void attach() {}

}  // namespace PeerLink
