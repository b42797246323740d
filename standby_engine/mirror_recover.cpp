#include <map>
#include <optional>

#include <QColor>
#include <QDateTime>
#include <QStringList>

#include "platform/Clock.h"
#include "platform/EventPump.h"
#include "platform/PeerPath.h"
#include "shared_state/Globals.h"
#include "shared_state/frm_MAIN_State.h"
#include "standby_engine/DestructiveGuards.h"
#include "standby_engine/EngineValues.h"
#include "standby_engine/KeptArchives.h"
#include "standby_engine/archive_files.h"
#include "standby_engine/mirror.h"
#include "startup_config/ErrorLine.h"
#include "startup_config/LastingState.h"
#include "startup_config/SettingValue.h"
#include "startup_config/TextNumber.h"
#include "startup_config/modFileCopy.h"
#include "startup_config/modLOG.h"
#include "startup_config/modTOOLS.h"
#include "statement_services/DB_FUNC.h"
#include "statement_services/OpenMode.h"

namespace mirror {
namespace {

const QString kRecoverName = QStringLiteral("mirror.mirror_recover()");
const QString kRecoverTimeName = QStringLiteral("mirror.mirror_recover_time()");
const QString kLogGapName = QStringLiteral("mirror.mirror_check_LogGap()");

const QString kRecoverJob = QStringLiteral("recover");
const QString kLogGapLine = QStringLiteral("!!! LogGap detected - Try to correct");

// The sequence the latest recovery run stopped at for want of its archive is kept in
// g::mirror_recovery_needed. V$RECOVERY_LOG answers only the session that recovers, so the gap
// repair's own query finds nothing on a real database.

// A gap of this many sequences or more between primary and mirror is repaired.
constexpr double kGapLimit = 5;
// The repair copies from this far below the mirror's last applied sequence when the mirror
// cannot name the first sequence it needs, and up to this far above it.
constexpr double kGapLookBack = 150;
constexpr double kGapLookAhead = 2;

// RecoveryDelay in minutes. A setting that is no number is raised once (not at every recovery)
// and counts as no delay, as the recovery cannot name a point in time from it.
double recoveryDelayMinutes(const QString& procedure) {
    return settings::number(QStringLiteral("RecoveryDelay"), g::Config.RecoveryDelay,
                            QStringLiteral("the standby recovers without delay"), procedure)
        .value_or(0);
}

// The point the delayed recovery runs up to: now minus the delay, to the minute.
QString delayedPoint(double minutes) {
    const QDateTime point =
        platform::clock().now().addSecs(-static_cast<qint64>(std::llround(minutes * 60)));
    return point.toString(QStringLiteral("yyyy-MM-dd HH:mm")) + QStringLiteral(":00");
}

QString recoveryScript(double delayMinutes, const QString& point) {
    const QString apply =
        delayMinutes == 0 ? engine::standbyRecovery() : engine::standbyRecovery(point);
    return QStringList({QStringLiteral("alter database recover cancel;"), apply,
                        QStringLiteral("alter database recover cancel;")})
        .join(QStringLiteral("\n"));
}

std::shared_ptr<ResultTable> runLocal(const QString& statement, const QString& tag) {
    return engine::runAsSys(DB_FUNC::DoSelect, statement, QStringLiteral("LOCAL"), tag);
}

// Runs the recovery text; the run's messages tell which sequence it stopped at.
void runRecovery(const QString& text) {
    g::SqlText = text;
    std::shared_ptr<ResultTable> table;
    DB_FUNC::DoSelect(g::SqlText, QStringLiteral("LOCAL"), QStringLiteral("SYS"), table,
                      QStringLiteral("recover"));
    if (table) g::mirror_recovery_needed = engine::sequenceNeeded(table->messages());
}

// A checkpoint time that cannot be read (the standby's instance down or not mounted) stays so
// for many runs: its error line is written once, then counted.
LastingState& checkpointUnread() {
    static LastingState state(kRecoverName, dxerr::kInvalidArgument);
    return state;
}

// Shows the newest checkpoint of the standby's datafiles.
void showCheckpoint() {
    const auto result =
        // The newest checkpoint: ordered in a subquery, as ROWNUM numbers the rows before an
        // ORDER BY of its own query block sorts them.
        runLocal(QStringLiteral("select COL1, COL2 from (select to_char(CHECKPOINT_TIME, "
                                "'DD.MM.YYYY hh24:mi:ss') as COL1, 'dummy' as COL2 from "
                                "v$datafile order by CHECKPOINT_TIME desc) where ROWNUM = 1;"),
                 QStringLiteral("recover_ot"));
    if (!result) {
        checkpointUnread().meet(QStringLiteral("No current record: no checkpoint time read"));
        return;
    }
    checkpointUnread().end(QStringLiteral("the checkpoint time is read again"));
    mainState().lbl_TIME.setCaption(result->field(QStringLiteral("COL1")));
}

// Applies the copied archives, shows the checkpoint reached and follows a structure change
// that the run reported.
void applyArchives(double delayMinutes, const QString& point,
                   const guards::ActivationWatch& watch) {
    runRecovery(recoveryScript(delayMinutes, point));
    trapStep(kRecoverName, showCheckpoint);
    // An activation that took this job's marker meanwhile leaves nothing to follow up.
    if (DB_FUNC::StructureChanged && !watch.interrupted(QStringLiteral("mirror_recover")))
        mirror_change_structure();
    modLOG::LOG_FUNC(delayMinutes > 0 ? "mirror_recover (!!! DELAYED: " + point + " )"
                                      : QStringLiteral("mirror_recover"));
    // The pause after the run lets the window show its result; the run and the reads after it
    // have ended by now, so nothing is left to wait for but the pending events.
    platform::pumpEvents();
}

void showRecoveryEnded() {
    UiButton& button = mainState().cmd_mirror_recover;
    button.setCaption(QStringLiteral("recover"));
    button.setBackColor(UiButton::kWhite);
    platform::pumpEvents();
}

// The gap check runs only for undelayed, enabled recovery of a standby that is not open read
// only (also not with managed apply, which 11g reports as READ ONLY WITH APPLY) and whose
// primary has a value to compare with.
bool gapCheckApplies() {
    const frm_MAIN_State& main = mainState();
    const QString& mom = main.lbl_mirror_open_mode.caption();
    return recoveryDelayMinutes(kLogGapName) == 0 && !engine::onPrimaryHost() &&
           main.chk_recover.value() != 0 && mom != openmode::kReadOnly &&
           mom != openmode::kReadOnlyWithApply &&
           main.lbl_primary_last_arc.caption() != QLatin1String("null");
}

// The lower bound of the repair: two below the first sequence the recovery needs, or far below
// the last applied one when the mirror names none ("null": nothing to recover). The sequence
// comes from V$RECOVERY_LOG where it answers, else from what the latest recovery run reported.
double repairLowerBound(double mla) {
    std::optional<double> first;
    trapStep(kLogGapName, [&] {
        const auto result = runLocal(
            QStringLiteral("select min(SEQUENCE#) as COLn1, 'DUMMY' as COL2 from V$RECOVERY_LOG;"),
            QStringLiteral("LogGap"));
        if (result) first = textnumber::numberOf(result->field(QStringLiteral("COL1")));
    });
    // The latest run's word holds only while it is about the standby as it stands now: its
    // recovery stopped for want of the archive after the last one it applied. A run before the
    // standby was created again, activated or replaced says nothing of it.
    if (!first && g::mirror_recovery_needed && *g::mirror_recovery_needed == mla + 1)
        first = g::mirror_recovery_needed;
    if (!first) return mla - kGapLookBack;
    modLOG::LOG_FUNC("Need archive log sequence: " + textnumber::numberText(*first));
    return *first - 2;
}

// The archive name from the primary's dictionary used as a path on either host: it must be an
// absolute path that stays inside the host's tree.
void checkArchiveName(const QString& name) {
    const QStringList parts = name.split('/');
    if (!name.startsWith('/') || parts.contains(QStringLiteral("..")))
        throw DxError(dxerr::kInvalidArgument, "Not an archive path: " + name);
}

// Copies the archive once more from the primary, over the mirror's copy of it whatever it is: a
// copy with the primary's size and time can still be damaged, and it is such a copy the recovery
// stumbles over; but only a copy known to be of the primary's current incarnation. Before 10g
// the names carry none: an earlier incarnation's file under that name is kept apart first, and
// one whose incarnation nothing tells is never written over. An archive the standby has applied
// (`applied`, as it answered in this run) is copied only where the mirror lacks it: its copy
// there did its work, and writing it again would mend nothing.
void copyArchiveAgain(const QString& name, double sequence, double applied,
                      const keptarchives::FactsSource& facts) {
    checkArchiveName(name);
    const QString source = platform::peer_path(g::Config.REMOTE_IP, name);
    const QString target = platform::peer_path(g::Config.LOCAL_IP, name);
    if (sequence <= applied && archive_files::isOrdinaryFile(target).value_or(false)) {
        modLOG::LOG_DETAIL("applied already, kept as it is: " + target);
        return;
    }
    modLOG::LOG_DETAIL("try FileCopy " + source + " to " + target);
    if (!keptarchives::clearForCopy(name, sequence, facts, kLogGapName)) return;
    // The primary's incarnation, which the list keeps to: the copy's own record of the file.
    if (modFileCopy::FileCopy(source, target) && facts().current)
        keptarchives::recordCopy(name, *facts().current, sequence, name);
    const QString line = "Copy to mirror : " + name.mid(name.lastIndexOf('/') + 1);
    modLOG::LOG_FUNC(line);
    modLOG::LOG_DETAIL(line);
}

void copyGapArchives(double lower, double upper, double applied) {
    const QString statement =
        QStringLiteral(
            "SELECT A.DEST_ID as COLn1, A.DESTINATION as COL2, A.LOG_SEQUENCE as "
            "COLn3, B.NAME as COL4, B.SEQUENCE# as COLn5 ") +
        QStringLiteral("FROM V$ARCHIVE_DEST A, V$ARCHIVED_LOG B ") +
        QStringLiteral("Where A.STATUS = 'VALID' AND A.DESTINATION IS NOT NULL ") +
        "AND A.DEST_ID = B.DEST_ID AND B.SEQUENCE# > " + textnumber::numberText(lower) +
        " AND B.SEQUENCE# <= " + textnumber::numberText(upper) + " AND " +
        engine::currentIncarnation(QStringLiteral("B.")) + " order by A.LOG_SEQUENCE;";
    const auto rows = engine::runAsSys(DB_FUNC::DoSelect, statement, QStringLiteral("REMOTE"),
                                       QStringLiteral("CopyArcFiles"));
    if (!rows) return;
    std::map<QString, double> current;
    for (rows->moveFirst(); !rows->eof(); rows->moveNext())
        if (const auto sequence = textnumber::numberOf(rows->field(QStringLiteral("COL5"))))
            current[rows->field(QStringLiteral("COL4"))] = *sequence;
    // Only into the folders of a standby, or of one that does not answer: an old primary's own
    // archives may lie there.
    if (!keptarchives::standbyTakesCopies(kLogGapName, keptarchives::Asker::GapRepair)) return;
    const keptarchives::FactsSource facts = keptarchives::factsOnce(current);
    // In the order returned: an archive kept in two destinations comes once for each.
    for (rows->moveFirst(); !rows->eof(); rows->moveNext())
        trapStep(kLogGapName, [&] {
            copyArchiveAgain(rows->field(QStringLiteral("COL4")),
                             textnumber::numberOf(rows->field(QStringLiteral("COL5"))).value_or(0),
                             applied, facts);
        });
}

void recover() {
    if (engine::onPrimaryHost() || modTOOLS::check_active(kRecoverJob)) return;
    const guards::ActivationWatch watch;
    frm_MAIN_State& main = mainState();
    main.cmd_mirror_recover.setBackColor(UiButton::kGreen);
    platform::pumpEvents();
    main.T_RECOVER.setEnabled(true);

    const double delayMinutes = recoveryDelayMinutes(kRecoverName);
    QString point;
    trapStep(kRecoverName, [&] { point = delayedPoint(delayMinutes); });
    modLOG::LOG_DETAIL(QStringLiteral("func mirror_recover -> enter"));
    // Cleared also when recovery is off: the flag and the needed sequence only ever speak of
    // this run's statements.
    DB_FUNC::StructureChanged = false;
    g::mirror_recovery_needed.reset();
    if (main.chk_recover.value() != 1)
        modLOG::LOG_FUNC(QStringLiteral("recover disabled"));
    else
        applyArchives(delayMinutes, point, watch);

    showRecoveryEnded();
    modTOOLS::uncheck_active(kRecoverJob);
    mirror_last_arc(QStringLiteral("NO"));
    main.lbl_mirror_last_arc.setForeColor(QColor(0, 0, 0));
    main.T_RECOVER.setEnabled(false);
    main.lbl_TIME.setForeColor(QColor(64, 64, 64));
    modLOG::LOG_DETAIL(QStringLiteral("func mirror_recover -> exit"));
}

void readRecoverTime() {
    if (engine::onPrimaryHost() || modTOOLS::check_active(QStringLiteral("mirror_recover_time")))
        return;
    modLOG::LOG_FUNC(QStringLiteral("Get mirror_recover_time"));
    const auto result = engine::runAsSys(
        DB_FUNC::DoSelect2,
        QStringLiteral("select to_char(CHECKPOINT_TIME, 'DD.MM.YYYY hh24:mi:ss') as COL1, 'DUMMY' "
                       "as COL2 from v$datafile where ROWNUM = 1;"),
        QStringLiteral("LOCAL"), QStringLiteral("RecoverTime"));
    if (result) mainState().lbl_TIME.setCaption(result->field(QStringLiteral("COL1")));
    modTOOLS::uncheck_active(QStringLiteral("mirror_recover_time"));
}

// A standby that gives no answer cannot say where it stands, for as many runs as it stays so.
LastingState& gapUnanswered() {
    static LastingState state(kLogGapName);
    return state;
}

void repairGap() {
    if (!gapCheckApplies()) return;
    const frm_MAIN_State& main = mainState();
    const double pla = textnumber::numberOf(main.lbl_primary_last_arc.caption()).value_or(0);
    // The label decides only whether to ask: a label that is no number counts as 0 here.
    if (pla - textnumber::numberOf(main.lbl_mirror_last_arc.caption()).value_or(0) < kGapLimit)
        return;
    // The gap is measured from the sequence the standby names in this run: the label may hold
    // a value of an earlier read (the standby stopped since, or was replaced).
    const std::optional<double> mla = lastAppliedNow(
        gapUnanswered(), QStringLiteral("no gap is repaired and nothing is copied again"),
        QStringLiteral("gaps are repaired again"));
    if (!mla || pla - *mla < kGapLimit) return;

    modLOG::LOG_FUNC(kLogGapLine);
    modLOG::LOG_DETAIL(kLogGapLine);
    const double lower = repairLowerBound(*mla);
    copyGapArchives(lower, *mla + kGapLookAhead, *mla);
    mirror_recover();
    mirror_last_arc(QStringLiteral("NO"));
}

}  // namespace

// Each procedure's edge: a failure that escaped its steps is written as its error line.
void mirror_recover() { trapStep(kRecoverName, recover); }

void mirror_recover_time() { trapStep(kRecoverTimeName, readRecoverTime); }

void mirror_check_LogGap() { trapStep(kLogGapName, repairGap); }

}  // namespace mirror
