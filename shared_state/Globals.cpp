#include "shared_state/Globals.h"

namespace g {

ConfigValues Config;
QString ConfigFile;
QString CommandLine;
QString SqlText;
QString LastError;
bool DetailLog = false;
QString ExeName;
QString chosen_backup_folder;
QString ZipReply;
QString ZipAwaited;
double mirror_last_cleaned_seq = 0;
std::optional<double> mirror_recovery_needed;
double primary_last_cleaned_seq = 0;

void reset() {
    Config = ConfigValues();
    ConfigFile.clear();
    CommandLine.clear();
    SqlText.clear();
    LastError.clear();
    DetailLog = false;
    ExeName.clear();
    chosen_backup_folder.clear();
    ZipReply.clear();
    ZipAwaited.clear();
    mirror_last_cleaned_seq = 0;
    primary_last_cleaned_seq = 0;
    mirror_recovery_needed.reset();
}

}  // namespace g
