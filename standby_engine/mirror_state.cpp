#include "standby_engine/mirror.h"

namespace mirror {

QString mirror_last_arc(const QString&) { return QString(); }
QString mirror_to_read_only() { return QString(); }
QString mirror_back_to_standby() { return QString(); }

}  // namespace mirror
