// The primary's recycle bin: counted ("show") or purged ("clear") from the mirror host.

#include "shared_state/Globals.h"
#include "shared_state/frm_MAIN_State.h"
#include "standby_engine/EngineValues.h"
#include "standby_engine/primary.h"
#include "startup_config/ErrorLine.h"
#include "startup_config/TextNumber.h"
#include "startup_config/modLOG.h"
#include "startup_config/modTOOLS.h"
#include "statement_services/DB_FUNC.h"

namespace primary {
namespace {

const QString kName = QStringLiteral("primary.primary_purge_recyclebin()");
const QString kDbaCount =
    QStringLiteral("select count(*) as COL_number, 'DUMMY' as COL2 from DBA_RECYCLEBIN");
const QString kUserCount =
    QStringLiteral("select count(*) as COL_number, 'DUMMY' as COL2 from USER_RECYCLEBIN");

// More objects than this in DBA_RECYCLEBIN should be purged.
constexpr double kObjectLimit = 5000;

std::shared_ptr<ResultTable> runOnPrimary(const QString& statement, const QString& tag) {
    return engine::runAsSys(DB_FUNC::DoSelect, statement, QStringLiteral("REMOTE"), tag);
}

// The count a statement gave as its text; a missing row writes an error line and reads empty.
QString countText(const QString& statement, const QString& tag) {
    QString count;
    trapStep(kName, [&] {
        const auto rows = runOnPrimary(statement, tag);
        if (!rows) throw DxError(dxerr::kInvalidArgument, "No current record: " + tag);
        count = textnumber::numberText(textnumber::toNumber(rows->field(QStringLiteral("COL1"))));
    });
    return count;
}

bool countOrPurge(const QString& mode) {
    const bool show = mode == QLatin1String("show");
    const bool clear = mode == QLatin1String("clear");
    // Any other mode tests the marker under no name: nothing is claimed, the counts still run.
    const QString job = show    ? QStringLiteral("show recyclebin")
                        : clear ? QStringLiteral("purge recyclebin")
                                : QString();
    if (modTOOLS::check_active(job)) return false;
    // Released only when claimed: without a name the marker may meanwhile belong to another job.
    const auto release = [&job] {
        if (!job.isEmpty()) modTOOLS::uncheck_active(job);
    };
    if (clear) modLOG::LOG_FUNC(QStringLiteral("purge recyclebin : starting"));

    const auto first = runOnPrimary(kDbaCount, QStringLiteral("p_purge"));
    if (!first) {
        release();
        return false;
    }
    bool result = false;
    trapStep(kName, [&] {
        const QString dbaText = first->field(QStringLiteral("COL1"));
        const double dba = textnumber::toNumber(dbaText);
        if (clear) modLOG::LOG_FUNC(textnumber::numberText(dba) + " objects in dba_recyclebin");
        modLOG::LOG_DETAIL(textnumber::numberText(dba) + "in dba_recyclebin");

        const QString user = countText(kUserCount, QStringLiteral("p_purge2"));
        if (clear) modLOG::LOG_FUNC(user + " objects in user_recyclebin");
        modLOG::LOG_DETAIL(user + "in user_recyclebin");

        if (show && dba > kObjectLimit) {
            modLOG::LOG_FUNC("dba_recylebin contains " + textnumber::numberText(dba) +
                             " objects and should be cleared!");
            result = true;
            g::LastError = QStringLiteral("Recyclebin more than 5000 objects!. Clear recyclebin!");
        }
        if (clear) {
            // Both pairs go out; the first is the form a PL/SQL block would use and fails in
            // SQL*Plus, the second does the work.
            runOnPrimary(QStringLiteral("execute immediate 'PURGE recyclebin';\nexecute "
                                        "immediate 'PURGE DBA_RECYCLEBIN';"),
                         QStringLiteral("p_purge3"));
            runOnPrimary(QStringLiteral("purge recyclebin;\npurge DBA_RECYCLEBIN;"),
                         QStringLiteral("p_purge4"));
            modLOG::LOG_FUNC("now " + countText(kDbaCount, QStringLiteral("p_purge5")) +
                             " objects in dba_recyclebin");
            modLOG::LOG_FUNC("now " + countText(kUserCount, QStringLiteral("p_purge6")) +
                             " objects in user_recyclebin");
            modLOG::LOG_FUNC(QStringLiteral("purge recyclebin : stopped"));
        }
    });
    release();
    return result;
}

}  // namespace

bool primary_purge_recyclebin(const QString& mode) {
    if (engine::onPrimaryHost()) return false;
    bool result = false;
    trapStep(kName, [&] { result = countOrPurge(mode); });
    return result;
}

}  // namespace primary
