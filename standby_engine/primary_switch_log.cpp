#include "standby_engine/primary.h"

namespace primary {

void primary_switch_log() {}
QString check_alert_log() { return QString(); }
void zip_alert_log() {}
void zip_trace_files() {}

}  // namespace primary
