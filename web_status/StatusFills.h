#pragma once

#include <vector>

#include "web_status/Placeholders.h"

class frm_MAIN_State;

// The status page's placeholders that come from the main window's labels and the settings:
// build, busy marker, role, SID, recovery time, task, host, the three sequences, both open
// modes with their colours and the warning text. Every label and setting is HTML-escaped.
namespace statusfills {

std::vector<placeholders::Fill> statusFills(const frm_MAIN_State& state);

// A sequence label as the page shows it: the number with thousands grouped; "unknown" when the
// label is empty (no answer) or holds no number (then with an error line, summarised when it
// repeats).
QString sequenceText(const QString& caption);

// The mirror's open mode as the page shows it ("unknown" when its label is empty) and its
// colour: green when mounted, yellow on a grey band when open read only, red otherwise.
QString mirrorOpenModeText(const QString& mode);
QString mirrorOpenModeColour(const QString& mode);
// The primary's colour: green when open read write, red otherwise.
QString primaryOpenModeColour(const QString& mode);

}  // namespace statusfills
