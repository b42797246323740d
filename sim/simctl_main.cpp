// simctl: creates simulated databases, advances them and sets their faults, for tests
// and the demo. Run without arguments for the command list.
#include <cstdlib>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "sim/oracle_db.h"
#include "sim/text.h"

namespace {

constexpr const char* kUsage = R"(usage: simctl [--config FILE] COMMAND ...
  create-pair --sid SID --primary NAME --primary-host IP --standby NAME --standby-host IP
              [--primary-alias A] [--standby-alias A] [--state-root DIR] [--oracle-home DIR]
              [--base DIR] [--dests N] [--sequence N] [--standby-stage mounted|nomount|down|empty]
              [--sys-password PW] [--system-password PW] [--clock TIME] [--version V]
              [--this-host IP] [--owner UID:GID|USER[:GROUP]] [--archive-format FORMAT]
              [--compatible VALUE]
  create-primary --name NAME --sid SID --host IP [--alias A] [options as above]
  create-standby --name NAME --host IP --from PRIMARY [--alias A] [--stage STAGE]
  switch DB [COUNT]                 log switches on an open primary (redo and archives)
  add-datafile DB TABLESPACE PATH [BYTES] [--no-file]
  fault DB hang [SECONDS|forever]   logons hang (until killed, or SECONDS)
  fault DB refuse-logon             password logons fail with ORA-01017
  fault DB refuse-sysdba            local SYSDBA logons need the password file (no dba group)
  fault DB listener-down            alias logons fail with ORA-12541
  fault DB cut-off                  the database's host cut off: alias logons from other
                                    hosts to it, and from it to other hosts, fail with
                                    ORA-12170 once the client's connect time-out has passed
  fault DB static-registration      alias logons reach a down or nomount instance
  fault DB slow-archive SECONDS|never
  fault DB missing-datafile [PATH]  deletes a datafile on the database's host
  fault DB cleared-log SEQUENCE     its archives deleted, their records' NAME null
  fault DB down                     the instance is aborted
  clear DB [FAULT|all]
  clock DB TIME|+SECONDS|real       fixes or advances the database's clock
  show DB                           state as key=value lines
  sql DB STATEMENT                  runs SQL on the state file (rows as a|b|c)
  alert DB TEXT                     appends a line to the alert log
  connect-timeout SECONDS|default   this machine's clients' connect time-out (default 60)
)";

using Options = std::map<std::string, std::string>;

struct Command {
    std::vector<std::string> words;
    Options options;
};

Command parse(int argc, char** argv) {
    Command c;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a.rfind("--", 0) == 0) {
            bool flag = i + 1 >= argc || std::string(argv[i + 1]).rfind("--", 0) == 0;
            c.options[a.substr(2)] = flag ? "1" : argv[++i];
        } else {
            c.words.push_back(a);
        }
    }
    return c;
}

std::string option(const Options& o, const std::string& key, const std::string& fallback = "") {
    auto it = o.find(key);
    return it == o.end() ? fallback : it->second;
}

std::string required(const Options& o, const std::string& key) {
    std::string v = option(o, key);
    if (v.empty()) throw std::runtime_error("missing --" + key);
    return v;
}

sim::CreateOptions createOptions(const Options& o, const sim::SimConfig& config,
                                 const std::string& name, const std::string& sid,
                                 const std::string& host) {
    sim::CreateOptions c;
    std::filesystem::path root = option(o, "state-root", config.file.parent_path().string());
    c.entry = sim::DatabaseEntry{name, sid, host, std::filesystem::absolute(root / name), ""};
    const char* home = std::getenv("ORACLE_HOME");
    c.oracleHome = option(o, "oracle-home", home ? home : "/u01/app/oracle/product/10.2.0/db_1");
    c.version = option(o, "version", c.version);
    c.base = option(o, "base", c.base);
    c.archiveDests = static_cast<int>(sim::parseInt(option(o, "dests", "1")).value_or(1));
    c.sequence = sim::parseInt(option(o, "sequence", "10")).value_or(10);
    c.sysPassword = option(o, "sys-password", c.sysPassword);
    c.systemPassword = option(o, "system-password", c.systemPassword);
    if (o.count("clock")) c.clock = option(o, "clock");
    c.archiveFormat = option(o, "archive-format");
    c.compatible = option(o, "compatible");
    // The user the instance runs as; its files and folders are made for it.
    c.entry.owner = option(o, "owner");
    if (!c.entry.owner.empty() && !sim::FileOwner::parse(c.entry.owner))
        throw std::runtime_error("--owner " + c.entry.owner + " names no user (UID:GID, USER or " +
                                 "USER:GROUP)");
    return c;
}

void registerDatabase(sim::SimConfig& config, const sim::CreateOptions& c,
                      const std::string& alias) {
    config.addDatabase(c.entry);
    config.addAlias(c.entry.name, c.entry.name);
    if (!alias.empty()) config.addAlias(alias, c.entry.name);
}

std::unique_ptr<sim::OracleDatabase> openDatabase(const sim::SimConfig& config,
                                                  const std::string& name) {
    const sim::DatabaseEntry* entry = config.find(name);
    if (!entry) throw std::runtime_error("no database " + name + " in " + config.file.string());
    return std::make_unique<sim::OracleDatabase>(*entry, sim::thisHostAddress(config));
}

// The sequences shown are those of the current incarnation: each numbers its logs from 1, and
// the records of the earlier ones stay.
const std::string kCurrentIncarnation =
    "\"RESETLOGS_CHANGE#\" = (SELECT resetlogs_change FROM sim_instance)";

void show(sim::OracleDatabase& db) {
    db.backgroundWork();
    sim::Database& s = db.db();
    std::cout << "name=" << db.entry().name << "\nsid=" << db.entry().sid
              << "\nhost=" << db.entry().host << "\nowner=" << db.access().owner().text()
              << "\nstatus=" << db.statusText()
              << "\nopen_mode=" << db.displayedOpenMode().value_or("")
              << "\ncontrolfile_type=" << db.controlfileType()
              << "\nlog_mode=" << s.scalar("SELECT log_mode FROM sim_instance").value_or("")
              << "\ncurrent_sequence="
              << s.scalarInt("SELECT \"SEQUENCE#\" FROM v_log WHERE STATUS = 'CURRENT'", 0)
              << "\nlast_archived="
              << s.scalarInt(
                     "SELECT MAX(\"SEQUENCE#\") FROM v_archived_log WHERE ARCHIVED = 'YES' AND " +
                         kCurrentIncarnation,
                     0)
              << "\nlast_applied="
              << s.scalarInt(
                     "SELECT MAX(\"SEQUENCE#\") FROM v_log_history WHERE " + kCurrentIncarnation, 0)
              << "\nmanaged_recovery=" << s.scalarInt("SELECT managed_recovery FROM sim_instance")
              << "\nincarnation=" << s.scalarInt("SELECT incarnation FROM sim_instance")
              << "\nresetlogs_change=" << s.scalarInt("SELECT resetlogs_change FROM sim_instance")
              << "\nprior_resetlogs_change="
              << s.scalarInt("SELECT prior_resetlogs_change FROM sim_instance")
              << "\ncurrent_scn=" << s.scalarInt("SELECT current_scn FROM sim_instance") << "\n";
    sim::Statement knobs = s.prepare("SELECT name, value FROM sim_knob ORDER BY name");
    while (knobs.step()) std::cout << "knob." << knobs.text(0) << "=" << knobs.text(1) << "\n";
}

int fault(sim::OracleDatabase& db, const std::vector<std::string>& w) {
    const std::string& kind = w[2];
    std::string value = w.size() > 3 ? w[3] : "";
    if (kind == "hang")
        db.setKnob("hang", value.empty() ? "forever" : value);
    else if (kind == "refuse-logon")
        db.setKnob("refuse_logon", "1");
    else if (kind == "refuse-sysdba")
        db.setKnob("refuse_sysdba", "1");
    else if (kind == "listener-down")
        db.setKnob("listener", "down");
    else if (kind == "cut-off")
        db.setKnob("cut_off", "1");
    else if (kind == "static-registration")
        db.setKnob("static_registration", "1");
    else if (kind == "slow-archive")
        db.setKnob("archive_delay", value.empty() ? "never" : value);
    else if (kind == "down") {
        sim::SessionState session;
        session.sysdba = true;
        db.shutdown("ABORT", session);
    } else if (kind == "cleared-log") {
        auto sequence = sim::parseInt(value);
        if (!sequence) {
            std::cerr << "cleared-log wants a sequence\n";
            return 2;
        }
        db.clearArchivedLog(*sequence);
    } else if (kind == "missing-datafile") {
        std::string path =
            value.empty()
                ? db.db()
                      .scalar("SELECT NAME FROM v_datafile ORDER BY \"FILE#\" DESC LIMIT 1")
                      .value_or("")
                : value;
        std::filesystem::remove(db.hostPath(path));
    } else {
        std::cerr << "unknown fault " << kind << "\n";
        return 2;
    }
    return 0;
}

int clear(sim::OracleDatabase& db, const std::string& which) {
    static const std::map<std::string, std::string> kKnobs = {
        {"hang", "hang"},
        {"refuse-logon", "refuse_logon"},
        {"refuse-sysdba", "refuse_sysdba"},
        {"listener-down", "listener"},
        {"cut-off", "cut_off"},
        {"static-registration", "static_registration"},
        {"slow-archive", "archive_delay"}};
    if (which.empty() || which == "all") {
        for (const auto& [name, knob] : kKnobs) db.setKnob(knob, std::nullopt);
        return 0;
    }
    auto it = kKnobs.find(which);
    if (it == kKnobs.end()) {
        std::cerr << "unknown fault " << which << "\n";
        return 2;
    }
    db.setKnob(it->second, std::nullopt);
    return 0;
}

int clock(sim::OracleDatabase& db, const std::string& value) {
    if (value == "real") {
        db.setKnob("clock", std::nullopt);
        return 0;
    }
    if (!value.empty() && value[0] == '+') {
        auto base = sim::parseCanonical(db.now());
        auto seconds = sim::parseInt(value.substr(1));
        if (!base || !seconds) return 2;
        db.setKnob("clock", sim::toCanonical(sim::addSeconds(*base, *seconds)));
        return 0;
    }
    if (!sim::parseCanonical(value)) {
        std::cerr << "clock wants 'YYYY-MM-DD HH24:MI:SS', +SECONDS or real\n";
        return 2;
    }
    db.setKnob("clock", value);
    return 0;
}

int sql(sim::OracleDatabase& db, const std::string& statement) {
    sim::Statement s = db.db().prepare(statement);
    while (s.step()) {
        std::vector<std::string> cells;
        for (int c = 0; c < s.columnCount(); ++c) cells.push_back(s.text(c));
        std::cout << sim::join(cells, "|") << "\n";
    }
    return 0;
}

int run(const Command& c) {
    const std::vector<std::string>& w = c.words;
    sim::SimConfig config =
        sim::SimConfig::load(option(c.options, "config", sim::SimConfig::defaultPath().string()));
    if (c.options.count("this-host")) config.thisHost = option(c.options, "this-host");
    std::string thisHost = sim::thisHostAddress(config);
    const std::string& verb = w[0];
    if (verb == "create-pair" || verb == "create-primary") {
        bool pair = verb == "create-pair";
        std::string sid = required(c.options, "sid");
        auto p = createOptions(c.options, config, required(c.options, pair ? "primary" : "name"),
                               sid, required(c.options, pair ? "primary-host" : "host"));
        sim::createPrimary(p, thisHost);
        registerDatabase(config, p, option(c.options, pair ? "primary-alias" : "alias"));
        if (pair) {
            auto s = createOptions(c.options, config, required(c.options, "standby"), sid,
                                   required(c.options, "standby-host"));
            sim::OracleDatabase primary(p.entry, thisHost);
            std::string stage = option(c.options, "standby-stage", "mounted");
            sim::createStandby(s, primary, stage != "empty", stage, thisHost);
            registerDatabase(config, s, option(c.options, "standby-alias"));
        }
        config.save();
        return 0;
    }
    if (verb == "create-standby") {
        auto primary = openDatabase(config, required(c.options, "from"));
        auto s = createOptions(c.options, config, required(c.options, "name"), primary->entry().sid,
                               required(c.options, "host"));
        std::string stage = option(c.options, "stage", "mounted");
        sim::createStandby(s, *primary, stage != "empty", stage, thisHost);
        registerDatabase(config, s, option(c.options, "alias"));
        config.save();
        return 0;
    }
    if (verb == "connect-timeout" && w.size() >= 2) {
        if (w[1] == "default") {
            config.connectTimeout.reset();
        } else {
            auto seconds = sim::parseDouble(w[1]);
            if (!seconds || *seconds < 0)
                throw std::runtime_error("connect-timeout wants SECONDS or default");
            config.connectTimeout = *seconds;
        }
        config.save();
        return 0;
    }
    if (w.size() < 2) throw std::runtime_error(std::string(kUsage));
    auto db = openDatabase(config, w[1]);
    if (verb == "switch") {
        long long count = w.size() > 2 ? sim::parseInt(w[2]).value_or(1) : 1;
        for (long long i = 0; i < count; ++i) {
            db->backgroundWork();
            sim::Reply r = db->switchLogfile(false);
            // A database session would wait here; the tool says so and stops instead.
            if (r.waitsForArchival) db->noteArchivalRequired();
            if (r.error) {
                std::cerr << sim::join(r.lines, "\n") << "\n";
                return 1;
            }
        }
        return 0;
    }
    if (verb == "add-datafile" && w.size() >= 4) {
        std::int64_t bytes = w.size() > 4 ? sim::parseInt(w[4]).value_or(104857600) : 104857600;
        sim::Reply r =
            db->addDatafile(sim::toUpper(w[2]), w[3], bytes, !c.options.count("no-file"));
        if (r.error) std::cerr << sim::join(r.lines, "\n") << "\n";
        return r.error ? 1 : 0;
    }
    if (verb == "fault" && w.size() >= 3) return fault(*db, w);
    if (verb == "clear") return clear(*db, w.size() > 2 ? w[2] : "");
    if (verb == "clock" && w.size() >= 3) return clock(*db, w[2]);
    if (verb == "show") {
        show(*db);
        return 0;
    }
    if (verb == "sql" && w.size() >= 3) return sql(*db, w[2]);
    if (verb == "alert" && w.size() >= 3) {
        db->appendAlertLines({w[2]});
        return 0;
    }
    throw std::runtime_error(std::string(kUsage));
}

}  // namespace

int main(int argc, char** argv) {
    Command command = parse(argc, argv);
    if (command.words.empty()) {
        std::cerr << kUsage;
        return 2;
    }
    try {
        return run(command);
    } catch (const std::exception& e) {
        std::cerr << "simctl: " << e.what() << "\n";
        return 1;
    }
}
