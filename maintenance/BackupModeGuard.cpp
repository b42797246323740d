#include "maintenance/BackupModeGuard.h"

#include "maintenance/BackupStatement.h"
#include "standby_engine/DestructiveGuards.h"
#include "startup_config/ErrorLine.h"

namespace {

// "cannot end online backup - none of the files are in backup": the state the end wants.
const QString kNoneInBackup = QStringLiteral("ORA-01142");
// "cannot start online backup - file is already in backup": in backup mode all the same (left
// so by an earlier run that did not reach its end), and this job ends it.
const QString kAlreadyInBackup = QStringLiteral("ORA-01146");

}  // namespace

BackupModeGuard::BackupModeGuard(const QString& tablespace, const QString& side,
                                 FailureReport report)
    : name_(tablespace), side_(side), report_(std::move(report)) {
    const backupsql::Outcome begin =
        backupsql::run("alter tablespace " + guards::tablespaceName(name_) + " begin backup;",
                       side_, QStringLiteral("hot_backup4"));
    began_ = begin.done() || (begin.answered && begin.errors.first().startsWith(kAlreadyInBackup));
    // A begin without an answer may still have been done: the end is owed all the same. A
    // refused begin changed nothing.
    pending_ = began_ || !begin.answered;
    if (!began_) report_("begin backup " + name_ + ": " + begin.why());
}

BackupModeGuard::~BackupModeGuard() {
    if (!pending_) return;
    try {
        end();
    } catch (...) {
        logCurrentException(QStringLiteral("BackupModeGuard.end()"));
    }
}

bool BackupModeGuard::end() {
    if (!pending_) return out_;
    pending_ = false;
    const backupsql::Outcome end =
        backupsql::run("alter tablespace " + guards::tablespaceName(name_) + " end backup;", side_,
                       QStringLiteral("hot_backup5"));
    out_ = end.answered && (end.errors.isEmpty() || end.errors.first().startsWith(kNoneInBackup));
    if (!out_) report_("end backup " + name_ + ": " + end.why());
    return out_;
}
