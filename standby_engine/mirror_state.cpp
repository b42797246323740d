#include <QColor>

#include "platform/PeerPath.h"
#include "shared_state/Globals.h"
#include "shared_state/frm_MAIN_State.h"
#include "standby_engine/DestructiveGuards.h"
#include "standby_engine/EngineValues.h"
#include "standby_engine/PartnerLink.h"
#include "standby_engine/mirror.h"
#include "startup_config/ErrorLine.h"
#include "startup_config/SettingValue.h"
#include "startup_config/TextNumber.h"
#include "startup_config/modACC.h"
#include "startup_config/modLOG.h"
#include "startup_config/modTOOLS.h"
#include "statement_services/DB_FUNC.h"
#include "statement_services/OpenMode.h"

namespace mirror {
namespace {

const QString kLastArcName = QStringLiteral("mirror.mirror_last_arc()");
const QString kReadOnlyName = QStringLiteral("mirror.mirror_to_read_only()");
const QString kStandbyName = QStringLiteral("mirror.mirror_back_to_standby()");

using openmode::kMounted;
using openmode::kReadOnly;
using openmode::kReadOnlyWithApply;
using openmode::kReadWrite;

// The read-only button's captions: its click handler picks the direction by comparing its
// caption with the "off" text, so both are written exactly.
const QString kReadOnlyOn = QStringLiteral("Read Only is on");
const QString kReadOnlyOff = QStringLiteral("Read Only is off");

std::shared_ptr<ResultTable> runLocal(const QString& statement, const QString& tag) {
    return engine::runAsSys(DB_FUNC::DoSelect2, statement, QStringLiteral("LOCAL"), tag);
}

// The mirror's open mode as the database reports it; nothing when the query gave no row (the
// instance is down or not mounted, or the run timed out).
std::optional<QString> readOpenMode() {
    const auto result =
        runLocal(QStringLiteral("select OPEN_MODE as COL1, 'DUMMY' as COL2 from v$database;"),
                 QStringLiteral("mirror_open_mode"));
    if (!result) return std::nullopt;
    return result->field(QStringLiteral("COL1"));
}

// The read-only button follows the open mode; any other mode leaves it as it is.
void showReadOnlyButton(const QString& mom) {
    UiButton& button = mainState().cmd_READ_ONLY;
    if (mom == kReadOnly || mom == kReadOnlyWithApply) {
        button.setCaption(kReadOnlyOn);
        button.setBackColor(UiButton::kGreen);
    } else if (mom == kMounted) {
        button.setCaption(kReadOnlyOff);
        button.setBackColor(UiButton::kWhite);
    }
}

// The last applied sequence from the log history, as the database answers it now, written into
// the label; none when it gives no answer or its history is empty (the label keeps its text). A
// value that is no number throws.
std::optional<double> askLastApplied() {
    const auto result =
        runLocal(QStringLiteral("select SEQUENCE# COLn1, 'DUMMY' as COL2 from v$log_history "
                                "where STAMP = (select MAX(STAMP) from v$log_history);"),
                 QStringLiteral("mirror_last_arc"));
    if (!result) return std::nullopt;
    const double mla = textnumber::toNumber(result->field(QStringLiteral("COL1")));
    mainState().lbl_mirror_last_arc.setCaption(textnumber::numberText(mla));
    return mla;
}

// The last applied sequence as text; the empty text when it was not answered or is no number.
QString readLastApplied() {
    QString mla;
    trapStep(kLastArcName, [&] {
        if (const std::optional<double> read = askLastApplied())
            mla = textnumber::numberText(*read);
    });
    return mla;
}

// The status report to the primary, which shows the four values in its own labels. An
// unreachable primary drops it; the next read sends the values of that time.
void sendStatusReport(const QString& mom, const QString& mla) {
    const frm_MAIN_State& main = mainState();
    const QString message = "ACT;" + mom + ";" + mla + ";" + main.lbl_primary_last_arc.caption() +
                            ";" + main.lbl_last_copied_log.caption();
    partnerLink().sendStatusReport(message);
}

// An activated mirror is the production database now: no log switches to force, nothing to
// activate, and no way back to read only or standby from the buttons.
void lockActivatedMirror() {
    frm_MAIN_State& main = mainState();
    main.T_SWITCH_LOG_TIMER.setEnabled(false);
    main.cmd_MIRROR_ACTIVATE.setEnabled(false);
    main.cmd_READ_ONLY.setEnabled(false);
}

bool isKnownOpenMode(const QString& mom) {
    return mom == kMounted || mom == kReadOnly || mom == kReadOnlyWithApply || mom == kReadWrite;
}

// The parameter file as the startup statement names it: this host's own file by its peer path,
// as a quoted literal. A quote or line break in the setting could end the literal or the
// statement, so such a path is refused.
QString parameterFileLiteral() {
    const QString path = platform::peer_path(g::Config.LOCAL_IP, g::Config.INIT_ORA);
    if (path.contains('\'') || path.contains('\n') || path.contains('\r'))
        throw DxError(dxerr::kInvalidArgument,
                      "The parameter file path cannot be named in a statement: " + path);
    return "'" + path + "'";
}

// True when the mirror is activated, by the label or by the database itself: shutting down an
// activated mirror would stop the production database and could not mount it as a standby.
bool refuseActivatedMirror() {
    frm_MAIN_State& main = mainState();
    bool activated = main.lbl_mirror_open_mode.caption() == kReadWrite;
    if (!activated) {
        const std::optional<QString> mom = readOpenMode();
        if (mom && *mom == kReadWrite) {
            main.lbl_mirror_open_mode.setCaption(*mom);
            activated = true;
        }
    }
    if (activated)
        modLOG::LOG_FUNC(QStringLiteral(
            "mirror_back_to_standby : refused, the mirror is activated (READ WRITE)"));
    return activated;
}

// True when this host stored its step-down (or, with `whenUnknown`, when the configuration
// database that stores it cannot be read): its database is an old primary's, which waits to be
// created again as a standby. Restarting it as a standby would abort it and leave it started
// without its database, and opening it read only would open the old primary's database; neither
// is done, said at most once a minute for each kind.
bool refuseSteppedDown(const QString& what, bool whenUnknown) {
    const std::optional<QString> stepped = modACC::steppedDown();
    if (stepped && stepped->isEmpty()) return false;
    if (!stepped && !whenUnknown) return false;
    const QString why =
        stepped ? "this host's primary stepped down " + modACC::steppedDownShown(*stepped) +
                      " and no standby has answered here since: its database awaits its "
                      "rebuild as a standby from the running primary"
                : QStringLiteral(
                      "the configuration database, which says whether this host's primary "
                      "stepped down, cannot be read");
    modLOG::LOG_FUNC(what + " : refused, " + why,
                     what + " refused: " + (stepped ? "stepped down" : "unknown"));
    return true;
}

QString readStatus(const QString& restart) {
    if (engine::onPrimaryHost()) return QString();
    if (modTOOLS::check_active(QStringLiteral("M_last_arc"))) return QString();
    frm_MAIN_State& main = mainState();
    // An activated mirror is final: nothing is read or reported any more.
    if (main.lbl_mirror_open_mode.caption() == kReadWrite) {
        modTOOLS::uncheck_active(QStringLiteral("M_last_arc"));
        return QString();
    }

    const QString mla = readLastApplied();
    QString mom;
    trapStep(kLastArcName, [&] {
        if (const std::optional<QString> read = readOpenMode()) {
            mom = *read;
            main.lbl_mirror_open_mode.setCaption(mom);
            showReadOnlyButton(mom);
        }
    });
    // A temporary second mirror reports nothing: the primary shows only its real mirror.
    if (!settings::tempMirror(kLastArcName))
        trapStep(kLastArcName, [&] { sendStatusReport(mom, mla); });
    modLOG::LOG_FUNC("mirror_last_arc : " + mla);
    modLOG::LOG_FUNC("mirror_open_mode : " + mom);
    if (mom == kReadWrite) lockActivatedMirror();
    modTOOLS::uncheck_active(QStringLiteral("M_last_arc"));

    // At program start a mirror in no known open mode (down, not mounted) is put back into
    // standby; the marker is free again, as the restart claims it itself.
    if (restart == QLatin1String("YES") && !isKnownOpenMode(mom)) mirror_back_to_standby();
    return mla;
}

QString openReadOnly() {
    modLOG::LOG_DETAIL(QStringLiteral("mirror_to_read_only - enter"));
    if (engine::onPrimaryHost()) {
        modLOG::LOG_DETAIL(QStringLiteral("mirror_to_read_only - exit cause PRIMARY"));
        return QString();
    }
    if (modTOOLS::check_active(QStringLiteral("ro"))) return QString();
    if (refuseSteppedDown(QStringLiteral("mirror_to_read_only"), false)) {
        modTOOLS::uncheck_active(QStringLiteral("ro"));
        return QString();
    }

    runLocal(QStringLiteral("alter database recover cancel;\nalter database open read only;"),
             QStringLiteral("mirror_ro"));
    QString mom;
    trapStep(kReadOnlyName, [&] {
        if (const std::optional<QString> read = readOpenMode()) {
            mom = *read;
            mainState().lbl_mirror_open_mode.setCaption(mom);
            showReadOnlyButton(mom);
        }
    });
    // Oracle refuses the open while a datafile needs more recovery (a copy taken in backup
    // mode): the mirror stays mounted, and the refusal is reported, not passed over.
    if (!mom.isEmpty() && mom != kReadOnly && mom != kReadOnlyWithApply)
        logError(kReadOnlyName, dxerr::kUnexpected, "The mirror did not open read only: " + mom);
    modLOG::LOG_FUNC("mirror_to_read_only : " + mom);
    modTOOLS::uncheck_active(QStringLiteral("ro"));
    modLOG::LOG_DETAIL(QStringLiteral("mirror_to_read_only - exit"));
    return mom;
}

QString restartAsStandby() {
    if (engine::onPrimaryHost()) return QString();
    if (modTOOLS::check_active(QStringLiteral("stby"))) return QString();
    const guards::ActivationWatch watch;
    if (refuseSteppedDown(QStringLiteral("mirror_back_to_standby"), true) ||
        refuseActivatedMirror() || watch.interrupted(QStringLiteral("mirror_back_to_standby"))) {
        modTOOLS::uncheck_active(QStringLiteral("stby"));
        return QString();
    }

    runLocal(QStringLiteral("shutdown abort;"), QStringLiteral("stdby_shutdown"));
    trapStep(kStandbyName, [] {
        runLocal("startup nomount pfile=" + parameterFileLiteral() +
                     ";\nalter database mount standby database;",
                 QStringLiteral("stdby_shutdown"));
    });
    QString mom;
    trapStep(kStandbyName, [&] {
        if (const std::optional<QString> read = readOpenMode()) {
            mom = *read;
            mainState().lbl_mirror_open_mode.setCaption(mom);
            if (mom == kMounted) showReadOnlyButton(mom);
        }
    });
    modLOG::LOG_FUNC("mirror_back_to_standby : " + mom);
    modTOOLS::uncheck_active(QStringLiteral("stby"));
    // Whatever the open mode turned out to be: the recovery claims the marker itself.
    mirror_recover();
    return mom;
}

}  // namespace

std::optional<double> lastAppliedNow(LastingState& unanswered, const QString& heldBack,
                                     const QString& resumed) {
    std::optional<double> mla;
    trapStep(unanswered.procedure(), [&] { mla = askLastApplied(); });
    if (!mla) {
        unanswered.meet(
            "this host's database names no applied sequence (it gives no answer, or its log "
            "history is empty): " +
            heldBack + " until it does");
        return std::nullopt;
    }
    unanswered.end("this host's database names its applied sequence again (" +
                   textnumber::numberText(*mla) + "): " + resumed);
    return mla;
}

// Each procedure's edge: a failure that escaped its steps is written as its error line, and
// the caller sees an empty result.
QString mirror_last_arc(const QString& restart) {
    QString mla;
    trapStep(kLastArcName, [&] { mla = readStatus(restart); });
    return mla;
}

QString mirror_to_read_only() {
    QString mom;
    trapStep(kReadOnlyName, [&] { mom = openReadOnly(); });
    return mom;
}

QString mirror_back_to_standby() {
    QString mom;
    trapStep(kStandbyName, [&] { mom = restartAsStandby(); });
    return mom;
}

}  // namespace mirror
