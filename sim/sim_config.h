// The simulator's configuration file: which databases exist, where their state lives,
// on which host address their files are, and which connect aliases reach them.
//
//   # comment
//   this_host 10.0.0.2
//   database PRIM sid=ORCL host=10.0.0.1 state=/tmp/sim/PRIM [owner=54321:54322]
//   alias PRIM_TNS PRIM
//   connect_timeout 60
//
// Found through $DUPLANEXIS_SIM_CONFIG, else $ORACLE_HOME/sim/databases.conf.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace sim {

struct DatabaseEntry {
    std::string name;
    std::string sid;
    std::string host;
    std::filesystem::path state;  // folder holding state.db
    // The user the instance runs as ("uid:gid" or a user name); empty: whoever runs the tool.
    std::string owner;
};

class SimConfig {
  public:
    static std::filesystem::path defaultPath();
    // A missing file gives an empty configuration.
    static SimConfig load(const std::filesystem::path& file);
    void save() const;

    const DatabaseEntry* byAlias(const std::string& alias) const;
    const DatabaseEntry* byName(const std::string& name) const;
    // A database name or any of its aliases.
    const DatabaseEntry* find(const std::string& nameOrAlias) const;
    const DatabaseEntry* bySidOnHost(const std::string& sid, const std::string& host) const;

    void addDatabase(const DatabaseEntry& entry);
    void addAlias(const std::string& alias, const std::string& database);

    // Seconds this machine's clients wait for a host cut off from the network before they
    // give up with ORA-12170 (TCP.CONNECT_TIMEOUT of sqlnet.ora); none: Oracle's default.
    double connectTimeoutSeconds() const;
    static constexpr double kDefaultConnectTimeout = 60;

    std::filesystem::path file;
    std::optional<std::string> thisHost;
    std::optional<double> connectTimeout;
    std::vector<DatabaseEntry> databases;
    std::map<std::string, std::string> aliases;  // upper-case alias -> database name
};

// The address this machine has in the simulated network: $DUPLANEXIS_SIM_HOST, else the
// configuration's this_host, else the first non-loopback IPv4 address of an up interface.
std::string thisHostAddress(const SimConfig& config);

// Where a database host's absolute path lies for this machine: <peer root>/<host><path>,
// peer root = $DUPLANEXIS_PEER_ROOT or /net; this host's own files without a peer root
// set are reached by their plain path.
class HostFs {
  public:
    HostFs(std::string host, const std::string& thisHost);
    std::filesystem::path path(const std::string& hostPath) const;
    // The folder that stands for the host's root ("/" for this host's own files).
    std::filesystem::path top() const { return root_ ? *root_ / host_ : "/"; }
    const std::string& host() const { return host_; }

  private:
    std::string host_;
    std::optional<std::filesystem::path> root_;
};

}  // namespace sim
