// After a failover the old primary did not hear, the new primary offers it "SWITCH" again at
// each tick of T_STEPDOWN until it is delivered (the old primary then steps down and releases
// the cluster address) or the offers run out. Right before each offer it checks the order's rule
// again from both databases and the stored rows: it sends nothing while the rule cannot be
// checked, and withdraws the order (its row cleared) once the rule no longer holds, raising two
// primaries where the partner's database is READ WRITE too. One tick after the delivery the new
// primary asks for the cluster address again, which the old primary held until then. The owed
// step-down is stored (STEPDOWN_OWED) before the role switch stores PRIMARY, so a restart of the
// program offers it again, through the same checks; it is cleared once delivered or withdrawn,
// when this host is no longer the primary, and for one the check of two primaries owed once the
// partner's database serves no clients. When an offer was delivered is stored too
// (STEPDOWN_TOLD).

#include "controller/EngineActions.h"
#include "controller/MainController.h"
#include "controller/PeerLink.h"
#include "controller/StepDownOrder.h"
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

void MainController::armStepDownOffers(const QString& why) {
    offersLeft_ = kStepDownOffers;
    addressRetryDue_ = false;
    modLOG::LOG_FUNC(why + ": offered again every " +
                     QString::number(state_.T_STEPDOWN.interval() / 1000) +
                     " s until it is delivered");
    state_.T_STEPDOWN.setEnabled(true);
}

void MainController::startStepDownOffers() {
    if (g::Config.ROLE != QLatin1String("PRIMARY")) return;
    armStepDownOffers("\"SWITCH\" not delivered to " + g::Config.REMOTE_IP);
    RoleState::setNextStep("make sure the old primary " + g::Config.REMOTE_IP +
                           " serves no clients; it is told to step down as soon as it is "
                           "reached again.");
}

void MainController::stopStepDownOffers(const QString& why) {
    state_.T_STEPDOWN.setEnabled(false);
    offersLeft_ = 0;
    if (!why.isEmpty()) modLOG::LOG_FUNC(why);
}

void MainController::resumeStepDownOffers() {
    const QString owed = modACC::stepDownOwed();
    if (owed.isEmpty()) return;
    if (g::Config.ROLE == QLatin1String("PRIMARY") && owed == g::Config.REMOTE_IP) {
        modLOG::LOG_FUNC("\"SWITCH\" owed to the old primary " + owed +
                         " since the failover before this start");
        startStepDownOffers();
        return;
    }
    // A host that is no primary owes nothing; nor does one whose partner is another host now.
    modLOG::LOG_FUNC("\"SWITCH\" owed to " + owed + " no longer offered: this host is " +
                     g::Config.ROLE + ", its partner " + g::Config.REMOTE_IP);
    modACC::storeStepDownOwed(QString());
}

void MainController::retryClusterAddress() {
    // Still due: no new series of offers began meanwhile.
    if (!addressRetryDue_ || !state_.T_STEPDOWN.enabled()) return;
    addressRetryDue_ = false;
    stopStepDownOffers(QString());
    keepClusterAddress();
}

void MainController::T_STEPDOWN_Timer() {
    if (addressRetryDue_) {
        // The address check asks this host's database and the network: not inside another
        // handler's wait, which it would hold, but once the waits are over.
        addressRetry_.run();
        return;
    }
    stepDownOffer_.run();
}

void MainController::offerStepDown() {
    // Stopped, or delivered, while the offer waited for the waits to end.
    if (!state_.T_STEPDOWN.enabled() || addressRetryDue_) return;
    if (g::Config.ROLE != QLatin1String("PRIMARY")) {
        stopStepDownOffers("\"SWITCH\" no longer offered: this host is " + g::Config.ROLE);
        trapStep(kName, [] { modACC::storeStepDownOwed(QString()); });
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
    // The rule is checked again from both databases and the stored rows, not from what was
    // learnt when the order was owed: its reason may be gone since.
    EngineActions& engine = engineActions();
    primary::DatabaseIncarnation own;
    primary::DatabaseIncarnation partner;
    trapStep(kName, [&] {
        own = engine.database_incarnation(QStringLiteral("LOCAL"));
        partner = engine.database_incarnation(QStringLiteral("REMOTE"));
    });
    const stepdown::OwedCheck check = stepdown::checkOwed(own, partner);
    if (check.verdict == stepdown::OwedCheck::Verdict::CannotCheck) {
        if (offerHeldWhy_ != check.why)
            modLOG::LOG_FUNC("\"SWITCH\" not offered to " + g::Config.REMOTE_IP +
                                 " now, its reason cannot be checked: " + check.why,
                             QStringLiteral("SWITCH not offered now"));
        offerHeldWhy_ = check.why;
        return;
    }
    offerHeldWhy_.clear();
    if (check.verdict == stepdown::OwedCheck::Verdict::NoLongerHolds) {
        withdrawStepDown(check.why);
        if (own.openMode == QLatin1String("READ WRITE") && partner.answered &&
            partner.openMode == QLatin1String("READ WRITE"))
            raisePartnerPrimary(own, partner, check.takeover);
        return;
    }
    modLOG::LOG_FUNC("\"SWITCH\" offered again to " + g::Config.REMOTE_IP,
                     QStringLiteral("SWITCH offered again"));
    bool sent = false;
    trapStep(kName, [&] {
        sent = PeerLink::sendToPrimary(stepdown::message(check.order),
                                       PeerLink::Sender::StepDownOffer);
    });
    if (!sent) return;
    const QDateTime toldAt = platform::clock().now();
    // Stored: a restart still counts the partner's instance told since then as stepped down.
    trapStep(kName, [&toldAt] {
        modACC::storeStepDownToldAt(toldAt);
        modACC::storeStepDownOwed(QString());
    });
    const QString at = toldAt.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    const QString text = "\"SWITCH\" delivered to the old primary " + g::Config.REMOTE_IP + " at " +
                         at + ", ending " + stepdown::incarnationOf(check.order.endedChange) +
                         " (" + check.why +
                         "): it steps down and releases the cluster address while its database "
                         "is in that incarnation (its own log says whether it did). Writes it took "
                         "on its own since the failover are not on this database.";
    OperatorAlarm::raise(QStringLiteral("Old primary told to step down"), text);
    RoleState::setNextStep("build a new mirror on " + g::Config.REMOTE_IP +
                           " once the writes its database took on its own are saved.");
    addressRetryDue_ = true;
}
