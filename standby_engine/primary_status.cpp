#include <QDateTime>
#include <QStringList>

#include "platform/EventPump.h"
#include "shared_state/Globals.h"
#include "shared_state/frm_MAIN_State.h"
#include "standby_engine/EngineValues.h"
#include "standby_engine/mirror.h"
#include "standby_engine/primary.h"
#include "startup_config/ErrorLine.h"
#include "startup_config/TextNumber.h"
#include "startup_config/modLOG.h"
#include "startup_config/modTOOLS.h"
#include "statement_services/DB_FUNC.h"
#include "statement_services/OpenMode.h"

namespace primary {
namespace {

const QString kVersionName = QStringLiteral("primary.primary_version()");
const QString kOpenModeName = QStringLiteral("primary.primary_open_mode()");
const QString kLastArcName = QStringLiteral("primary.primary_last_arc()");
const QString kOwnOpenModeName = QStringLiteral("primary.own_open_mode()");
const QString kIncarnationName = QStringLiteral("primary.database_incarnation()");

const QString kLastArcJob = QStringLiteral("last arc");

// The major release: the version text before its first ".", as a whole number.
QString majorRelease(const QString& version) {
    const qsizetype dot = version.indexOf('.');
    if (dot < 0)
        throw DxError(dxerr::kInvalidArgument,
                      QStringLiteral("Invalid procedure call or argument: \"%1\"").arg(version));
    bool ok = false;
    const int major = version.left(dot).trimmed().toInt(&ok);
    if (!ok)
        throw DxError(dxerr::kTypeMismatch,
                      QStringLiteral("Type mismatch: \"%1\"").arg(version.left(dot)));
    return QString::number(major);
}

// The primary's last archived sequence, or nothing when no online group is marked archived
// ("null") or the statement gave no row.
std::optional<QString> readLastArchived() {
    const auto result = engine::runAsSys(
        DB_FUNC::DoSelect,
        QStringLiteral("select max(SEQUENCE#) as COL_number, 'DUMMY' as COL2 from v$log where "
                       "archived = 'YES'"),
        QStringLiteral("REMOTE"), QStringLiteral("primary_last_arc"));
    if (!result) return std::nullopt;
    const QString pla = result->field(QStringLiteral("COL1"));
    if (pla == QLatin1String("null")) return std::nullopt;
    return pla;
}

void publishLastArchived(const QString& pla) {
    mainState().lbl_primary_last_arc.setCaption(pla);
    platform::pumpEvents();
    modLOG::LOG_FUNC("primary_last_arc : " + pla);
    platform::pumpEvents();
}

// The mirror lags when its last applied sequence is below the primary's last archived one. A
// label that is not a number writes the conversion's error line and counts as lagging, so the
// copy runs rather than being skipped on a value nobody can compare.
bool mirrorLags(const QString& pla) {
    bool lags = true;
    trapStep(kLastArcName, [&] {
        const double mla = textnumber::toNumber(mainState().lbl_mirror_last_arc.caption());
        lags = mla < textnumber::toNumber(pla);
    });
    return lags;
}

// Copies the new archives and, on a mounted mirror, applies them. The marker is handed to each
// called job and claimed back afterwards; false when another job took it meanwhile, which ends
// the cycle.
bool copyAndRecover() {
    modTOOLS::uncheck_active(kLastArcJob);
    modLOG::LOG_DETAIL(QStringLiteral("func primary_last_arc: enter copy_arc"));
    mirror::copy_arc();
    modLOG::LOG_DETAIL(QStringLiteral("func primary_last_arc: exit copy_arc"));
    if (modTOOLS::check_active(kLastArcJob)) return false;

    if (mainState().lbl_mirror_open_mode.caption() == openmode::kMounted) {
        modTOOLS::uncheck_active(kLastArcJob);
        mirror::mirror_recover();
        if (modTOOLS::check_active(kLastArcJob)) return false;
    }
    return true;
}

// The database's times as digits ('YYYYMMDDHH24MISS'): a form no client setting changes.
const QString kTimeMask = QStringLiteral("YYYYMMDDHH24MISS");

// Seconds from `from` to `to`, two times of one database's clock in kTimeMask's form; none when
// either is no such time.
std::optional<qint64> secondsBetween(const QString& from, const QString& to) {
    const QString form = QStringLiteral("yyyyMMddHHmmss");
    QDateTime start = QDateTime::fromString(from, form);
    QDateTime end = QDateTime::fromString(to, form);
    if (!start.isValid() || !end.isValid()) return std::nullopt;
    // Wall-clock times of the database's host: counted without time zone rules.
    start.setTimeSpec(Qt::UTC);
    end.setTimeSpec(Qt::UTC);
    return start.secsTo(end);
}

// A time in kTimeMask's form as the alarms show it; empty when it is no such time.
QString shownTime(const QString& digits) {
    const QDateTime time = QDateTime::fromString(digits, QStringLiteral("yyyyMMddHHmmss"));
    return time.isValid() ? time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) : QString();
}

// Oracle's answers that no database is open behind the service: no instance (ORA-01034,
// ORA-27101), none the listener knows of (ORA-12514) or one that takes no connections yet
// (ORA-12528), one starting or stopping (ORA-01033), or one without its database mounted
// (ORA-01507).
bool saysNotOpen(const QString& error) {
    for (const char* code :
         {"ORA-01034:", "ORA-27101:", "ORA-12514:", "ORA-12528:", "ORA-01033:", "ORA-01507:"})
        if (error.startsWith(QLatin1String(code))) return true;
    return false;
}

}  // namespace

void primary_version() {
    if (engine::onPrimaryHost()) return;
    QString version;
    trapStep(kVersionName, [&] {
        const auto result = engine::runAsSys(
            DB_FUNC::DoSelect,
            QStringLiteral("select VERSION as COL1, 'DUMMY' as COL2 from v$instance"),
            QStringLiteral("REMOTE"), QStringLiteral("p_version"));
        if (result) version = result->field(QStringLiteral("COL1"));
    });
    QString major;
    trapStep(kVersionName, [&] { major = majorRelease(version); });
    modLOG::LOG_FUNC("OraVersion : " + version + " [" + major + "]");
}

QString primary_open_mode() {
    QString mode;
    trapStep(kOpenModeName, [&] {
        if (modTOOLS::check_active(QStringLiteral("P open mode"))) return;
        // On the primary host the primary is this host's own database.
        const QString side =
            engine::onPrimaryHost() ? QStringLiteral("LOCAL") : QStringLiteral("REMOTE");
        const auto result = engine::runAsSys(
            DB_FUNC::DoSelect,
            QStringLiteral("select OPEN_MODE as COL1, 'DUMMY' as COL2 from v$database"), side,
            QStringLiteral("POM"));
        if (result) {
            mode = result->field(QStringLiteral("COL1"));
            mainState().lbl_primary_open_mode.setCaption(mode);
            modLOG::LOG_FUNC("primary_open_mode : " + mode);
        }
        modTOOLS::uncheck_active(QStringLiteral("P open mode"));
    });
    return mode;
}

QString own_open_mode() {
    QString mode;
    trapStep(kOwnOpenModeName, [&] {
        const auto result = engine::runAsSys(
            DB_FUNC::DoSelect,
            QStringLiteral("select OPEN_MODE as COL1, 'DUMMY' as COL2 from v$database"),
            QStringLiteral("LOCAL"), QStringLiteral("own_open_mode"));
        if (result) mode = result->field(QStringLiteral("COL1"));
    });
    return mode;
}

DatabaseIncarnation database_incarnation(const QString& side) {
    DatabaseIncarnation seen;
    seen.said = QStringLiteral("no answer");
    trapStep(kIncarnationName, [&] {
        const engine::CheckedRun run = engine::runCheckedAsSys(
            DB_FUNC::DoSelectShort,
            "select OPEN_MODE as COL1, to_char(RESETLOGS_CHANGE#) || ' ' || "
            "to_char(PRIOR_RESETLOGS_CHANGE#) as COL2, to_char(RESETLOGS_TIME, '" +
                kTimeMask + "') as COL3, to_char(STARTUP_TIME, '" + kTimeMask +
                "') as COL4, to_char(sysdate, '" + kTimeMask +
                "') as COL5 from v$database, v$instance",
            side, QStringLiteral("incarnation"));
        if (!run.answered) {
            seen.said = QStringLiteral("no answer within the time limit");
            return;
        }
        if (!run.errors.isEmpty()) {
            seen.said = printable(run.errors.first());
            seen.notOpen = saysNotOpen(run.errors.first());
            return;
        }
        if (!run.rows) {
            seen.said = QStringLiteral("no row");
            return;
        }
        const ResultTable& row = *run.rows;
        // The incarnation's change, then the prior one's (none where Oracle shows no prior).
        const QStringList changes = row.field(QStringLiteral("COL2")).split(QLatin1Char(' '));
        bool isNumber = false;
        const qint64 change = changes.value(0).toLongLong(&isNumber);
        if (!isNumber || changes.size() > 2) {
            seen.said = "RESETLOGS_CHANGE# \"" + printable(row.field(QStringLiteral("COL2"))) +
                        "\" is no number";
            return;
        }
        const QString now = row.field(QStringLiteral("COL5"));
        seen.answered = true;
        seen.openMode = row.field(QStringLiteral("COL1"));
        seen.resetlogsChange = change;
        seen.priorResetlogsChange = changes.value(1).toLongLong();
        seen.resetlogsTime = shownTime(row.field(QStringLiteral("COL3")));
        seen.secondsSinceResetlogs = secondsBetween(row.field(QStringLiteral("COL3")), now);
        seen.secondsSinceStartup = secondsBetween(row.field(QStringLiteral("COL4")), now);
        seen.said = "open mode " + printable(seen.openMode) + ", incarnation of change " +
                    QString::number(change);
    });
    return seen;
}

QString primary_last_arc() {
    if (engine::onPrimaryHost()) return QString();
    QString pla;
    trapStep(kLastArcName, [&] {
        if (modTOOLS::check_active(kLastArcJob)) return;
        const std::optional<QString> read = readLastArchived();
        if (!read) {
            modTOOLS::uncheck_active(kLastArcJob);
            return;
        }
        pla = *read;
        modLOG::LOG_DETAIL("func primary_last_arc: last_arc = " + pla);
        publishLastArchived(pla);

        if (mirrorLags(pla) && !copyAndRecover()) return;

        // Written again: the copy and the recovery let other events run, which may have
        // written the label meanwhile.
        mainState().lbl_primary_last_arc.setCaption(pla);
        modTOOLS::uncheck_active(kLastArcJob);
        // Also when nothing was copied: the last copied archive and the gap check close every
        // completed cycle.
        mirror::mirror_last_copied_log();
        mirror::mirror_check_LogGap();
    });
    return pla;
}

}  // namespace primary
