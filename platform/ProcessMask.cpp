/*
 * Limits the files this process creates afterwards to owner-only permissions.
 */
#include "platform/ProcessMask.h"

#include <sys/stat.h>

namespace platform {

void keepNewFilesPrivate() { ::umask(077); }

}  // namespace platform
