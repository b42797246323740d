#pragma once

#include <QByteArray>

class frm_MAIN_State;

namespace modWebServer {

// The status page of this host, built anew from its template in the web folder and the main
// window's current state. Never sends mail: the space figures come from the silent checks.
QByteArray makeContent(frm_MAIN_State& state);

}  // namespace modWebServer
