// After a failover the old primary did not hear, the new primary offers it "SWITCH" again at
// each tick of T_STEPDOWN until it is delivered (the old primary then steps down and releases
// the cluster address) or the offers run out. One tick after the delivery the new primary asks
// for the cluster address again, which the old primary held until then.

#include "controller/MainController.h"
#include "controller/PeerLink.h"
#include "platform/Clock.h"
#include "shared_state/Globals.h"
#include "shared_state/RoleState.h"
#include "startup_config/ErrorLine.h"
#include "startup_config/OperatorAlarm.h"
#include "startup_config/modACC.h"
#include "startup_config/modLOG.h"

namespace {

const QString kName = QStringLiteral("frm_MAIN.T_STEPDOWN_Timer()");

}  // namespace

void MainController::startStepDownOffers() {
    if (g::Config.ROLE != QLatin1String("PRIMARY")) return;
    offersLeft_ = kStepDownOffers;
    addressRetryDue_ = false;
    modLOG::LOG_FUNC(
        "\"SWITCH\" not delivered to " + g::Config.REMOTE_IP + ": offered again every " +
        QString::number(state_.T_STEPDOWN.interval() / 1000) + " s until it is delivered");
    RoleState::setNextStep("make sure the old primary " + g::Config.REMOTE_IP +
                           " serves no clients; it is told to step down as soon as it is "
                           "reached again.");
    state_.T_STEPDOWN.setEnabled(true);
}

void MainController::stopStepDownOffers(const QString& why) {
    state_.T_STEPDOWN.setEnabled(false);
    offersLeft_ = 0;
    if (!why.isEmpty()) modLOG::LOG_FUNC(why);
}

void MainController::T_STEPDOWN_Timer() {
    if (addressRetryDue_) {
        addressRetryDue_ = false;
        stopStepDownOffers(QString());
        trapStep(kName, [] { modACC::retryClusterAddress(); });
        return;
    }
    if (g::Config.ROLE != QLatin1String("PRIMARY")) {
        stopStepDownOffers("\"SWITCH\" no longer offered: this host is " + g::Config.ROLE);
        return;
    }
    if (offersLeft_ <= 0) {
        const QString text = "!!! \"SWITCH\" never delivered to the old primary " +
                             g::Config.REMOTE_IP + " in " + QString::number(kStepDownOffers) +
                             " offers: no longer offered. Step it down by hand (stop its program "
                             "and its database) !!!";
        stopStepDownOffers(QString());
        logError(kName, dxerr::kUnexpected, text);
        OperatorAlarm::raise(QStringLiteral("Old primary never told !!!"), text);
        RoleState::setNextStep("step the old primary " + g::Config.REMOTE_IP +
                               " down by hand: stop its program and its database.");
        return;
    }
    --offersLeft_;
    modLOG::LOG_FUNC("\"SWITCH\" offered again to " + g::Config.REMOTE_IP,
                     QStringLiteral("SWITCH offered again"));
    bool sent = false;
    trapStep(kName, [&] {
        sent = PeerLink::sendToPrimary(QStringLiteral("SWITCH"), PeerLink::Sender::StepDownOffer);
    });
    if (!sent) return;
    const QString at = platform::clock().now().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    const QString text = "\"SWITCH\" delivered to the old primary " + g::Config.REMOTE_IP + " at " +
                         at +
                         ": it steps down and releases the cluster address. Writes it took on "
                         "its own since the failover are not on this database.";
    OperatorAlarm::raise(QStringLiteral("Old primary told to step down"), text);
    RoleState::setNextStep("build a new mirror on " + g::Config.REMOTE_IP +
                           " once the writes its database took on its own are saved.");
    addressRetryDue_ = true;
}
