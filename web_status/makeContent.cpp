#include "web_status/makeContent.h"

#include "controller/frm_MAIN_State.h"

namespace modWebServer {

QByteArray makeContent(frm_MAIN_State& state) {
    Q_UNUSED(state);
    return {};
}

}  // namespace modWebServer
