#pragma once

#include <QByteArray>
#include <QString>

namespace platform {

// A file kept open for appending: every write goes to its end, also when another process
// appends to it too. Opening creates a missing file (mode 0666 less the process's mask). The
// file stays open from one write to the next until it is closed, opened again or destroyed.
// Errors are the system's error numbers (std::strerror gives their text); 0 is success.
class AppendOnlyFile {
  public:
    AppendOnlyFile() = default;
    ~AppendOnlyFile();
    AppendOnlyFile(const AppendOnlyFile&) = delete;
    AppendOnlyFile& operator=(const AppendOnlyFile&) = delete;

    // Opens `path` for appending, closing the file open before; 0, or why it could not be
    // opened (then none is open).
    int open(const QString& path);
    bool isOpen() const { return fd_ >= 0; }
    // Whether the open file still has a name: false once it was deleted meanwhile, or when none
    // is open.
    bool stillHasName() const;
    // Writes the whole of `data` at the end of the open file; 0, or the error that stopped it.
    int append(const QByteArray& data);
    void close();

  private:
    int fd_ = -1;
};

}  // namespace platform
