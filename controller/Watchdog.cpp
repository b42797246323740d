// The primary watchdog: a logon probe of the primary every tick; after more failed probes in a
// row than PINGS_PRIMARY_DB_ALIVE allows, the mirror tells the primary to step down and takes
// over the primary role.

#include <limits>
#include <optional>

#include "controller/EngineActions.h"
#include "controller/MainController.h"
#include "controller/PeerLink.h"
#include "platform/EventPump.h"
#include "shared_state/Globals.h"
#include "shared_state/RoleState.h"
#include "startup_config/ErrorLine.h"
#include "startup_config/OperatorAlarm.h"
#include "startup_config/SettingValue.h"
#include "startup_config/TextNumber.h"
#include "startup_config/modACC.h"
#include "startup_config/modLOG.h"
#include "statement_services/DB_FUNC.h"

namespace {

const QString kName = QStringLiteral("frm_MAIN.T_DBPing_Timer()");
constexpr unsigned kDown = 255;
constexpr unsigned kUp = 0xFF00;
constexpr qint16 kCounterTop = std::numeric_limits<qint16>::max();
// The error of a whole number beyond its type's range.
constexpr int kOverflow = 6;

// The limit as a whole number from 1 to the counter's top; none for anything else. A limit of
// 0 or an empty setting would fail over at the first failed probe.
std::optional<qint16> probeLimit(const QString& text) {
    const std::optional<double> value = textnumber::numberOf(text);
    if (!value || *value != static_cast<double>(static_cast<qint64>(*value)) || *value < 1 ||
        *value > kCounterTop)
        return std::nullopt;
    return static_cast<qint16>(*value);
}

// How often the watchdog starts this host's instance, found down, in one series of failed
// probes, one failover after the other, until a start brings it up: a start that failed (the
// parameter file on a mount that came late, memory not yet free, a DBA's work half done) is
// tried again at the next failover, but an instance that does not come up after three starts
// needs the DBA, who may be at it, and is no longer started under him. An instance that came up
// is never started again in the series (it went down once more: someone stopped it). A new
// series, after the primary answered, starts afresh.
constexpr int kStandbyStartTries = 3;

bool roleSwitchOff() { return !settings::roleSwitch(kName); }

void pump() { platform::pumpEvents(); }

}  // namespace

void MainController::T_DBPing_Timer() {
    if (roleSwitchOff()) return;
    // The count stops at its top (a limit of 32767 is then never passed): every further count
    // is an overflow, logged as one.
    if (probeCount_ < kCounterTop)
        ++probeCount_;
    else
        logError(kName, kOverflow, QStringLiteral("Overflow"));

    std::optional<bool> probe = false;
    QString reason;
    trapStep(kName, [&] {
        probe =
            engineActions().DoConnect(QStringLiteral("REMOTE"), QStringLiteral("SYSTEM"), &reason);
    });
    // A database whose archiver cannot archive refuses every logon but SYSDBA's (ORA-00257): it
    // is there, and its filled online logs hold redo no archive has yet, which a failover would
    // lose. It is no failed probe; the alarm says what holds it up.
    const bool loggedOn = probe && *probe;
    const bool archiverStuck = !loggedOn && reason.contains(QLatin1String("ORA-00257"));
    noteArchiverStuck(loggedOn, archiverStuck, reason);
    const bool answered = (probe.has_value() && *probe) || archiverStuck;
    if (!answered) {
        modLOG::LOG_FUNC("DB Ping " + QString(probe ? "False" : "") +
                         " cnt: " + QString::number(probeCount_));
        logProbeReason(reason);
    } else {
        probeReason_.reset();
    }

    const std::optional<qint16> limit = probeLimit(g::Config.PINGS_PRIMARY_DB_ALIVE);
    if (!limit && (!limitReported_ || reportedLimit_ != g::Config.PINGS_PRIMARY_DB_ALIVE)) {
        limitReported_ = true;
        reportedLimit_ = g::Config.PINGS_PRIMARY_DB_ALIVE;
        logError(kName, dxerr::kTypeMismatch,
                 "Type mismatch: PINGS_PRIMARY_DB_ALIVE \"" + reportedLimit_ + "\"");
        g::LastError = "Automatic failover disabled: PINGS_PRIMARY_DB_ALIVE \"" + reportedLimit_ +
                       "\" is not a whole number of 1 or more";
    }
    // Without a usable limit the failures are counted and shown, but the limit is never passed.
    if (!answered && (!limit || probeCount_ <= *limit)) {
        state_.sh_PRIMARY.setFillColor(kDown);
        return;
    }

    if (probeCount_ > 1) {
        modLOG::LOG_FUNC((answered ? QStringLiteral("PRIMARY now available !!! PingDB = ")
                                   : QStringLiteral("PRIMARY still not available !!! PingDB = ")) +
                         QString::number(probeCount_));
        trapStep(kName, [&] {
            engineActions().SendMail(
                QStringLiteral("PRIMARY was not available !!"),
                QString::number(probeCount_) + " of " + g::Config.PINGS_PRIMARY_DB_ALIVE);
        });
    }
    probeCount_ = 0;

    if (answered) {
        if (failoverHeld_) {
            failoverHeld_ = false;
            modLOG::LOG_FUNC(QStringLiteral("PRIMARY answers again: no failover is held back"));
            RoleState::setNextStep(QString());
        }
        if (awaitingRebuild_)
            endAwaitingRebuild(
                "PRIMARY answers again: no failover is asked of this host's database any more, "
                "which still awaits its rebuild as a standby (its primary stepped down " +
                    modACC::steppedDownShown(*awaitingRebuild_) + ")",
                false);
        // A new series of failures reports a database that is still no standby (or says
        // nothing) once more, and may start this host's instance once more.
        databaseRefused_.reset();
        instanceStarted_ = false;
        failedStarts_ = 0;
        if (state_.sh_PRIMARY.fillColor() == kDown) {
            state_.sh_PRIMARY.setFillColor(kUp);
            modLOG::LOG_FUNC(QStringLiteral("!!! PRIMARY IS ONLINE !!!"));
            pump();
            EngineActions& engine = engineActions();
            trapStep(kName, [&] { engine.primary_last_arc(); });
            trapStep(kName, [&] { engine.mirror_last_arc(QStringLiteral("NO")); });
            trapStep(kName, [&] { engine.primary_open_mode(); });
            trapStep(kName, [&] { engine.primary_get_parameters(); });
            trapStep(kName, [&] { engine.mirror_last_copied_log(); });
        }
        state_.sh_PRIMARY.setFillColor(kUp);
        pump();
        return;
    }

    state_.lbl_primary_open_mode.setCaption(QStringLiteral("---"));
    state_.sh_PRIMARY.setFillColor(kDown);
    pump();
    if (state_.chk_LogSwitch.value() == 1 && !roleSwitchOff() && failoverAllowed()) failOver();
    pump();
}

// The alarm of a primary whose archiver cannot archive, once until its logons are taken again.
// Only a probe that logged on says so: one that failed otherwise (a time-out, a stopped
// database, a refused logon) tells nothing of the archiver, and the alarm stands.
void MainController::noteArchiverStuck(bool loggedOn, bool stuck, const QString& reason) {
    if (loggedOn) {
        if (archiverStuckRaised_)
            modLOG::LOG_FUNC(QStringLiteral("PRIMARY takes logons again: its archiver archives"));
        archiverStuckRaised_ = false;
        return;
    }
    if (!stuck) return;
    if (archiverStuckRaised_) return;
    archiverStuckRaised_ = true;
    const QString text =
        "!!! PRIMARY " + g::Config.REMOTE_IP +
        ": its archiver cannot archive, and its database refuses all but SYSDBA logons (" +
        printable(reason.left(DB_FUNC::kReasonLength)) +
        "). No failover: its filled online logs hold redo no archive has yet. Free or mend its "
        "archive destination !!!";
    logError(kName, dxerr::kUnexpected, text);
    OperatorAlarm::raise(QStringLiteral("PRIMARY archiver stuck !!!"), text);
}

// Why the probe failed (a stopped database, a refused logon, a cut network), once for each
// change: the reason of the first failure after an answer, then only a different one.
void MainController::logProbeReason(const QString& reason) {
    const QString bounded = reason.left(DB_FUNC::kReasonLength);
    if (probeReason_ == bounded) return;
    probeReason_ = bounded;
    modLOG::LOG_FUNC("DB Ping reason: " + bounded);
}

// Only a host whose settings say it is the mirror takes over: an empty or unknown role (a
// configuration database that could not be read) must never activate the standby.
bool MainController::failoverAllowed() {
    if (g::Config.ROLE == QLatin1String("MIRROR")) return true;
    logError(kName, dxerr::kInvalidArgument,
             "Failover refused: ROLE is \"" + g::Config.ROLE + "\", not MIRROR");
    g::LastError = "Automatic failover refused: ROLE is \"" + g::Config.ROLE + "\", not MIRROR";
    return false;
}

// A mirror that reaches neither the primary nor anything beyond it may be the one cut off: it
// must not take over while the primary may still serve. It raises the alarm (once for each
// series of held-back failovers) and asks again when the limit is next passed.
bool MainController::networkBeyondPrimary() {
    QString found;
    bool reached = false;
    trapStep(kName, [&] { reached = engineActions().networkBeyondPrimary(&found); });
    if (reached) {
        if (failoverHeld_) modLOG::LOG_FUNC("Failover no longer held back: " + found);
        failoverHeld_ = false;
        return true;
    }
    const QString text = "!!! NO FAILOVER: PRIMARY " + g::Config.REMOTE_IP +
                         " does not answer, and " + found +
                         ": this host may be the one cut off. Asked again at the next probes !!!";
    if (failoverHeld_) {
        modLOG::LOG_FUNC(text, QStringLiteral("NO FAILOVER"));
        return false;
    }
    failoverHeld_ = true;
    logError(kName, dxerr::kUnexpected, text);
    OperatorAlarm::raise(QStringLiteral("No failover: mirror cut off !!!"), text);
    RoleState::setNextStep("restore this host's network (" + found +
                           "); it fails over only when it reaches its gateway.");
    return false;
}

// Only a standby becomes the new primary, as this host's database itself says (mounted to be
// asked when it is not mounted); so does a database this host activated itself. A database that
// is otherwise no standby (an old primary that stepped down and was never rebuilt) holds none of
// the writes the new primary took since, and one that says nothing may be neither: for both no
// "SWITCH" goes out, and the primary is not told to step down. A host that stored its step-down
// knows its database is an old primary's: it is not asked at all, let alone started or mounted.
// Where the configuration database that stores the step-down cannot be read, the database is
// asked as it is, never started or mounted: one that is not mounted says nothing. The alarm
// comes once for each series of failed probes. `stage` receives the takeover's stage to store
// before "SWITCH" goes out, `order` the step-down order that names the incarnation the takeover
// ends (none when the database named none).
bool MainController::databaseIsStandby(QString* stage, std::optional<stepdown::Order>* order) {
    const std::optional<QString> stepped = modACC::steppedDown();
    if (stepped && !stepped->isEmpty()) {
        refuseForStepDown(*stepped);
        return false;
    }
    if (stepped && awaitingRebuild_)
        endAwaitingRebuild("This host's step-down (" + modACC::steppedDownShown(*awaitingRebuild_) +
                               ") is no longer stored: a standby has answered here since, and its "
                               "database is asked again whether it is a standby",
                           true);
    QString said;
    standbycheck::Kind kind = standbycheck::Kind::Unknown;
    standbycheck::Answer answer;
    trapStep(kName, [&] {
        // The check repeats at every failover the series passes; an instance found down is
        // started as standbyStart() allows.
        answer =
            engineActions().localDatabase(stepped ? standbyStart() : standbycheck::Start::AskOnly);
        if (answer.started) instanceStarted_ = true;
        if (answer.startFailed) noteFailedStart(answer.said);
        kind = answer.kind;
        said = answer.said;
    });
    if (!stepped && kind == standbycheck::Kind::Unknown)
        said += QStringLiteral(
            "; neither started nor mounted to be asked: the configuration database, which says "
            "whether this host's primary stepped down, cannot be read");
    *stage = modACC::kTakeoverSwitch;
    *order = stepdown::takeoverOrder(answer, false);
    if (kind == standbycheck::Kind::NotStandby && modACC::activatedHere(modACC::takeoverStage())) {
        modLOG::LOG_FUNC("This host's database is no standby any more (" + said +
                         "), but activated by this host: it takes over");
        *stage = modACC::kTakeoverSwitchActivated;
        *order = stepdown::takeoverOrder(answer, true);
        kind = standbycheck::Kind::Standby;
    }
    if (kind == standbycheck::Kind::Standby) {
        if (databaseRefused_) {
            modLOG::LOG_FUNC("This host's database is a standby again: " + said);
            if (RoleState::nextStep() == refusalStep_) RoleState::setNextStep(QString());
        }
        databaseRefused_.reset();
        return true;
    }
    const bool notStandby = kind == standbycheck::Kind::NotStandby;
    if (databaseRefused_ == kind) {
        modLOG::LOG_FUNC(
            notStandby ? standbycheck::notStandbyText(said) : standbycheck::cannotSayText(said),
            notStandby ? QStringLiteral("NOT A STANDBY") : QStringLiteral("DATABASE DOES NOT SAY"));
        return false;
    }
    databaseRefused_ = kind;
    if (notStandby)
        standbycheck::raiseNotStandby(kName, said);
    else
        standbycheck::raiseCannotSay(kName, said);
    refusalStep_ = RoleState::nextStep();
    return false;
}

void MainController::refuseForStepDown(const QString& stepped) {
    const QString shown = modACC::steppedDownShown(stepped);
    const QString database = g::Config.LOCAL_SID + " on " + g::Config.LOCAL_IP;
    const QString text = "!!! NO FAILOVER: PRIMARY " + g::Config.REMOTE_IP +
                         " does not answer, and this host's database (" + database +
                         ") is an old primary's, no standby: its primary stepped down " + shown +
                         " and no standby has answered here since. The database is not asked, "
                         "started or mounted for a failover; it awaits its rebuild. Create the "
                         "standby again on this host from the running primary !!!";
    if (awaitingRebuild_) {
        modLOG::LOG_FUNC(text, QStringLiteral("NO FAILOVER: OLD PRIMARY"));
        return;
    }
    awaitingRebuild_ = stepped;
    awaitingAlarm_ = text;
    logError(kName, dxerr::kUnexpected, text);
    OperatorAlarm::raise(QStringLiteral("No failover: old primary awaits its rebuild !!!"), text);
    RoleState::setNextStep("this host's database is an old primary's (its primary stepped down " +
                           shown +
                           "): save what it took on its own that the new primary lacks, then "
                           "create the standby again on this host from the running primary.");
    awaitingStep_ = RoleState::nextStep();
}

// The primary answered again, or the step-down is no longer stored (`rebuilt`). Only the latter
// ends what the alarm asks for: then LastError and the next step are cleared where they still
// hold it.
void MainController::endAwaitingRebuild(const QString& why, bool rebuilt) {
    modLOG::LOG_FUNC(why);
    if (rebuilt) {
        if (g::LastError == awaitingAlarm_) g::LastError.clear();
        if (RoleState::nextStep() == awaitingStep_) RoleState::setNextStep(QString());
    }
    awaitingRebuild_.reset();
    awaitingAlarm_.clear();
    awaitingStep_.clear();
}

standbycheck::Start MainController::standbyStart() const {
    return instanceStarted_ || failedStarts_ >= kStandbyStartTries ? standbycheck::Start::Never
                                                                   : standbycheck::Start::IfDown;
}

// A start that left the instance down: the database says nothing, which raises the alarm of the
// series; the log says whether the start is tried again.
void MainController::noteFailedStart(const QString& said) {
    ++failedStarts_;
    const QString tries = QString::number(failedStarts_) + " of " +
                          QString::number(kStandbyStartTries) + " starts in this series";
    modLOG::LOG_FUNC(
        "Standby check: this host's instance did not come up (" + said + "), " + tries +
        (failedStarts_ < kStandbyStartTries
             ? QStringLiteral(": it is started again at the next failover")
             : QStringLiteral(": it is not started again until the primary answers again")));
}

void MainController::failOver() {
    QString stage;
    std::optional<stepdown::Order> order;
    if (!databaseIsStandby(&stage, &order)) return;
    if (!networkBeyondPrimary()) return;
    modLOG::LOG_FUNC(QStringLiteral("Activate MIRROR WITH IP-SWITCH   !!!"));
    trapStep(kName,
             [] { engineActions().SendMail(QStringLiteral("Role Switch !!!!"), QString()); });
    gsRoleSwitch_ = 1;
    // Stored before "SWITCH" goes out: from here on the primary may step down, and a restart of
    // this host in the middle of the takeover finishes it.
    trapStep(kName, [&stage] { modACC::storeTakeover(stage); });
    // The role switch runs whether or not the primary heard the message. An order that could
    // name no incarnation is not sent: it counts as not heard, and the offers after the switch
    // name the one the activation ended.
    bool told = false;
    if (order)
        trapStep(kName, [&] {
            told = PeerLink::sendToPrimary(stepdown::message(*order),
                                           PeerLink::Sender::WatchdogSwitch);
        });
    else
        modLOG::LOG_FUNC(QStringLiteral(
            "\"SWITCH\" not sent: this host's database named no incarnation for the order to end"));
    // Stored before the switch stores the role PRIMARY: a restart of this host goes on offering
    // the step-down the old primary did not hear.
    trapStep(kName, [told] { modACC::storeStepDownOwed(told ? QString() : g::Config.REMOTE_IP); });
    trapStep(kName, [told] { engineActions().SWITCH(told); });
    readStatusAfterRoleChange();
    gsRoleSwitch_ = 0;
    if (!told) startStepDownOffers();
}
