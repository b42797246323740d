#include "standby_engine/mirror.h"

namespace mirror {

QString newest_archive_file;

void copy_arc() {}
QString mirror_last_copied_log() { return QString(); }

}  // namespace mirror
