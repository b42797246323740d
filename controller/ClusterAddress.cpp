// The primary's hold on the cluster address, checked at the scheduler's minute tick (and one
// offer tick after a delivered "SWITCH"): a primary that does not carry it (refused at its load,
// lost since to a network restart, or not added while its database did not serve) adds it again
// once no other host answers for it, and one that carries it finds out whether another host
// answers for it too. Both only while its own database answers READ WRITE: a host that still
// stores PRIMARY with its database down must never draw the clients to itself.
//
// Such a primary also asks its partner's database (REMOTE_TNS) whether it is open READ WRITE as
// well: a second primary that does not hold the address (refused it, as an old primary restarted
// with its database open is) shows only there. Both hosts raise two primaries then, one series
// with the address's sign. Of the two, the host whose database was activated last (the higher
// RESETLOGS_CHANGE#) tells the other to step down, as after a "SWITCH" the other did not hear;
// the older one waits to be told and never steps down on its own. A partner that gives no answer
// proves nothing, and the look is short: it runs in the minute's tick, outside every other
// handler's wait.

#include "controller/EngineActions.h"
#include "controller/MainController.h"
#include "platform/Clock.h"
#include "shared_state/Globals.h"
#include "startup_config/ErrorLine.h"
#include "startup_config/modACC.h"
#include "startup_config/modLOG.h"

namespace {

const QString kName = QStringLiteral("frm_MAIN.keepClusterAddress()");
const QLatin1String kReadWrite("READ WRITE");

QString partnerDatabase() { return "the database of the partner " + g::Config.REMOTE_IP; }

QString incarnationOf(const primary::DatabaseIncarnation& database) {
    return "the incarnation of change " + QString::number(database.resetlogsChange);
}

// The alarm of a partner whose database is READ WRITE as this host's is.
QString twoPrimariesText(const primary::DatabaseIncarnation& own,
                         const primary::DatabaseIncarnation& partner) {
    QString text = "!!! TWO PRIMARIES: " + partnerDatabase() + " (REMOTE_TNS) answers READ " +
                   "WRITE in " + incarnationOf(partner) + ", as this host " + g::Config.LOCAL_IP +
                   "'s does, which is PRIMARY, in " + incarnationOf(own);
    if (own.resetlogsChange > partner.resetlogsChange)
        text += ", activated after the partner's: the partner is told to step down.";
    else if (own.resetlogsChange < partner.resetlogsChange)
        text +=
            ", activated before the partner's: this host steps down only when the partner "
            "tells it to.";
    else
        text += " as well: which of the two was activated last cannot be told.";
    return text +
           " Find which database the clients write to, keep it, and stop the program and the "
           "database of the other primary !!!";
}

}  // namespace

void MainController::keepClusterAddress() {
    modACC::AddressSeen seen;
    trapStep(kName, [&] { modACC::checkClusterAddress(&seen); });
    if (seen.primaryServes) trapStep(kName, [&] { checkPartnerPrimary(seen.otherHostAnswers); });
}

void MainController::checkPartnerPrimary(bool addressAnswered) {
    using modACC::TwoPrimariesSign;
    EngineActions& engine = engineActions();
    const primary::DatabaseIncarnation partner =
        engine.database_incarnation(QStringLiteral("REMOTE"));
    if (!partner.answered || partner.openMode != kReadWrite) {
        partnerNoted_.clear();
        // Stopped, mounted, read only: no second primary. No answer at all proves nothing
        // either way (a partner cut off may serve its clients all the same).
        if (partner.answered)
            modACC::twoPrimariesNotSeen(TwoPrimariesSign::Partner,
                                        partnerDatabase() + " answers \"" +
                                            printable(partner.openMode) + "\", not READ WRITE");
        else if (partner.notOpen)
            modACC::twoPrimariesNotSeen(TwoPrimariesSign::Partner,
                                        partnerDatabase() + " is not open: " + partner.said);
        return;
    }
    // Which of the two was activated last needs this host's own incarnation.
    const primary::DatabaseIncarnation own = engine.database_incarnation(QStringLiteral("LOCAL"));
    if (!own.answered || own.openMode != kReadWrite) return;
    const QString partnerName = "the partner " + g::Config.REMOTE_IP;
    if (own.resetlogsChange > partner.resetlogsChange) {
        const std::optional<bool> still = partnerStillPrimary(own, partner, addressAnswered);
        if (!still) return;
        if (!*still) {
            const QString noted =
                partnerDatabase() + " answers READ WRITE in " + incarnationOf(partner) +
                ", older than this host's, its instance started before this host's activation "
                "or its last step-down offer: taken for an old primary that stepped down";
            if (partnerNoted_ != noted) modLOG::LOG_FUNC(noted);
            partnerNoted_ = noted;
            modACC::twoPrimariesNotSeen(TwoPrimariesSign::Partner, noted);
            return;
        }
        partnerNoted_.clear();
        modACC::raiseTwoPrimaries(TwoPrimariesSign::Partner, kName, twoPrimariesText(own, partner),
                                  partnerName);
        oweStepDownAgain();
        return;
    }
    partnerNoted_.clear();
    modACC::raiseTwoPrimaries(TwoPrimariesSign::Partner, kName, twoPrimariesText(own, partner),
                              partnerName);
}

std::optional<bool> MainController::partnerStillPrimary(const primary::DatabaseIncarnation& own,
                                                        const primary::DatabaseIncarnation& partner,
                                                        bool addressAnswered) const {
    // An old primary that stepped down releases the address.
    if (addressAnswered) return true;
    if (!partner.secondsSinceStartup || !own.secondsSinceResetlogs) return std::nullopt;
    // Each age by its own database's clock: the two hosts' clocks are never compared.
    const qint64 partnerUp = *partner.secondsSinceStartup;
    // The instance that ran when this host took over: it stepped down on "SWITCH", or is told
    // to by the offers owed since.
    if (partnerUp >= *own.secondsSinceResetlogs) return false;
    // Told since it started: it stepped down (a host that is MIRROR already ignores it).
    if (partnerToldAt_.isValid() && partnerUp >= partnerToldAt_.secsTo(platform::clock().now()))
        return false;
    return true;
}

void MainController::oweStepDownAgain() {
    if (g::Config.ROLE != QLatin1String("PRIMARY")) return;
    if (offersLeft_ > 0 && state_.T_STEPDOWN.enabled() && !addressRetryDue_) return;
    // Stored as after a failover the old primary did not hear: a restart goes on offering.
    trapStep(kName, [] { modACC::storeStepDownOwed(g::Config.REMOTE_IP); });
    armStepDownOffers("\"SWITCH\" owed to the partner " + g::Config.REMOTE_IP +
                      ", PRIMARY with a database activated before this host's");
}
