#include "standby_engine/mirror.h"
#include "startup_config/modLOG.h"

namespace mirror {

void mirror_change_structure() {
    // The follow-up of a structure change is not built yet: the call is only recorded.
    modLOG::LOG_DETAIL(QStringLiteral("func mirror_change_structure -> enter"));
}

}  // namespace mirror
