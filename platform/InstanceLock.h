#pragma once

#include <functional>

#include <QString>

namespace platform {

// An exclusive lock on a file (flock), held from construction to destruction, so that only one
// process at a time runs with what the file guards. The holder writes its process id into the
// file, so a process that finds the lock taken can say who holds it. The kernel releases the lock
// when its holder ends, however it ends. Children never inherit it.
//
// The file stays in place unless the holder asks for its removal, which it makes while it still
// holds the lock. A process that opened the file before and locks it after that removal holds a
// file no longer there, beside whoever locks the new file of that name: so every taker checks,
// once it holds the lock, that the path still names the file it locked, and otherwise takes the
// file now there.
class InstanceLock {
  public:
    enum class File { Kept, Removed };

    // Tries to take the lock on `path`, creating the file (mode 0600) when missing; never waits
    // for another holder. `file` says whether the holder removes the file at its release.
    // `afterOpen` runs between the file's opening and its locking (a test puts another holder's
    // release there).
    explicit InstanceLock(const QString& path, File file = File::Kept,
                          const std::function<void()>& afterOpen = {});
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    bool held() const { return fd_ >= 0; }
    // When not held: the process id the holder wrote (0 when none could be read), or, when
    // the file could not be opened or locked at all, why (empty when another process holds it).
    qint64 holder() const { return holder_; }
    const QString& error() const { return error_; }

  private:
    // One try on the file now at the path: true when it is done (held, taken by another, or an
    // error), false when the file was removed or replaced before it was locked.
    bool tryFile(const std::function<void()>& afterOpen);

    QString path_;
    File file_;
    int fd_ = -1;
    qint64 holder_ = 0;
    QString error_;
};

}  // namespace platform
