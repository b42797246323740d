#include "startup_config/Globals.h"

namespace g {

ConfigValues Config;
QString ConfigFile;
QString CommandLine;
QString SqlText;
QString LastError;
bool DetailLog = false;

void reset() {
    Config = ConfigValues();
    ConfigFile.clear();
    CommandLine.clear();
    SqlText.clear();
    LastError.clear();
    DetailLog = false;
}

}  // namespace g
