#pragma once

namespace platform {

// From now on, the files and folders this process creates are for its owner only: the group
// and others get no permission whatever mode a creation asks for (umask 077). Children the
// process starts inherit it.
void keepNewFilesPrivate();

}  // namespace platform
