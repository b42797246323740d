#include "platform/FolderWatch.h"

#include <sys/inotify.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include <QFile>

namespace platform {
namespace {

// Every way a name of the folder can come or go or get another time, and the folder's own end.
constexpr uint32_t kReported = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB |
                               IN_MODIFY | IN_CLOSE_WRITE | IN_DELETE_SELF | IN_MOVE_SELF |
                               IN_ONLYDIR;
// Reports after which the names reported since are not the whole story.
constexpr uint32_t kReportBroken =
    IN_Q_OVERFLOW | IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT;

}  // namespace

// Filesystems on local disks or in memory: every change of their folders is made by this host's
// kernel, which reports it. On a network filesystem another host's changes go unreported.
bool reportsEveryChange(const QString& folder) {
    struct statfs info {};
    if (::statfs(QFile::encodeName(folder).constData(), &info) != 0) return false;
    switch (static_cast<uint32_t>(info.f_type)) {
        case 0xEF53u:      // ext2, ext3, ext4
        case 0x58465342u:  // xfs
        case 0x9123683Eu:  // btrfs
        case 0x01021994u:  // tmpfs
        case 0xF2F52010u:  // f2fs
        case 0x2FC12FC1u:  // zfs
        case 0x794C7630u:  // overlay (changes made through it)
            return true;
        default:
            return false;
    }
}

FolderWatch::~FolderWatch() { stop(); }

bool FolderWatch::start(const QString& folder) {
    stop();
    fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ >= 0 && ::inotify_add_watch(fd_, QFile::encodeName(folder).constData(), kReported) < 0)
        stop();
    return watching();
}

void FolderWatch::stop() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

bool FolderWatch::takeChanges(std::set<QString>& changed, std::size_t mostBytes) {
    if (fd_ < 0) return false;
    alignas(struct inotify_event) char buffer[64 * 1024];
    std::size_t taken = 0;
    for (;;) {
        const ssize_t got = ::read(fd_, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return errno == EAGAIN;
        if (got == 0) return true;
        for (ssize_t at = 0; at < got;) {
            const auto* event = reinterpret_cast<const struct inotify_event*>(buffer + at);
            if (event->mask & kReportBroken) return false;
            if (event->len > 0) changed.insert(QFile::decodeName(event->name));
            at += static_cast<ssize_t>(sizeof(struct inotify_event) + event->len);
        }
        taken += static_cast<std::size_t>(got);
        if (taken > mostBytes) return false;
    }
}

}  // namespace platform
