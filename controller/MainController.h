#pragma once

#include <optional>

#include <QDateTime>
#include <QObject>
#include <QString>

#include "controller/StepDownOrder.h"
#include "platform/EventPump.h"
#include "shared_state/frm_MAIN_State.h"
#include "standby_engine/StandbyCheck.h"
#include "standby_engine/primary.h"
#include "startup_config/modACC.h"

// The main window's handlers: its load and start-up work, the exit sequence, the operator
// buttons and check boxes, the status lights and label clicks, the recovery-time refresh, the
// primary watchdog with its failover and the log-switch timer. They work on the window's state
// alone, so they run with or without a display; the view only binds its widgets to the state.
// Outside calls go through engineActions() and mainWindows() (EngineActions.h).
class MainController : public QObject {
    Q_OBJECT
  public:
    explicit MainController(frm_MAIN_State& state);

    // --- Load, start-up work and exit (frm_MAIN_Load.cpp) ---
    // The load sequence: settings, captions, splash, tray icon, the stop signals, T_START on.
    void Form_Load();
    // The one-shot start-up work, 10 s after the load.
    void T_START_Timer();
    // After the role changed (a role switch, a step-down), once the new role is applied: the
    // status labels from their load texts, the task line and the status values read again, by
    // reads alone (no database is started, stopped or recovered, no file copied), once the
    // waits in progress are over when it runs inside one. A host that took over is asked for a
    // new mirror on its partner on its page, unless something more pressing was asked.
    void readStatusAfterRoleChange();
    // The ordered exit: tray icon, "Stopped" mail, editors, configuration connection, program
    // end. Runs once; a second request while it runs is ignored.
    void mnExit_Click();
    // The service manager's stop request (SIGTERM) and a terminal's interrupt (SIGINT).
    void serviceStop();

    // --- Operator buttons and check boxes (frm_MAIN_Buttons.cpp) ---
    void cmd_READ_ONLY_Click();
    void cmd_SWITCH_LOG_Click();
    void cmd_COPY_ARC_Click();
    void cmd_mirror_recover_Click();
    void cmd_RECOVER_TO_Click();
    void cmd_MIRROR_ACTIVATE_Click();
    void cmd_CREATE_MIRROR_Click();
    void cmd_MAINTANACE_SWITCH_Click();
    void cmd_ZIP_ALERT_Click();
    void cmd_ZIP_TRACE_Click();
    void cmd_FILESYNC_Click();
    void cmd_HOT_BACKUP_Click();
    void cmd_READ_CONFIG_Click();
    void cmd_HIDE_Click();

    // --- Status labels and lights (frm_MAIN_Lights.cpp) ---
    // Recolours the five lights from the label texts, chk_recover and shp_mla's last colour.
    void chg_signal();
    void lbl_TIME_Click();
    void T_RECOVER_Timer();
    void lbl_PROCESS_DblClick();

    // --- Primary watchdog and failover (Watchdog.cpp) ---
    void T_DBPing_Timer();
    // Probes since the primary last answered (the current series of failures).
    int probeCount() const { return probeCount_; }
    // 1 while the automatic failover runs.
    int gsRoleSwitch() const { return gsRoleSwitch_; }
    // Whether the last failover was held back because this host reached nothing beyond the
    // primary (it may be the one cut off).
    bool failoverHeldBack() const { return failoverHeld_; }
    // Whether the last failover was refused because this host's database did not say whether it
    // is a standby.
    bool databaseSaidNothingReported() const {
        return databaseRefused_ == standbycheck::Kind::Unknown;
    }

    // --- "SWITCH" offered again to an old primary that did not hear it (StepDownOffers.cpp) ---
    void T_STEPDOWN_Timer();
    // Offers left before the new primary gives up offering.
    int stepDownOffersLeft() const { return offersLeft_; }
    // Every tick of T_STEPDOWN for this many ticks (24 hours at 15 s).
    static constexpr int kStepDownOffers = 24 * 60 * 4;

    // --- Scheduler (Scheduler.cpp) ---
    // Also checks once a minute that the primary carries the cluster address
    // (ClusterAddress.cpp).
    void T_SCHED_Timer();
    void Timer1_Timer();
    // The write of a role that could not be stored, tried again every minute.
    void T_ROLE_STORE_Timer();
    // The listen on a port that could not be had, tried again every 15 seconds.
    void T_LISTEN_Timer();

    // --- Log-switch timer (LogSwitchTimer.cpp) ---
    void T_SWITCH_LOG_TIMER_Timer();
    int switchLogCount() const { return switchLogCount_; }

  private:
    void wire();
    // Whether the log-switch count is still short of LOG_SWITCH_SECONDS.
    bool switchLogAhead() const;
    void forceLogSwitch();
    // A switch that fell due inside a wait, forced once the waits are over unless a tick forced
    // one meanwhile.
    void forceDueLogSwitch();
    void wireLights();
    void showLight(UiShape& light);
    void readRecoveryTime(const QString& procedure);
    void captionsByRole();
    // The start-up work's first status values; failures are logged under `procedure`.
    void readStatusValues(const QString& procedure);
    // The status values read after a role change; inside a wait, once the waits are over.
    void readStatusValuesAfterRoleChange();
    void failOver();
    void noteArchiverStuck(bool loggedOn, bool stuck, const QString& reason);
    void logProbeReason(const QString& reason);
    bool failoverAllowed();
    bool networkBeyondPrimary();
    bool databaseIsStandby(QString* stage, std::optional<stepdown::Order>* order);
    // The failover refused without a word to this host's database: its primary stepped down
    // (`stepped`, the stored row) and it awaits its rebuild; said once for each series.
    void refuseForStepDown(const QString& stepped);
    // The series of those refusals ends (`why`, said once): the primary answers again, or the
    // step-down is no longer stored (`rebuilt`).
    void endAwaitingRebuild(const QString& why, bool rebuilt);
    // The start the standby check may make of this host's instance at this failover.
    standbycheck::Start standbyStart() const;
    void noteFailedStart(const QString& said);
    void startStepDownOffers();
    // Arms the offers (a log line saying why), without a next step of their own.
    void armStepDownOffers(const QString& why);
    // The cluster address asked for again after a delivered offer.
    void retryClusterAddress();
    // The scheduler's minute: the cluster address kept, then the due tasks.
    void runMinuteWork();
    void stopStepDownOffers(const QString& why);
    // At the load: a step-down still owed since a failover before the restart is offered again.
    void resumeStepDownOffers();
    // At the load: a takeover under way when the program stopped is finished (or its row
    // cleared on a host started as PRIMARY).
    void resumeTakeover();
    // While this primary's database is READ WRITE: adds the cluster address again where it lacks
    // it, and raises two primaries where another host answers for it too or the partner's
    // database is open READ WRITE as well (ClusterAddress.cpp).
    void keepClusterAddress();
    // The partner's side of two primaries; `addressAnswered`: another host answered for the
    // cluster address in this check.
    void checkPartnerPrimary(bool addressAnswered);
    // Whether the partner's database, READ WRITE in the incarnation this host's takeover ended,
    // still counts as a primary's: another host answers for the cluster address, or its
    // instance started since this host's database was activated and since this host last told
    // it to step down (stored). None when the ages cannot be read.
    std::optional<bool> partnerStillPrimary(const primary::DatabaseIncarnation& own,
                                            const primary::DatabaseIncarnation& partner,
                                            bool addressAnswered) const;
    // Raises two primaries for the partner's database, READ WRITE as this host's is.
    void raisePartnerPrimary(const primary::DatabaseIncarnation& own,
                             const primary::DatabaseIncarnation& partner,
                             const stepdown::Takeover& takeover);
    // The partner's database, READ WRITE in the incarnation this host's takeover ended, taken for
    // an old primary's that stepped down: raised once while it stays so.
    void noteOldPrimaryOpen(const primary::DatabaseIncarnation& partner,
                            const modACC::ActivationRecord& record);
    // The partner this host took over from is told to step down, as after a "SWITCH" it did not
    // hear.
    void oweStepDownAgain();
    // A step-down the check of two primaries owed is withdrawn: the partner's database answers
    // `partnerMode` (MOUNTED, READ ONLY), and no other host answers for the cluster address.
    void withdrawOwedStepDown(const QString& partnerMode);
    // A step-down owed to the partner, whatever owed it, is withdrawn because its rule no longer
    // holds (`why`): its row cleared, the offers stopped.
    void withdrawStepDown(const QString& why);
    // One offer of the owed step-down, its rule checked first (StepDownOffers.cpp).
    void offerStepDown();

    frm_MAIN_State& state_;
    bool startupDone_ = false;
    bool exiting_ = false;
    bool readingTime_ = false;
    // The reads after a role change wait for the waits in progress to end.
    bool roleChangeReadsDue_ = false;
    // The watchdog's probe counter and the log-switch timer's second counter: 16-bit, as the
    // window keeps them; they stop at the top instead of running over.
    qint16 probeCount_ = 0;
    qint16 switchLogCount_ = 0;
    platform::OutsideWaits dueLogSwitch_{this, [this] { forceDueLogSwitch(); }};
    int gsRoleSwitch_ = 0;
    // The last unreadable probe limit reported, so a bad setting is reported once, not every
    // 10 seconds.
    QString reportedLimit_;
    bool limitReported_ = false;
    // Why the last failed probe failed, logged on the first failure after an answer and then
    // only when it changes; none while the primary answers.
    std::optional<QString> probeReason_;
    // Whether the primary's database refused the probe for an archiver that cannot archive
    // (ORA-00257), raised once until a probe logs on again (Watchdog.cpp).
    bool archiverStuckRaised_ = false;
    bool failoverHeld_ = false;
    // What this host's database said at the last failover refused for it (not a standby, or
    // nothing); reported once for each series of failed probes, with the next step it set.
    std::optional<standbycheck::Kind> databaseRefused_;
    QString refusalStep_;
    // The stored step-down a failover of the current series was refused for, with the alarm and
    // the next step it raised; none while no refusal for it is under way (Watchdog.cpp).
    std::optional<QString> awaitingRebuild_;
    QString awaitingAlarm_;
    QString awaitingStep_;
    // Whether a start of the standby check brought this host's instance up in the current series
    // of failed probes, and how many of its starts failed (the instance still not started): it
    // is not started again after one came up, nor after kStandbyStartTries failed, until the
    // primary answers again (Watchdog.cpp).
    bool instanceStarted_ = false;
    int failedStarts_ = 0;
    // The step-down offers: how many are left, and whether the cluster address is to be tried
    // again at the next tick (the old primary heard the last offer).
    int offersLeft_ = 0;
    bool addressRetryDue_ = false;
    platform::OutsideWaits addressRetry_{this, [this] { retryClusterAddress(); }};
    // The offer asks both databases before it sends: never inside another handler's wait.
    platform::OutsideWaits stepDownOffer_{this, [this] { offerStepDown(); }};
    // What the function log last said of an offer not sent because its rule could not be
    // checked.
    QString offerHeldWhy_;
    platform::OutsideWaits minuteWork_{this, [this] { runMinuteWork(); }};
    // What the function log last said of a partner taken for an old primary that stepped down.
    QString partnerNoted_;
};

// The process-wide controller of mainState(), made and wired on first use; it goes with the
// state (resetMainState drops both).
MainController& mainController();

// Version numbers shown by the window.
namespace ProgramVersion {
inline constexpr int kMajor = 2;
inline constexpr int kMinor = 0;
inline constexpr int kRevision = 1;
}  // namespace ProgramVersion
