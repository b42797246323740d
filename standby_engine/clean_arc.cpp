#include "standby_engine/mirror.h"
#include "standby_engine/primary.h"

namespace mirror {
void mirror_clean_arc() {}
}  // namespace mirror

namespace primary {
void primary_clean_arc() {}
}  // namespace primary
