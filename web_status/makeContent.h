#pragma once

#include <QByteArray>

#include "web_status/CommandAccess.h"

class QHostAddress;

class frm_MAIN_State;

namespace modWebServer {

// The status page of this host for `client`, built anew from its template in the web folder and
// the main window's current state. A request with the right to commands (`right`) gets command
// links and an acknowledgement of the last message that carry this start's token; any other
// sees the message in the warning area and the command links as unavailable, with why. The space
// figures come from the space checks with their own log lines and alert mails; they run at most
// once per kSpaceFiguresMaxAgeMs after the last measurement ended, whether it got an answer or
// not (a check costs a statement on the primary and a walk over both hosts' disks; a browser's
// refreshes must neither load the primary, nor wait, nor mail again): a page that reuses the last
// figures logs and mails nothing. A page built inside another handler's wait starts no check: it
// shows the last figures and the measurement runs once the waits are over. Only figures measured
// in the role the host holds now are shown.
QByteArray makeContent(frm_MAIN_State& state, const QHostAddress& client, CommandRight right);

inline constexpr qint64 kSpaceFiguresMaxAgeMs = 60 * 1000;

// The page shows the newest entries of the on-screen log only, newest first: at most this many
// lines and characters (the whole log is in the function log file).
inline constexpr qsizetype kPageLogLines = 100;
inline constexpr qsizetype kPageLogChars = 16 * 1024;

// Drops the space figures the page last measured: the next page measures them again (tests).
void forgetSpaceFigures();

}  // namespace modWebServer
