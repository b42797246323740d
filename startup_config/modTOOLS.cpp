#include "startup_config/modTOOLS.h"

#include "controller/frm_MAIN_State.h"
#include "platform/EventPump.h"
#include "startup_config/ErrorLine.h"

namespace modTOOLS {

bool check_active(const QString& name) {
    bool busy = false;
    trapStep(QStringLiteral("modTOOLS.check_active()"), [&] {
        UiLabel& marker = mainState().lbl_PROCESS;
        if (!marker.caption().isEmpty()) {
            busy = true;
            return;
        }
        marker.setCaption(name);
        // Events that were waiting run now and find the marker taken.
        platform::pumpEvents();
    });
    return busy;
}

void uncheck_active(const QString& /*name*/) {
    trapStep(QStringLiteral("modTOOLS.uncheck_active()"), [] {
        mainState().lbl_PROCESS.setCaption(QString());
        platform::pumpEvents();
    });
}

}  // namespace modTOOLS
