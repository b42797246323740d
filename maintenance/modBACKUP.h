#pragma once

// The backup jobs: backup sets of the primary database under BACKUP_FOLDER, in the layout the
// standby creation reads back.
namespace modBACKUP {

// Online ("hot") backup of the primary: on the mirror host the primary over the network, on any
// other host this host's own database. Each datafile is copied while its tablespace is in
// backup mode; busy marker "backup".
void make_BACKUP();

// Backup taken from the mirror opened read only (mirror host only; busy marker "mbackup"): the
// mirror's datafiles, the primary's control files. Nothing is copied unless the mirror reads
// READ ONLY when the copy starts; the mirror is put back into standby afterwards.
void mirror_BACKUP();

}  // namespace modBACKUP
