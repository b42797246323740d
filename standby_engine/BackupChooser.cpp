#include "standby_engine/BackupChooser.h"

#include <QDir>
#include <QFileInfo>

#include "platform/BoundedCall.h"
#include "platform/OperatorPrompt.h"
#include "shared_state/Globals.h"
#include "startup_config/ErrorLine.h"
#include "startup_config/modLOG.h"

namespace {

class WindowlessChooser final : public BackupChooser {
  public:
    void show() override {
        backupChoice::load();
        modLOG::LOG_DETAIL(QStringLiteral("backup chooser: no window to show, no backup chosen"));
    }
    bool isOpen() const override { return false; }
};

BackupChooser* installed = nullptr;

}  // namespace

BackupChooser& backupChooser() {
    static WindowlessChooser windowless;
    return installed ? *installed : windowless;
}

void setBackupChooser(BackupChooser* replacement) { installed = replacement; }

namespace backupChoice {

std::vector<Entry> load() {
    g::chosen_backup_folder.clear();
    QString& folder = g::Config.BACKUP_FOLDER;
    if (!folder.endsWith('/')) folder += '/';
    // The folder may lie on a network share: a listing that does not answer in time gives no
    // sets. Files are no backup sets.
    const QString root = folder;
    const std::optional<std::vector<Entry>> entries =
        platform::runBounded<std::vector<Entry>>([root] {
            std::vector<Entry> found;
            for (const QFileInfo& info :
                 QDir(root).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name))
                found.push_back({info.fileName(), info.lastModified()});
            return found;
        });
    if (!entries) {
        logError(QStringLiteral("frm_BackupFolder.Form_Load()"), dxerr::kPathNotFound,
                 "No answer in time: " + root);
        return {};
    }
    return *entries;
}

bool confirm(const QString& entry) {
    if (entry.isEmpty()) {
        platform::operatorPrompt().inform(QStringLiteral("No backup selected!"),
                                          QStringLiteral("Duplanexis"),
                                          platform::OperatorPrompt::Icon::Critical);
        return false;
    }
    g::chosen_backup_folder = g::Config.BACKUP_FOLDER + entry + "/";
    return true;
}

}  // namespace backupChoice
