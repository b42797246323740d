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
// with the address's sign, saying since when the two databases' writes may differ. A host tells
// the other to step down only when it knows it took over from it: its program's takeover
// activated this database (the record stored then, for the incarnation the database is in), and
// the partner's database is still in the incarnation that activation ended. A higher
// RESETLOGS_CHANGE# proves nothing (a RESETLOGS by hand, a restore or an activation outside the
// program raise it): every other pair is raised on both hosts, neither steps down on its own, and
// a step-down owed before is withdrawn, its reason gone. A step-down this check owed is withdrawn
// also once the partner's database answers MOUNTED or READ ONLY. A partner taken for an old
// primary that stepped down, its database still open READ WRITE, is raised once on its own. A
// partner that gives no answer proves nothing, and the look is short: it runs in the minute's
// tick, outside every other handler's wait.

#include "controller/EngineActions.h"
#include "controller/MainController.h"
#include "controller/StepDownOrder.h"
#include "platform/Clock.h"
#include "shared_state/Globals.h"
#include "startup_config/ErrorLine.h"
#include "startup_config/OperatorAlarm.h"
#include "startup_config/modACC.h"
#include "startup_config/modLOG.h"

namespace {

const QString kName = QStringLiteral("frm_MAIN.keepClusterAddress()");
const QLatin1String kReadWrite("READ WRITE");

using primary::DatabaseIncarnation;
using stepdown::incarnationOf;
using stepdown::Takeover;

QString partnerDatabase() { return "the database of the partner " + g::Config.REMOTE_IP; }

// This database's activation: the takeover's stored time where it began this incarnation, else
// the incarnation's own beginning.
QString ownActivation(const DatabaseIncarnation& own, const Takeover& takeover) {
    if (takeover.record) return takeover.record->activatedAt + " (this host's takeover)";
    return (own.resetlogsTime.isEmpty() ? QStringLiteral("a time not read") : own.resetlogsTime) +
           " (this database's incarnation began, by its clock)";
}

QString partnerActivation(const DatabaseIncarnation& partner) {
    return (partner.resetlogsTime.isEmpty() ? QStringLiteral("a time not read")
                                            : partner.resetlogsTime) +
           " (the partner's database's incarnation began, by its clock)";
}

// Since when the two databases' writes may differ: from the activation that parted them. One
// activated from the other's incarnation parted them when it began; two activated from one
// incarnation, at the earlier of the two beginnings.
QString writesDifferSince(const DatabaseIncarnation& own, const DatabaseIncarnation& partner,
                          const Takeover& takeover) {
    if (own.resetlogsChange == partner.resetlogsChange)
        return QStringLiteral("a time that cannot be told (both in one incarnation)");
    if (takeover.tookOver || own.priorResetlogsChange == partner.resetlogsChange)
        return ownActivation(own, takeover);
    if (partner.priorResetlogsChange == own.resetlogsChange) return partnerActivation(partner);
    if (own.priorResetlogsChange > 0 && own.priorResetlogsChange == partner.priorResetlogsChange)
        return own.resetlogsChange < partner.resetlogsChange ? ownActivation(own, takeover)
                                                             : partnerActivation(partner);
    return QStringLiteral(
        "a time that cannot be told (the two incarnations have no known parent "
        "in common)");
}

// The alarm of a partner whose database is READ WRITE as this host's is.
QString twoPrimariesText(const DatabaseIncarnation& own, const DatabaseIncarnation& partner,
                         const Takeover& takeover) {
    QString text = "!!! TWO PRIMARIES: " + partnerDatabase() + " (REMOTE_TNS) answers READ " +
                   "WRITE in " + incarnationOf(partner.resetlogsChange) + ", as this host " +
                   g::Config.LOCAL_IP + "'s does, which is PRIMARY, in " +
                   incarnationOf(own.resetlogsChange) + ". ";
    if (takeover.tookOver)
        text += "This host's takeover activated this database at " + takeover.record->activatedAt +
                ", ending " + incarnationOf(takeover.record->priorResetlogsChange) +
                ", which the partner's database is still in: the partner is told to step down.";
    else
        text += "This host does not know it took over from the partner (" + takeover.why +
                "): neither host steps down on its own.";
    return text + " Writes may differ since " + writesDifferSince(own, partner, takeover) +
           ". Find which database the clients write to, keep it, and stop the program and the "
           "database of the other primary !!!";
}

bool servesNoClients(const QString& openMode) {
    return openMode == QLatin1String("MOUNTED") || openMode.startsWith(QLatin1String("READ ONLY"));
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
    const DatabaseIncarnation partner = engine.database_incarnation(QStringLiteral("REMOTE"));
    if (!partner.answered || partner.openMode != kReadWrite) {
        // Stopped, mounted, read only: no second primary. No answer at all proves nothing
        // either way (a partner cut off may serve its clients all the same).
        if (partner.answered || partner.notOpen) partnerNoted_.clear();
        if (partner.answered) {
            modACC::twoPrimariesNotSeen(TwoPrimariesSign::Partner,
                                        partnerDatabase() + " answers \"" +
                                            printable(partner.openMode) + "\", not READ WRITE");
            if (servesNoClients(partner.openMode) && !addressAnswered)
                withdrawOwedStepDown(partner.openMode);
        } else if (partner.notOpen) {
            modACC::twoPrimariesNotSeen(TwoPrimariesSign::Partner,
                                        partnerDatabase() + " is not open: " + partner.said);
        }
        return;
    }
    const DatabaseIncarnation own = engine.database_incarnation(QStringLiteral("LOCAL"));
    if (!own.answered || own.openMode != kReadWrite) return;
    const Takeover takeover = stepdown::takeoverFrom(own, partner);
    if (takeover.tookOver) {
        const std::optional<bool> still = partnerStillPrimary(own, partner, addressAnswered);
        if (!still) return;
        if (!*still) {
            noteOldPrimaryOpen(partner, *takeover.record);
            return;
        }
    }
    partnerNoted_.clear();
    raisePartnerPrimary(own, partner, takeover);
    if (takeover.tookOver)
        oweStepDownAgain();
    else
        withdrawStepDown("this host does not know it took over from the partner (" + takeover.why +
                         ")");
}

void MainController::raisePartnerPrimary(const DatabaseIncarnation& own,
                                         const DatabaseIncarnation& partner,
                                         const Takeover& takeover) {
    modACC::raiseTwoPrimaries(modACC::TwoPrimariesSign::Partner, kName,
                              twoPrimariesText(own, partner, takeover),
                              "the partner " + g::Config.REMOTE_IP);
}

// A partner taken for an old primary that stepped down still has its database open READ WRITE
// in the incarnation this host's takeover ended: its clients' writes there are not on this
// database. Its program, if it runs and heard "SWITCH", raised its own alarm; if it does not run,
// nothing else says so. Raised once for each time the partner is found in that state.
void MainController::noteOldPrimaryOpen(const DatabaseIncarnation& partner,
                                        const modACC::ActivationRecord& record) {
    const QString noted =
        partnerDatabase() + " answers READ WRITE in " + incarnationOf(partner.resetlogsChange) +
        ", which this host's takeover ended, its instance started before this host's activation "
        "or its last step-down offer: taken for an old primary that stepped down";
    modACC::twoPrimariesNotSeen(modACC::TwoPrimariesSign::Partner, noted);
    if (partnerNoted_ == noted) return;
    partnerNoted_ = noted;
    modLOG::LOG_FUNC(noted);
    const QDateTime told = modACC::stepDownToldAt();
    const QString text =
        "!!! OLD PRIMARY'S DATABASE OPEN: " + partnerDatabase() + " (REMOTE_TNS) answers READ " +
        "WRITE in " + incarnationOf(partner.resetlogsChange) + ", which this host's takeover " +
        "at " + record.activatedAt + " ended; its instance has run since before " +
        (told.isValid() ? "the step-down offer delivered at " +
                              told.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
                        : QStringLiteral("the takeover")) +
        ". Its program stepped down if it heard \"SWITCH\" (its own log says so); if it does "
        "not run, nothing keeps clients off that database. Writes it takes are not on this "
        "database: stop it, or save them and build the new mirror there !!!";
    logError(kName, dxerr::kUnexpected, text);
    OperatorAlarm::raise(QStringLiteral("Old primary's database open !!!"), text);
}

std::optional<bool> MainController::partnerStillPrimary(const DatabaseIncarnation& own,
                                                        const DatabaseIncarnation& partner,
                                                        bool addressAnswered) const {
    // An old primary that stepped down releases the address.
    if (addressAnswered) return true;
    if (!partner.secondsSinceStartup || !own.secondsSinceResetlogs) return std::nullopt;
    // Each age by its own database's clock: the two hosts' clocks are never compared.
    const qint64 partnerUp = *partner.secondsSinceStartup;
    // The instance that ran when this host took over: it stepped down on "SWITCH", or is told
    // to by the offers owed since.
    if (partnerUp >= *own.secondsSinceResetlogs) return false;
    // Told since it started: it stepped down (a host that is MIRROR already ignores it). The time
    // is stored, so a restart of this program still knows it.
    const QDateTime toldAt = modACC::stepDownToldAt();
    if (toldAt.isValid() && partnerUp >= toldAt.secsTo(platform::clock().now())) return false;
    return true;
}

void MainController::withdrawOwedStepDown(const QString& partnerMode) {
    if (modACC::stepDownOwedFor() != modACC::OwedFor::TwoPrimaries) return;
    withdrawStepDown(partnerDatabase() + " answers \"" + printable(partnerMode) +
                     "\", it serves no clients as a primary");
}

void MainController::withdrawStepDown(const QString& why) {
    if (modACC::stepDownOwed() != g::Config.REMOTE_IP) return;
    // Stored as withdrawn: a restart does not offer it again.
    trapStep(kName, [] { modACC::storeStepDownOwed(QString()); });
    stopStepDownOffers("\"SWITCH\" owed to the partner " + g::Config.REMOTE_IP +
                       " withdrawn: " + why);
}

void MainController::oweStepDownAgain() {
    if (g::Config.ROLE != QLatin1String("PRIMARY")) return;
    if (offersLeft_ > 0 && state_.T_STEPDOWN.enabled() && !addressRetryDue_) return;
    // Stored as after a failover the old primary did not hear: a restart goes on offering.
    trapStep(kName,
             [] { modACC::storeStepDownOwed(g::Config.REMOTE_IP, modACC::OwedFor::TwoPrimaries); });
    armStepDownOffers("\"SWITCH\" owed to the partner " + g::Config.REMOTE_IP +
                      ", PRIMARY with a database in the incarnation this host's takeover ended");
}
