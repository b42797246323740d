#include "web_status/StatusFills.h"

#include <optional>

#include "controller/MainController.h"
#include "shared_state/Globals.h"
#include "shared_state/frm_MAIN_State.h"
#include "startup_config/ErrorLine.h"
#include "startup_config/TextNumber.h"
#include "statement_services/OpenMode.h"
#include "web_status/PageText.h"

namespace statusfills {

using pagetext::htmlEscaped;

namespace {

const QString kProcedure = QStringLiteral("modWebServer.makeContent()");
const QString kWideSpace = QStringLiteral("&nbsp; &nbsp;");
// What the page shows for a value this host does not know.
const QString kUnknown = QStringLiteral("unknown");
// Longest label text an error line shows.
constexpr qsizetype kMaxShownChars = 64;

QString buildText() {
    return "Duplanexis Build " + QString::number(ProgramVersion::kMajor) + "." +
           QString::number(ProgramVersion::kMinor) + "." +
           QString::number(ProgramVersion::kRevision);
}

// The role-switch warning and, on a line of its own, the delay warning, each when shown; then,
// while log lines are being lost, why.
QString warningText(const frm_MAIN_State& state) {
    QString text;
    if (state.lbl_ROLE_SWITCH.visible()) text = htmlEscaped(state.lbl_ROLE_SWITCH.caption());
    if (state.lbl_DELAYED.visible()) text += "<br>" + htmlEscaped(state.lbl_DELAYED.caption());
    if (!state.lbl_LOG_FAILED.caption().isEmpty())
        text += "<br>" + htmlEscaped(state.lbl_LOG_FAILED.caption());
    return text;
}

}  // namespace

QString sequenceText(const QString& caption) {
    // An empty label: the mirror's database gave no answer, and its report said so.
    if (caption.trimmed().isEmpty()) return kUnknown;
    if (const std::optional<double> number = textnumber::numberOf(caption))
        return pagetext::groupedNumber(*number, 0);
    // Every page view, by any host, finds the same text: its line is written once a minute and
    // the repeats are summarised.
    logRepeatedError(kProcedure, dxerr::kTypeMismatch,
                     "Type mismatch: sequence \"" + printable(caption.left(kMaxShownChars)) + "\"",
                     QStringLiteral("sequence"));
    return kUnknown;
}

QString mirrorOpenModeText(const QString& mode) {
    if (mode.trimmed().isEmpty()) return kUnknown;
    if (mode == openmode::kReadOnly)
        return "<span style='background-color: #808080'>" + kWideSpace + htmlEscaped(mode) +
               kWideSpace + "</span>";
    return htmlEscaped(mode);
}

QString mirrorOpenModeColour(const QString& mode) {
    if (mode == openmode::kMounted) return QStringLiteral("#008000");
    if (mode == openmode::kReadOnly) return QStringLiteral("#FFFF00");
    return QStringLiteral("#FF0000");
}

QString primaryOpenModeColour(const QString& mode) {
    return mode == openmode::kReadWrite ? QStringLiteral("#008000") : QStringLiteral("#FF0000");
}

std::vector<placeholders::Fill> statusFills(const frm_MAIN_State& state) {
    const ConfigValues& c = g::Config;
    const QString mirrorMode = state.lbl_mirror_open_mode.caption();
    const QString primaryMode = state.lbl_primary_open_mode.caption();
    return {
        {"*build*", buildText()},
        {"*active*", "&nbsp;" + htmlEscaped(state.lbl_PROCESS.caption()) + "&nbsp;"},
        {"*role*", htmlEscaped(state.lbl_ROLE.caption())},
        {"*sid*", htmlEscaped(c.LOCAL_SID)},
        {"*recover_time*", htmlEscaped(state.lbl_TIME.caption())},
        {"*my_task*", htmlEscaped(state.lbl_MyTask.caption())},
        {"*host*", htmlEscaped(c.LOCAL_HOST_NAME + " (" + c.LOCAL_IP + ")")},
        {"*mla*", sequenceText(state.lbl_mirror_last_arc.caption())},
        {"*pla*", sequenceText(state.lbl_primary_last_arc.caption())},
        {"*lca*", sequenceText(state.lbl_last_copied_log.caption())},
        {"*mom*", mirrorOpenModeText(mirrorMode)},
        {"*col_mom*", mirrorOpenModeColour(mirrorMode)},
        {"*pom*", kWideSpace + htmlEscaped(primaryMode) + kWideSpace},
        {"*col_pom*", primaryOpenModeColour(primaryMode)},
        {"*role_switch*", warningText(state)},
    };
}

}  // namespace statusfills
