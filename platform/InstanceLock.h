#pragma once

#include <QString>

namespace platform {

// An exclusive lock on a file (flock), held from construction to destruction, so that only one
// process at a time runs with what the file guards. The holder writes its process id into the
// file, so a process that finds the lock taken can say who holds it. The file stays in place
// (removing it would let two processes lock two different files of one name); the kernel
// releases the lock when its holder ends, however it ends. Children never inherit it.
class InstanceLock {
  public:
    // Tries once to take the lock on `path`, creating the file (mode 0600) when missing; never
    // waits for another holder.
    explicit InstanceLock(const QString& path);
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    bool held() const { return fd_ >= 0; }
    // When not held: the process id the holder wrote (0 when none could be read), or, when
    // the file could not be opened or locked at all, why (empty when another process holds it).
    qint64 holder() const { return holder_; }
    const QString& error() const { return error_; }

  private:
    int fd_ = -1;
    qint64 holder_ = 0;
    QString error_;
};

}  // namespace platform
