// The primary's hold on the cluster address, checked at the scheduler's minute tick (and one
// offer tick after a delivered "SWITCH"): a primary that does not carry it (refused at its load,
// lost since to a network restart, or not added while its database did not serve) adds it again
// once no other host answers for it, and one that carries it finds out whether another host
// answers for it too. Both only while its own database answers READ WRITE: a host that still
// stores PRIMARY with its database down must never draw the clients to itself.

#include "controller/MainController.h"
#include "startup_config/ErrorLine.h"
#include "startup_config/modACC.h"

void MainController::keepClusterAddress() {
    trapStep(QStringLiteral("frm_MAIN.keepClusterAddress()"),
             [] { modACC::checkClusterAddress(); });
}
