#pragma once

#include <QString>
#include <QStringList>

// Network shares on drive letters. A letter is a mount point under the mount root
// (/mnt/duplanexis/K for K:); a share "\\host\share" is mounted there with CIFS.
namespace modNETZLAUFWERK {

// Time allowed for one mount or umount run; a hung server then counts as a failure.
inline constexpr int kMountTimeoutMs = 60000;

// Mounts the share `remoteName` ("\\host\share" or "//host/share") on the letter that the first
// character of `drive` names (K, K: and K:\ all name K). The user name and password reach
// mount only through a credentials file readable by this user alone, deleted again after the
// run. True when mount succeeded. `persistent` asks for the connection to be remembered
// across log-ons; such mounts are the system administrator's (fstab), so it is not acted on.
bool MapNetworkDrive2(const QString& remoteName, const QString& drive, const QString& userName,
                      const QString& password, bool persistent);

// Unmounts a letter ("K:") or a share ("\\host\share"); with `force` also while files on it
// are open (a lazy unmount). `updateProfile` has nothing to update here. True when umount
// succeeded; false also when nothing was mounted there.
bool UnmapNetworkDrive2(const QString& name, bool force, bool updateProfile);

// The folder the letters' mount points lie in ("/mnt/duplanexis" unless a test set another;
// the empty text restores it) and the mount point of a drive text; empty when it names no
// letter.
QString mountRoot();
void setMountRoot(const QString& folder);
QString mountPoint(const QString& drive);

void setMountTimeoutMs(int ms);

}  // namespace modNETZLAUFWERK
