// The primary's hold on the cluster address, checked at the scheduler's minute tick: a primary
// that does not carry it (refused at its load, or lost since to a network restart) adds it again
// once no other host answers for it, but only while its own database answers READ WRITE. A host
// that still stores PRIMARY with its database down must never draw the clients to itself.

#include "controller/EngineActions.h"
#include "controller/MainController.h"
#include "shared_state/Globals.h"
#include "startup_config/ErrorLine.h"
#include "startup_config/modACC.h"
#include "startup_config/modLOG.h"
#include "statement_services/OpenMode.h"

namespace {

const QString kName = QStringLiteral("frm_MAIN.keepClusterAddress()");

}  // namespace

void MainController::keepClusterAddress() {
    std::optional<QString> missing;
    trapStep(kName, [&] { missing = modACC::clusterAddressMissing(); });
    if (!missing) return;
    QString mode;
    trapStep(kName, [&] { mode = engineActions().primary_open_mode(); });
    if (mode != openmode::kReadWrite) {
        modLOG::LOG_FUNC("Public IP " + *missing +
                             " not on this host and not added: this host's database answers " +
                             (mode.isEmpty() ? QStringLiteral("nothing") : "\"" + mode + "\"") +
                             ", not READ WRITE",
                         QStringLiteral("Public IP not added"));
        return;
    }
    trapStep(kName, [] { modACC::retryClusterAddress(); });
}
