// sqlplus: the simulated SQL*Plus client.
//   sqlplus [-s] [-L] {/nolog | logon} [@script [arguments]]
// ORACLE_HOME must be set (the configuration is found through it); ORACLE_SID selects
// the local instance for logons without an alias.
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "sim/sim_config.h"
#include "sim/sqlplus_session.h"
#include "sim/text.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    bool silent = false;
    std::size_t i = 0;
    for (; i < args.size() && !args[i].empty() && args[i][0] == '-'; ++i) {
        std::string flag = sim::toUpper(args[i]);
        if (flag == "-S" || flag == "-SILENT") silent = true;
        if (flag == "-V") {
            std::cout << "\nSQL*Plus: Release 10.2.0.4.0 - Production\n\n";
            return 0;
        }
    }
    const char* home = std::getenv("ORACLE_HOME");
    if (home == nullptr || *home == '\0') {
        // What SQL*Plus prints when it cannot find its message files.
        std::cout
            << "Error 6 initializing SQL*Plus\n"
            << "SP2-0667: Message file sp1<lang>.msb not found\n"
            << "SP2-0750: You may need to set ORACLE_HOME to your Oracle software directory\n";
        return 1;
    }
    std::string logon;
    bool nolog = false;
    for (; i < args.size() && (args[i].empty() || args[i][0] != '@'); ++i) {
        if (sim::iequals(args[i], "/nolog"))
            nolog = true;
        else
            logon += (logon.empty() ? "" : " ") + args[i];
    }
    std::string script = i < args.size() ? args[i].substr(1) : "";
    try {
        sim::SqlPlusSession session(sim::SimConfig::load(sim::SimConfig::defaultPath()), silent);
        session.banner();
        if (!nolog) {
            if (logon.empty()) {
                std::cout << "Enter user-name: " << std::flush;
                if (!std::getline(std::cin, logon)) return 1;
            }
            session.connect(logon);
        }
        if (!script.empty()) session.runScript(script);
        if (!session.exited()) session.runInteractive(std::cin);
        return session.finish();
    } catch (const std::exception& e) {
        std::cerr << "sim: " << e.what() << std::endl;
        return 1;
    }
}
