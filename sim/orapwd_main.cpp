// orapwd: writes a password file holding the SYS password.
//   orapwd file=<path> [password=<password>] [entries=n] [force=y|n]
// Without password= the password is read from standard input, as orapwd prompts for it.
// orapwd runs on the database host: a path outside the peer root is a path of this
// host, so it lands in this host's simulated tree (where its instances look for it).
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>

#include "sim/oracle_db.h"
#include "sim/sim_config.h"
#include "sim/text.h"

int main(int argc, char** argv) {
    std::string file;
    std::string password;
    bool havePassword = false;
    bool force = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        std::size_t eq = arg.find('=');
        if (eq == std::string::npos) continue;
        std::string key = sim::toLower(arg.substr(0, eq));
        std::string value = arg.substr(eq + 1);
        if (key == "file") file = value;
        if (key == "password") {
            password = value;
            havePassword = true;
        }
        if (key == "force") force = sim::iequals(value, "y");
    }
    if (file.empty()) {
        std::cout << "Usage: orapwd file=<fname> entries=<users> force=<y/n> ignorecase=<y/n> "
                     "nosysdba=<y/n>\n";
        return 1;
    }
    const char* peerRoot = std::getenv("DUPLANEXIS_PEER_ROOT");
    if (peerRoot != nullptr && *peerRoot != '\0' && file.rfind(peerRoot, 0) != 0) {
        sim::SimConfig config = sim::SimConfig::load(sim::SimConfig::defaultPath());
        std::string thisHost = sim::thisHostAddress(config);
        file = sim::HostFs(thisHost, thisHost).path(file).string();
    }
    if (std::filesystem::exists(file) && !force) {
        std::cout << "OPW-00005: File with same name exists - please delete or rename\n";
        return 1;
    }
    if (!havePassword) {
        std::cout << "Enter password for SYS: " << std::flush;
        if (!std::getline(std::cin, password)) return 1;
        if (!password.empty() && password.back() == '\r') password.pop_back();
    }
    try {
        sim::writePasswordFile(file, password);
    } catch (const std::exception& e) {
        std::cout << "OPW-00006: Cannot create password file\n";
        return 1;
    }
    return 0;
}
