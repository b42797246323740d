#include "standby_engine/mirror.h"

namespace mirror {

void mirror_recover() {}
void mirror_recover_time() {}
void mirror_check_LogGap() {}

}  // namespace mirror
