#pragma once

#include <functional>

#include <QString>

// One tablespace in backup mode for the time a datafile of it is copied. The constructor puts
// it into backup mode; end() takes it out again, and the destructor does so when end() was not
// reached (a failed or timed-out copy, an exception), so that no tablespace the job began is
// left in backup mode.
class BackupModeGuard {
  public:
    // Called with the reason when backup mode could not be begun or its end was not confirmed.
    using FailureReport = std::function<void(const QString& why)>;

    // `tablespace` as Oracle names it (quoted as SQL needs it here); `side` the database.
    BackupModeGuard(const QString& tablespace, const QString& side, FailureReport report);
    ~BackupModeGuard();
    BackupModeGuard(const BackupModeGuard&) = delete;
    BackupModeGuard& operator=(const BackupModeGuard&) = delete;

    // True when the database confirmed the begin, or that the tablespace already was in backup
    // mode (which the end then ends as well).
    bool began() const { return began_; }
    // Ends backup mode (once; later calls give the first answer). True when the tablespace is
    // out of backup mode: the database confirmed the end (or that nothing of it was in backup
    // mode any more), or the begin was refused and so changed nothing.
    bool end();

  private:
    QString name_;
    QString side_;
    FailureReport report_;
    bool began_ = false;
    bool pending_ = false;  // the begin may have taken effect: an end is owed
    bool out_ = true;       // the tablespace is known to be out of backup mode
};
