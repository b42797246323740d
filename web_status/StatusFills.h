#pragma once

#include <vector>

#include "web_status/Placeholders.h"

class frm_MAIN_State;

// The status page's placeholders that come from the main window's labels and the settings:
// build, busy marker, role, SID, recovery time, task, host, the three sequences, both open
// modes with their colours and the warning text. Every label and setting is HTML-escaped.
namespace statusfills {

std::vector<placeholders::Fill> statusFills(const frm_MAIN_State& state);

// A sequence label as the page shows it: the number with thousands grouped; the empty text
// (and an error line) when the label holds no number.
QString sequenceText(const QString& caption);

// The mirror's open mode as the page shows it and its colour: green when mounted, yellow on a
// grey band when open read only, red otherwise.
QString mirrorOpenModeText(const QString& mode);
QString mirrorOpenModeColour(const QString& mode);
// The primary's colour: green when open read write, red otherwise.
QString primaryOpenModeColour(const QString& mode);

}  // namespace statusfills
