#include "standby_engine/modBACKUP_RESTORE.h"

#include <QFileInfo>

#include "platform/BoundedCall.h"
#include "platform/PeerPath.h"
#include "shared_state/Globals.h"
#include "standby_engine/EngineValues.h"
#include "standby_engine/primary.h"
#include "startup_config/ErrorLine.h"
#include "startup_config/modFileCopy.h"
#include "startup_config/modLOG.h"
#include "startup_config/modTOOLS.h"

namespace modBACKUP_RESTORE {
namespace {

const QString kName = QStringLiteral("modBACKUP.copy_controlfiles()");
const QString kJob = QStringLiteral("copy_control");

}  // namespace

void copyControlFilesNow(int timeoutMs) {
    modLOG::LOG_DETAIL(QStringLiteral("copy_controlfiles - enter"));
    // A copy of the list: the copier's wait lets other events run, which may refill it.
    const std::vector<QString> files = primary::control_files;
    const int count = std::min(primary::control_file_count, static_cast<int>(files.size()));
    for (int i = 0; i < count; ++i) {
        trapStep(kName, [&] {
            modFileCopy::FileCopy(platform::peer_path(g::Config.REMOTE_IP, files[i]),
                                  platform::peer_path(g::Config.LOCAL_IP, files[i]) + "_cpy",
                                  timeoutMs);
        });
    }
    modLOG::LOG_DETAIL(QStringLiteral("copy_controlfiles - exit"));
}

bool controlFileCopiesComplete() {
    const std::vector<QString> files = primary::control_files;
    const int count = std::min(primary::control_file_count, static_cast<int>(files.size()));
    if (count == 0) return false;
    QStringList copies;
    for (int i = 0; i < count; ++i)
        copies << platform::peer_path(g::Config.LOCAL_IP, files[i]) + "_cpy";
    const std::optional<bool> present = platform::runBounded<bool>([copies] {
        for (const QString& copy : copies)
            if (!QFileInfo(copy).isFile()) return false;
        return true;
    });
    return present.value_or(false);
}

void completeControlFileCopiesNow() {
    if (engine::onPrimaryHost() || controlFileCopiesComplete()) return;
    if (primary::control_file_count == 0) primary::fillParameterLists();
    if (primary::control_file_count > 0) copyControlFilesNow();
}

void copy_controlfiles() {
    trapStep(kName, [] {
        if (engine::onPrimaryHost() || modTOOLS::check_active(kJob)) return;
        copyControlFilesNow();
        modTOOLS::uncheck_active(kJob);
    });
}

}  // namespace modBACKUP_RESTORE
