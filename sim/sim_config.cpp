#include "sim/sim_config.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <stdexcept>

#include "sim/text.h"

namespace sim {

namespace {
std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}
}  // namespace

std::filesystem::path SimConfig::defaultPath() {
    std::string explicitPath = env("DUPLANEXIS_SIM_CONFIG");
    if (!explicitPath.empty()) return explicitPath;
    return std::filesystem::path(env("ORACLE_HOME")) / "sim" / "databases.conf";
}

SimConfig SimConfig::load(const std::filesystem::path& file) {
    SimConfig config;
    config.file = file;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> words = splitWords(line);
        if (words.empty() || words[0][0] == '#') continue;
        if (words[0] == "this_host" && words.size() >= 2) {
            config.thisHost = words[1];
        } else if (words[0] == "connect_timeout" && words.size() >= 2) {
            auto seconds = parseDouble(words[1]);
            if (seconds && *seconds >= 0) config.connectTimeout = *seconds;
        } else if (words[0] == "alias" && words.size() >= 3) {
            config.aliases[toUpper(words[1])] = words[2];
        } else if (words[0] == "database" && words.size() >= 2) {
            DatabaseEntry entry;
            entry.name = words[1];
            for (std::size_t i = 2; i < words.size(); ++i) {
                std::size_t eq = words[i].find('=');
                if (eq == std::string::npos) continue;
                std::string key = words[i].substr(0, eq);
                std::string value = words[i].substr(eq + 1);
                if (key == "sid")
                    entry.sid = value;
                else if (key == "host")
                    entry.host = value;
                else if (key == "state")
                    entry.state = value;
                else if (key == "owner")
                    entry.owner = value;
            }
            config.databases.push_back(entry);
        }
    }
    return config;
}

void SimConfig::save() const {
    std::filesystem::create_directories(file.parent_path());
    std::filesystem::path temp = file;
    temp += ".tmp";
    {
        std::ofstream out(temp, std::ios::trunc);
        out << "# Oracle simulator databases (written by simctl)\n";
        if (thisHost) out << "this_host " << *thisHost << "\n";
        if (connectTimeout) out << "connect_timeout " << *connectTimeout << "\n";
        for (const DatabaseEntry& d : databases) {
            out << "database " << d.name << " sid=" << d.sid << " host=" << d.host
                << " state=" << d.state.string();
            if (!d.owner.empty()) out << " owner=" << d.owner;
            out << "\n";
        }
        for (const auto& [alias, database] : aliases)
            out << "alias " << alias << " " << database << "\n";
        if (!out) throw std::runtime_error("cannot write " + temp.string());
    }
    std::filesystem::rename(temp, file);  // readers never see a half-written file
}

double SimConfig::connectTimeoutSeconds() const {
    return connectTimeout.value_or(kDefaultConnectTimeout);
}

const DatabaseEntry* SimConfig::byName(const std::string& name) const {
    for (const DatabaseEntry& d : databases) {
        if (iequals(d.name, name)) return &d;
    }
    return nullptr;
}

const DatabaseEntry* SimConfig::byAlias(const std::string& alias) const {
    auto it = aliases.find(toUpper(alias));
    return it == aliases.end() ? nullptr : byName(it->second);
}

const DatabaseEntry* SimConfig::find(const std::string& nameOrAlias) const {
    const DatabaseEntry* entry = byName(nameOrAlias);
    return entry ? entry : byAlias(nameOrAlias);
}

const DatabaseEntry* SimConfig::bySidOnHost(const std::string& sid, const std::string& host) const {
    for (const DatabaseEntry& d : databases) {
        if (d.sid == sid && d.host == host) return &d;
    }
    return nullptr;
}

void SimConfig::addDatabase(const DatabaseEntry& entry) {
    for (DatabaseEntry& d : databases) {
        if (iequals(d.name, entry.name)) {
            d = entry;
            return;
        }
    }
    databases.push_back(entry);
}

void SimConfig::addAlias(const std::string& alias, const std::string& database) {
    aliases[toUpper(alias)] = database;
}

std::string thisHostAddress(const SimConfig& config) {
    std::string fromEnv = env("DUPLANEXIS_SIM_HOST");
    if (!fromEnv.empty()) return fromEnv;
    if (config.thisHost) return *config.thisHost;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return "127.0.0.1";
    std::unique_ptr<ifaddrs, decltype(&freeifaddrs)> guard(list, freeifaddrs);
    for (ifaddrs* a = list; a != nullptr; a = a->ifa_next) {
        if (a->ifa_addr == nullptr || a->ifa_addr->sa_family != AF_INET) continue;
        if ((a->ifa_flags & IFF_UP) == 0 || (a->ifa_flags & IFF_LOOPBACK) != 0) continue;
        char text[INET_ADDRSTRLEN] = {};
        const auto* in = reinterpret_cast<const sockaddr_in*>(a->ifa_addr);
        if (inet_ntop(AF_INET, &in->sin_addr, text, sizeof text)) return text;
    }
    return "127.0.0.1";
}

HostFs::HostFs(std::string host, const std::string& thisHost) : host_(std::move(host)) {
    std::string peerRoot = env("DUPLANEXIS_PEER_ROOT");
    if (!peerRoot.empty())
        root_ = peerRoot;
    else if (host_ != thisHost)
        root_ = "/net";
}

std::filesystem::path HostFs::path(const std::string& hostPath) const {
    if (!root_) return hostPath;
    std::string relative = hostPath;
    while (!relative.empty() && relative.front() == '/') relative.erase(0, 1);
    return *root_ / host_ / relative;
}

}  // namespace sim
