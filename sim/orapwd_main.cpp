// orapwd: writes a password file holding the SYS password.
//   orapwd file=<path> [password=<password>] [entries=n] [force=y|n]
// Its release is the Oracle home's, taken to be that of the database this host runs under
// $ORACLE_SID (the instance the file is for); without one, 10.2 like the client tools.
// Up to 10g password= is mandatory: without it orapwd prints its usage and makes no file.
// From 11g on it prompts for the password, read here from standard input.
// orapwd runs on the database host: a path outside the peer root is a path of this
// host, so it lands in this host's simulated tree (where its instances look for it).
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>

#include "sim/oracle_db.h"
#include "sim/sim_config.h"
#include "sim/text.h"

namespace {

constexpr int kClientMajorRelease = 10;

int homeMajorRelease(const sim::SimConfig& config, const std::string& thisHost) {
    const char* sid = std::getenv("ORACLE_SID");
    const sim::DatabaseEntry* entry = sid != nullptr ? config.bySidOnHost(sid, thisHost) : nullptr;
    if (entry == nullptr || !std::filesystem::exists(entry->state / "state.db"))
        return kClientMajorRelease;
    try {
        return sim::OracleDatabase(*entry, thisHost).majorVersion();
    } catch (const std::exception&) {
        return kClientMajorRelease;
    }
}

int usage(int release) {
    if (release < 11) {
        std::cout << "Usage: orapwd file=<fname> password=<password> entries=<users> "
                     "force=<y/n>\n\n"
                     "  where\n"
                     "    file - name of password file (mand),\n"
                     "    password - password for SYS (mand),\n"
                     "    entries - maximum number of distinct DBA and OPERs (opt),\n"
                     "    force - whether to overwrite existing file (opt),\n"
                     "  There are no spaces around the equal-to (=) character.\n";
    } else {
        std::cout << "Usage: orapwd file=<fname> entries=<users> force=<y/n> ignorecase=<y/n> "
                     "nosysdba=<y/n>\n\n"
                     "  where\n"
                     "    file - name of password file (required),\n"
                     "    password - password for SYS will be prompted if not specified at "
                     "command line,\n"
                     "    entries - maximum number of distinct DBA (optional),\n"
                     "    force - whether to overwrite existing file (optional),\n"
                     "    ignorecase - passwords are case-insensitive (optional),\n"
                     "    nosysdba - whether to shut out the SYSDBA logon (optional Database "
                     "Vault only).\n"
                     "  There must be no spaces around the equal-to (=) character.\n";
    }
    return 1;
}

}  // namespace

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
    const sim::SimConfig config = sim::SimConfig::load(sim::SimConfig::defaultPath());
    const std::string thisHost = sim::thisHostAddress(config);
    const int release = homeMajorRelease(config, thisHost);
    if (file.empty() || (!havePassword && release < 11)) return usage(release);
    const char* peerRoot = std::getenv("DUPLANEXIS_PEER_ROOT");
    if (peerRoot != nullptr && *peerRoot != '\0' && file.rfind(peerRoot, 0) != 0)
        file = sim::HostFs(thisHost, thisHost).path(file).string();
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
