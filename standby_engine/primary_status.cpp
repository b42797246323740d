#include "standby_engine/primary.h"

namespace primary {

void primary_version() {}
QString primary_open_mode() { return QString(); }
QString primary_last_arc() { return QString(); }

}  // namespace primary
