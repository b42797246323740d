// The instance's life cycle: its parameters, start-up and shut-down, mount, open and
// activation, the checks a datafile must pass first, the log mode, and the start of a new
// incarnation.
#include <cctype>
#include <cstdio>
#include <map>

#include "sim/oracle_db.h"
#include "sim/sql_rewrite.h"
#include "sim/text.h"

namespace sim {

namespace {

struct DefaultParameter {
    const char* name;
    const char* value;  // nullptr: no value
    int type;           // 1 boolean, 2 string, 3 integer, 6 big integer
};

constexpr DefaultParameter kDefaults[] = {
    {"processes", "150", 3},
    {"sessions", "170", 3},
    {"spfile", nullptr, 2},
    {"sga_target", "0", 6},
    {"control_files", nullptr, 2},
    {"db_block_size", "8192", 3},
    {"compatible", nullptr, 2},  // by release: compatibleWhenUnset()
    {"log_archive_dest", nullptr, 2},
    {"log_archive_dest_1", nullptr, 2},
    {"log_archive_dest_2", nullptr, 2},
    {"log_archive_duplex_dest", nullptr, 2},
    {"log_archive_dest_state_1", "enable", 2},
    {"log_archive_dest_state_2", "enable", 2},
    {"log_archive_format", nullptr, 2},  // by release: defaultArchiveFormat()
    {"log_archive_max_processes", "2", 3},
    {"log_archive_start", "FALSE", 1},
    {"control_file_record_keep_time", "7", 3},
    {"standby_archive_dest", "?/dbs/arch", 2},
    {"fal_server", nullptr, 2},
    {"fal_client", nullptr, 2},
    {"db_file_name_convert", nullptr, 2},
    {"log_file_name_convert", nullptr, 2},
    {"standby_file_management", "MANUAL", 2},
    {"remote_login_passwordfile", "EXCLUSIVE", 2},
    {"db_recovery_file_dest", nullptr, 2},
    {"db_recovery_file_dest_size", "0", 6},
    {"undo_management", "MANUAL", 2},
    {"undo_tablespace", nullptr, 2},
    {"background_dump_dest", nullptr, 2},
    {"user_dump_dest", nullptr, 2},
    {"core_dump_dest", nullptr, 2},
    {"audit_file_dest", nullptr, 2},
    {"db_domain", nullptr, 2},
    {"instance_name", nullptr, 2},
    {"service_names", nullptr, 2},
    {"db_name", nullptr, 2},
    {"db_unique_name", nullptr, 2},
    {"archive_lag_target", "0", 3},
    {"nls_language", "AMERICAN", 2},
    {"nls_territory", "AMERICA", 2},
    {"nls_date_format", nullptr, 2},
    {"open_cursors", "300", 3},
};

// Parameters that came with 10g (the recovery area): a release before knows no such name.
bool newIn10g(const std::string& name) {
    return name == "db_recovery_file_dest" || name == "db_recovery_file_dest_size";
}

// A parameter file naming a parameter the release does not know stops the start as the
// parameter parser reports it.
std::optional<std::vector<std::string>> unknownParameterRefusal(
    const std::map<std::string, std::string>& values, int majorVersion) {
    if (majorVersion >= 10) return std::nullopt;
    for (const auto& [name, value] : values) {
        if (newIn10g(name))
            return std::vector<std::string>{"ORA-01078: failure in processing system parameters",
                                            "LRM-00101: unknown parameter name '" + name + "'"};
    }
    return std::nullopt;
}

std::vector<std::string> sgaLines() {
    auto line = [](const char* label, long long bytes) {
        char buffer[80];
        std::snprintf(buffer, sizeof buffer, "%-24s%11lld bytes", label, bytes);
        return std::string(buffer);
    };
    return {line("Total System Global Area", 167772160), line("Fixed Size", 1247900),
            line("Variable Size", 62915940), line("Database Buffers", 100663296),
            line("Redo Buffers", 2945024)};
}

// A destination parameter in use: set to something other than a null string ("" or ' ').
bool inUse(const std::map<std::string, std::string>& values, const std::string& name) {
    auto it = values.find(name);
    return it != values.end() && !trim(it->second).empty();
}

// What archives beside LOG_ARCHIVE_DEST / LOG_ARCHIVE_DUPLEX_DEST and cannot go with them: the
// lowest LOG_ARCHIVE_DEST_n in use, else a recovery area; nothing when neither is in use.
std::optional<std::string> incompatibleWithPlainDestination(
    const std::map<std::string, std::string>& values) {
    std::optional<std::int64_t> lowest;
    for (const auto& [name, value] : values) {
        if (!isNumberedDestination(name) || trim(value).empty()) continue;
        std::int64_t n = parseInt(name.substr(17)).value_or(0);
        if (!lowest || n < *lowest) lowest = n;
    }
    if (lowest) return "LOG_ARCHIVE_DEST_" + std::to_string(*lowest);
    if (inUse(values, "db_recovery_file_dest")) return std::string("db_recovery_file_dest");
    return std::nullopt;
}

bool plainDestinationInUse(const std::map<std::string, std::string>& values) {
    return inUse(values, "log_archive_dest") || inUse(values, "log_archive_duplex_dest");
}

// A LOG_ARCHIVE_FORMAT with a variable the release does not know stops the start. Before 10g
// only %s, %S, %t and %T are known (%r, the RESETLOGS_ID, %a and %d came with 10g). With
// COMPATIBLE 10.0 or higher (10g's default, and the least 11g allows) a format set in the
// parameter file must hold the sequence, the thread and the RESETLOGS_ID (ORA-19905 at the
// start); a 10g database kept at a lower COMPATIBLE may name its archives without them.
std::optional<std::string> archiveFormatRefusal(const std::map<std::string, std::string>& values,
                                                int majorVersion,
                                                const std::string& unsetCompatible) {
    const auto format = values.find("log_archive_format");
    if (format == values.end()) return std::nullopt;
    const auto compatible = values.find("compatible");
    const bool from10g =
        compatibleFrom10g(compatible == values.end() ? unsetCompatible : compatible->second);
    const std::string known = majorVersion >= 10 ? "sStTrRaAdD%" : "sStT%";
    const std::string& text = format->second;
    std::string used;
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != '%') continue;
        const char variable = text[++i];
        if (known.find(variable) == std::string::npos)
            return "ORA-00294: invalid archivelog format specifier '" + std::string(1, variable) +
                   "'";
        used += static_cast<char>(std::tolower(static_cast<unsigned char>(variable)));
    }
    const bool complete = used.find('s') != std::string::npos &&
                          used.find('t') != std::string::npos &&
                          used.find('r') != std::string::npos;
    if (from10g && !complete)
        return std::string("ORA-19905: log_archive_format must contain %s, %t and %r");
    return std::nullopt;
}

}  // namespace

bool isStatic(const std::string& name) {
    return name == "db_name" || name == "db_block_size" || name == "control_files" ||
           name == "compatible" || name == "processes" || name == "undo_management" ||
           name == "log_archive_format" || name == "log_archive_start";
}

std::string normaliseValue(const std::string& raw) {
    std::vector<std::string> parts;
    for (const Token& t : tokenize(raw)) {
        if (t.kind == TokenKind::Space || (t.kind == TokenKind::Symbol && t.text == ",")) continue;
        parts.push_back(t.kind == TokenKind::String ? unquote(t.text) : t.text);
    }
    return join(parts, ", ");
}

bool isNumberedDestination(const std::string& name) {
    const std::string prefix = "log_archive_dest_";
    return name.size() > prefix.size() && name.compare(0, prefix.size(), prefix) == 0 &&
           parseInt(name.substr(prefix.size())).has_value();
}

std::optional<std::string> archiveDestinationConflict(
    const std::map<std::string, std::string>& values) {
    if (!plainDestinationInUse(values)) return std::nullopt;
    auto other = incompatibleWithPlainDestination(values);
    if (!other) return std::nullopt;
    return "ORA-16019: cannot use " + *other + " with LOG_ARCHIVE_DEST or LOG_ARCHIVE_DUPLEX_DEST";
}

void OracleDatabase::loadParameters(const Parameters& fromFile,
                                    const std::optional<std::string>& spfile) {
    std::string home = db_.scalar("SELECT oracle_home FROM sim_instance").value_or("");
    std::map<std::string, std::string> explicitValues;
    for (const auto& [name, value] : fromFile) explicitValues[name] = normaliseValue(value);
    db_.exec("DELETE FROM v_parameter");
    Statement insert = db_.prepare(
        "INSERT INTO v_parameter(NUM, NAME, TYPE, VALUE, DISPLAY_VALUE, ISDEFAULT, "
        "ISSES_MODIFIABLE, ISSYS_MODIFIABLE, DESCRIPTION) VALUES (?, ?, ?, ?, ?, ?, 'FALSE', ?, "
        "'')");
    int num = 1;
    auto add = [&](const std::string& name, const std::optional<std::string>& value, int type,
                   bool isDefault) {
        insert.bind(1, num++).bind(2, name).bind(3, type).bind(4, value).bind(5, value);
        insert.bind(6, std::string(isDefault ? "TRUE" : "FALSE"));
        insert.bind(7, std::string(isStatic(name) ? "FALSE" : "IMMEDIATE"));
        insert.run();
        insert.reset();
    };
    std::string dbName = explicitValues.count("db_name") ? explicitValues["db_name"] : entry_.sid;
    std::map<std::string, std::string> derived = {
        {"instance_name", entry_.sid},
        {"service_names", dbName},
        {"db_unique_name", dbName},
        {"background_dump_dest", home + "/rdbms/log"},
        {"user_dump_dest", home + "/rdbms/log"},
        {"core_dump_dest", home + "/dbs"},
        {"audit_file_dest", home + "/rdbms/audit"},
        {"standby_archive_dest", home + "/dbs/arch"},
        // The release's own defaults: before 10g no %r in the archives' names.
        {"log_archive_format", defaultArchiveFormat(majorVersion())},
        {"compatible",
         compatibleWhenUnset(db_.scalar("SELECT version FROM sim_instance").value_or("10"))},
    };
    if (spfile) derived["spfile"] = *spfile;
    for (const DefaultParameter& d : kDefaults) {
        std::string name = d.name;
        if (majorVersion() < 10 && newIn10g(name)) continue;
        if (explicitValues.count(name)) {
            add(name, explicitValues[name], d.type, false);
            explicitValues.erase(name);
        } else if (derived.count(name)) {
            add(name, derived[name], d.type, true);
        } else {
            add(name, d.value ? std::optional<std::string>(d.value) : std::nullopt, d.type, true);
        }
    }
    for (const auto& [name, value] : explicitValues) add(name, value, 2, false);
    db_.exec("DELETE FROM v_controlfile");
    Statement ctl = db_.prepare("INSERT INTO v_controlfile VALUES (NULL, ?, 'NO', 16384, 430)");
    for (const std::string& path : controlFilePaths()) {
        ctl.bind(1, path).run();
        ctl.reset();
    }
    db_.prepare("UPDATE sim_instance SET db_name = ?").bind(1, toUpper(dbName)).run();
    refreshArchiveDests();
}

std::optional<Reply> OracleDatabase::missingDatafile() {
    Statement s = db_.prepare("SELECT \"FILE#\", NAME FROM v_datafile ORDER BY \"FILE#\"");
    while (s.step()) {
        // DBWR opens every datafile for reading and writing, as the instance's owner.
        const FileAccessResult opened = access_.open(hostPath(s.text(1)), kReadWrite);
        if (opened == FileAccessResult::NoSearch || opened == FileAccessResult::Denied) {
            std::string n = std::to_string(s.integer(0));
            std::vector<std::string> lines = {
                "ORA-01157: cannot identify/lock data file " + n + " - see DBWR trace file",
                "ORA-01110: data file " + n + ": '" + s.text(1) + "'"};
            std::vector<std::string> alert = {"Errors in file " + alertLogPath() + ":"};
            alert.insert(alert.end(), lines.begin(), lines.end());
            for (const std::string& line : osErrorLines(opened)) alert.push_back(line);
            appendAlertLines(alert);
            return Reply::fail(lines);
        }
        if (opened == FileAccessResult::Missing) {
            std::string n = std::to_string(s.integer(0));
            if (std::filesystem::path(s.text(1)).filename().string().rfind("UNNAMED", 0) == 0) {
                // Entered by recovery for a file it could not create: it has no name yet.
                std::vector<std::string> unknown = {
                    "ORA-01111: name for data file " + n + " is unknown - rename to correct file",
                    "ORA-01110: data file " + n + ": '" + s.text(1) + "'"};
                std::vector<std::string> lines = unknown;
                lines.push_back("ORA-01157: cannot identify/lock data file " + n +
                                " - see DBWR trace file");
                lines.insert(lines.end(), unknown.begin(), unknown.end());
                appendAlertLines(lines);
                return Reply::fail(lines);
            }
            appendAlertLines(
                {"Errors in file " + alertLogPath() + ":",
                 "ORA-01157: cannot identify/lock data file " + n + " - see DBWR trace file",
                 "ORA-01110: data file " + n + ": '" + s.text(1) + "'"});
            return Reply::fail(
                {"ORA-01157: cannot identify/lock data file " + n + " - see DBWR trace file",
                 "ORA-01110: data file " + n + ": '" + s.text(1) + "'"});
        }
    }
    return std::nullopt;
}

std::optional<std::vector<std::string>> OracleDatabase::oldControlFile() {
    // Only a current control file is checked: a standby control file is not, and a backup
    // control file carries no checkpoint records to check.
    if (controlfileType() != "CURRENT" || backupControlFile()) return std::nullopt;
    Statement s = db_.prepare(
        "SELECT \"FILE#\", NAME, \"CHECKPOINT_CHANGE#\" FROM v_datafile ORDER BY \"FILE#\"");
    while (s.step()) {
        auto header = readDatafileHeader(hostPath(s.text(1)));
        if (!header || header->checkpointChange <= s.integer(2)) continue;
        std::string n = std::to_string(s.integer(0));
        return std::vector<std::string>{
            "ORA-01122: database file " + n + " failed verification check",
            "ORA-01110: data file " + n + ": '" + s.text(1) + "'",
            "ORA-01207: file is more recent than control file - old control file"};
    }
    return std::nullopt;
}

std::optional<std::vector<std::string>> OracleDatabase::otherIncarnationDatafile() {
    const std::int64_t incarnation = db_.scalarInt("SELECT incarnation FROM sim_instance", 1);
    Statement s = db_.prepare("SELECT \"FILE#\", NAME FROM v_datafile ORDER BY \"FILE#\"");
    while (s.step()) {
        auto header = readDatafileHeader(hostPath(s.text(1)));
        if (!header || header->resetlogs == incarnation) continue;
        std::string n = std::to_string(s.integer(0));
        return std::vector<std::string>{
            "ORA-01190: control file or data file " + n + " is from before the last RESETLOGS",
            "ORA-01110: data file " + n + ": '" + s.text(1) + "'"};
    }
    return std::nullopt;
}

std::optional<std::vector<std::string>> OracleDatabase::inconsistentDatafile() {
    Statement s = db_.prepare("SELECT \"FILE#\", NAME FROM v_datafile ORDER BY \"FILE#\"");
    while (s.step()) {
        auto header = readDatafileHeader(hostPath(s.text(1)));
        if (!header || !header->backupFuzzy) continue;
        std::string n = std::to_string(s.integer(0));
        std::string named = "ORA-01110: data file " + n + ": '" + s.text(1) + "'";
        if (majorVersion() >= 11)
            return std::vector<std::string>{
                "ORA-01152: file " + n + " was not restored from a sufficiently old backup", named};
        return std::vector<std::string>{
            "ORA-01194: file " + n + " needs more recovery to be consistent", named};
    }
    return std::nullopt;
}

std::optional<Reply> OracleDatabase::fuzzyDatafile() {
    auto inconsistent = inconsistentDatafile();
    if (!inconsistent) return std::nullopt;
    std::vector<std::string> lines = {majorVersion() >= 11
                                          ? "ORA-10458: standby database requires recovery"
                                          : "ORA-16004: backup database requires recovery"};
    lines.insert(lines.end(), inconsistent->begin(), inconsistent->end());
    return Reply::fail(lines);
}

Reply OracleDatabase::startup(const StartupOptions& o, SessionState& session) {
    Transaction tx(db_);
    if (!session.sysdba) return Reply::fail({"ORA-01031: insufficient privileges"});
    if (status() != InstanceStatus::Down) {
        if (!o.force)
            return Reply::fail(
                {"ORA-01081: cannot start already-running ORACLE - shut it down first"});
        shutdownLocked("ABORT");
    }
    std::optional<Parameters> params;
    std::optional<std::string> spfile;
    if (o.pfile) {
        // PFILE= names a file on the client's side, read by SQL*Plus itself.
        params = readParameterFile(*o.pfile);
        if (!params) {
            return Reply::fail({"ORA-01078: failure in processing system parameters",
                                "LRM-00109: could not open parameter file '" + *o.pfile + "'"});
        }
    } else {
        // The instance reads its server parameter file, else init<SID>.ora, from the home's
        // dbs folder as its owner; a server parameter file it cannot open stops the start.
        const FileAccessResult serverFile = access_.open(hostPath(defaultSpfilePath()), kRead);
        if (serverFile == FileAccessResult::Ok) {
            params = readParameterFile(hostPath(defaultSpfilePath()));
            if (params) spfile = defaultSpfilePath();
        } else if (serverFile != FileAccessResult::Missing) {
            std::vector<std::string> lines = {
                "ORA-01078: failure in processing system parameters",
                "ORA-01565: error in identifying file '" + defaultSpfilePath() + "'"};
            for (const std::string& line : osErrorLines(serverFile)) lines.push_back(line);
            return Reply::fail(lines);
        }
        if (!params) params = readParameterFile(hostPath(defaultPfilePath()), &access_);
        if (!params) {
            return Reply::fail(
                {"ORA-01078: failure in processing system parameters",
                 "LRM-00109: could not open parameter file '" + defaultPfilePath() + "'"});
        }
    }
    {
        std::map<std::string, std::string> values;
        for (const auto& [name, value] : *params) values[name] = normaliseValue(value);
        if (auto unknown = unknownParameterRefusal(values, majorVersion()))
            return Reply::fail(*unknown);
        // Parameters that contradict each other stop the start before the instance exists.
        if (auto conflict = archiveDestinationConflict(values)) return Reply::fail({*conflict});
        const std::string version = db_.scalar("SELECT version FROM sim_instance").value_or("10");
        if (auto invalid =
                archiveFormatRefusal(values, majorVersion(), compatibleWhenUnset(version)))
            return Reply::fail({*invalid});
    }
    loadParameters(*params, spfile);
    // Before 10g the archiver processes start with the instance only when LOG_ARCHIVE_START
    // says so; without them a database in ARCHIVELOG mode archives nothing by itself.
    const bool archiver = iequals(parameter("log_archive_start").value_or("FALSE"), "TRUE");
    db_.prepare(
           "UPDATE sim_instance SET status = 'STARTED', open_mode = NULL, startup_time = ?, "
           "managed_recovery = 0, spfile_in_use = ?, archiver_started = ?")
        .bind(1, now())
        .bind(2, spfile)
        .bind(3, archiver ? 1 : 0)
        .run();
    refreshViews();
    appendAlertLines({"Starting ORACLE instance (normal)"});
    Reply reply;
    reply.lines = {"ORACLE instance started.", ""};
    for (const std::string& line : sgaLines()) reply.lines.push_back(line);
    if (o.stage != StartupOptions::Stage::Nomount) {
        Reply mounted = mount(o.standbyMount);
        if (mounted.error) {
            for (const std::string& line : mounted.lines) reply.lines.push_back(line);
            tx.commit();
            return reply;
        }
        reply.lines.emplace_back("Database mounted.");
    }
    if (o.stage == StartupOptions::Stage::Open) {
        Reply opened = open(o.readOnly ? "READ ONLY" : "");
        if (opened.error) {
            for (const std::string& line : opened.lines) reply.lines.push_back(line);
        } else {
            reply.lines.emplace_back("Database opened.");
        }
    }
    tx.commit();
    return reply;
}

Reply OracleDatabase::shutdownLocked(const std::string& mode) {
    InstanceStatus st = status();
    Reply reply;
    if (mode != "ABORT") {
        if (st == InstanceStatus::Down) {
            return Reply::fail({"ORA-01034: ORACLE not available",
                                "ORA-27101: shared memory realm does not exist",
                                "Linux-x86_64 Error: 2: No such file or directory"});
        }
        if (st == InstanceStatus::Open) reply.lines = {"Database closed.", "Database dismounted."};
        if (st == InstanceStatus::Mounted)
            reply.lines = {"ORA-01109: database not open", "", "Database dismounted."};
        if (st == InstanceStatus::Started) reply.lines = {"ORA-01507: database not mounted", ""};
    }
    reply.lines.emplace_back("ORACLE instance shut down.");
    if (st != InstanceStatus::Down) {
        db_.prepare(
               "UPDATE sim_instance SET status = 'DOWN', open_mode = NULL, managed_recovery = 0, "
               "clean_shutdown = ?")
            .bind(1, mode == "ABORT" ? 0 : 1)
            .run();
        appendAlertLines({"Shutting down instance (" + toLower(mode) + ")"});
    }
    return reply;
}

Reply OracleDatabase::shutdown(const std::string& mode, SessionState& session) {
    Transaction tx(db_);
    if (!session.sysdba) return Reply::fail({"ORA-01031: insufficient privileges"});
    Reply reply = shutdownLocked(mode);
    tx.commit();
    return reply;
}

Reply OracleDatabase::mount(bool standbyClause) {
    InstanceStatus st = status();
    if (st == InstanceStatus::Mounted || st == InstanceStatus::Open) {
        return Reply::fail({"ORA-01100: database already mounted"});
    }
    std::optional<ControlFile> control;
    std::vector<std::string> paths = controlFilePaths();
    for (const std::string& path : paths) {
        // Every control file is opened for reading and writing, as the instance's owner.
        const FileAccessResult opened = access_.open(hostPath(path), kReadWrite);
        auto c = opened == FileAccessResult::Ok ? readControlFile(hostPath(path)) : std::nullopt;
        if (!c) {
            std::vector<std::string> lines = {"ORA-00202: control file: '" + path + "'"};
            for (const std::string& line :
                 osErrorLines(opened == FileAccessResult::Ok ? FileAccessResult::Missing : opened))
                lines.push_back(line);
            appendAlertLines(lines);
            return Reply::fail(
                {"ORA-00205: error in identifying control file, check alert log for more info"});
        }
        if (!control) control = c;
    }
    if (!control) {
        return Reply::fail(
            {"ORA-00205: error in identifying control file, check alert log for more info"});
    }
    if (standbyClause && control->type != "STANDBY") {
        return Reply::fail({"ORA-01665: control file is not a standby control file"});
    }
    // Before 10g a standby control file is mounted only with the standby option (STARTUP
    // NOMOUNT, then ALTER DATABASE MOUNT STANDBY DATABASE); from 10g on a plain mount (and
    // STARTUP MOUNT) recognises it. The instance stays started without its database.
    if (!standbyClause && control->type == "STANDBY" && majorVersion() < 10) {
        return Reply::fail({"ORA-01666: control file is for a standby database"});
    }
    std::string wanted = toUpper(parameter("db_name").value_or(control->dbName));
    if (wanted != toUpper(control->dbName)) {
        return Reply::fail({"ORA-01103: database name '" + control->dbName +
                            "' in control file is not '" + wanted + "'"});
    }
    loadControlFile(*control);
    db_.prepare("UPDATE sim_instance SET status = 'MOUNTED', backup_controlfile = ?")
        .bind(1, control->type == "CURRENT" && control->backup ? 1 : 0)
        .run();
    takeUpScnFromFiles();
    refreshArchiveDests();
    refreshViews();
    appendAlertLines({"Completed: ALTER DATABASE MOUNT"});
    return Reply::ok("Database altered.");
}

void OracleDatabase::beginIncarnation() {
    // The records of the earlier incarnation's archives stay; new ones carry the new SCN.
    const std::string t = now();
    // The new incarnation begins past the database's SCN, which is past every checkpoint and log
    // its files record: so past the incarnation it ends, too.
    const std::int64_t scn = advanceScn(kStatementChanges);
    // The incarnation it ends becomes the prior one (a database's first has resetlogs_time NULL,
    // its creation: the prior time is that, as V$DATABASE shows it).
    db_.prepare(
           "UPDATE sim_instance SET prior_resetlogs_change = resetlogs_change, "
           "prior_resetlogs_time = IFNULL(resetlogs_time, created), resetlogs_change = ?, "
           "resetlogs_time = ?")
        .bind(1, scn)
        .bind(2, t)
        .run();
    // Every datafile is updated with the new RESETLOGS SCN and checkpointed at it: from here on
    // its recovery needs the new incarnation's logs, from sequence 1 on, and no log of another
    // incarnation is ever applied to it.
    const std::int64_t incarnation = db_.scalarInt("SELECT incarnation FROM sim_instance", 1);
    Statement files = db_.prepare("SELECT NAME FROM v_datafile");
    Statement update = db_.prepare(
        "UPDATE v_datafile SET \"CHECKPOINT_CHANGE#\" = ?, CHECKPOINT_TIME = ? WHERE "
        "NAME = ?");
    while (files.step()) {
        const std::filesystem::path path = hostPath(files.text(0));
        std::optional<DatafileHeader> header = readDatafileHeader(path);
        if (!header) continue;
        header->resetlogs = incarnation;
        header->checkpointSequence = 0;
        header->checkpointChange = scn;
        header->checkpointTime = t;
        writeDatafile(path, *header);
        update.bind(1, scn).bind(2, t).bind(3, files.text(0)).run();
        update.reset();
    }
}

void OracleDatabase::resetOnlineLogs(std::int64_t firstSequence) {
    // The new incarnation numbers its logs from the start again; what the earlier one left
    // unarchived in the online logs is cleared with them.
    db_.exec("DELETE FROM sim_redo_event; DELETE FROM sim_pending_archive");
    // The incarnation's first log begins at its RESETLOGS SCN.
    std::int64_t scn = db_.scalarInt("SELECT resetlogs_change FROM sim_instance");
    std::string t = now();
    std::int64_t first = db_.scalarInt("SELECT MIN(\"GROUP#\") FROM v_log");
    db_.prepare(
           "UPDATE v_log SET \"SEQUENCE#\" = 0, STATUS = 'UNUSED', ARCHIVED = 'YES', "
           "\"FIRST_CHANGE#\" = 0, FIRST_TIME = NULL WHERE \"GROUP#\" <> ?")
        .bind(1, first)
        .run();
    db_.prepare(
           "UPDATE v_log SET \"SEQUENCE#\" = ?, STATUS = 'CURRENT', ARCHIVED = 'NO', "
           "\"FIRST_CHANGE#\" = ?, FIRST_TIME = ? WHERE \"GROUP#\" = ?")
        .bind(1, firstSequence)
        .bind(2, scn)
        .bind(3, t)
        .bind(4, first)
        .run();
    std::string dbName = db_.scalar("SELECT db_name FROM sim_instance").value_or("");
    std::int64_t dbid = db_.scalarInt("SELECT dbid FROM sim_instance");
    std::int64_t incarnation = db_.scalarInt("SELECT incarnation FROM sim_instance", 1);
    Statement members = db_.prepare(
        "SELECT l.MEMBER, g.\"SEQUENCE#\" FROM v_logfile l JOIN v_log g ON l.\"GROUP#\" = "
        "g.\"GROUP#\"");
    while (members.step()) {
        RedoHeader h{dbName, dbid, 1, members.integer(1), incarnation, scn, 0, t, ""};
        try {
            writeRedoFile(hostPath(members.text(0)), h, {}, &access_);
        } catch (const std::exception&) {
            appendAlertLines({"ORA-00313: open failed for members of log group"});
        }
    }
}

Reply OracleDatabase::open(const std::string& how) {
    InstanceStatus st = status();
    if (st == InstanceStatus::Started) return Reply::fail({"ORA-01507: database not mounted"});
    if (st == InstanceStatus::Open)
        return Reply::fail({"ORA-01531: a database already open by the instance"});
    bool standby = controlfileType() == "STANDBY";
    bool managed = db_.scalarInt("SELECT managed_recovery FROM sim_instance") != 0;
    std::string mode = "READ WRITE";
    if (how == "RESETLOGS") {
        if (standby) return Reply::fail({"ORA-01666: control file is for a standby database"});
        if (auto missing = missingDatafile()) return *missing;
        if (auto other = otherIncarnationDatafile()) return Reply::fail(*other);
        if (auto old = oldControlFile()) return Reply::fail(*old);
        if (auto inconsistent = inconsistentDatafile()) return Reply::fail(*inconsistent);
        // Only an incomplete recovery, or one with a backup control file, opens with RESETLOGS;
        // after a clean shutdown or a complete recovery Oracle refuses it.
        if (!backupControlFile() && db_.scalarInt("SELECT needs_resetlogs FROM sim_instance") == 0)
            return Reply::fail(
                {"ORA-01139: RESETLOGS option only valid after an incomplete database recovery"});
        db_.exec(
            "UPDATE sim_instance SET incarnation = incarnation + 1, needs_resetlogs = 0, "
            "backup_controlfile = 0");
        beginIncarnation();
        resetOnlineLogs(1);
        appendAlertLines({"RESETLOGS after incomplete recovery"});
    } else {
        if (managed && majorVersion() >= 11) {
            return Reply::fail(
                {"ORA-10456: cannot open standby database; media recovery "
                 "session may be in progress"});
        }
        if (managed) {
            return Reply::fail(
                {"ORA-01154: database busy. Open, close, mount, and dismount not allowed now"});
        }
        // A backup control file opens only with RESETLOGS.
        if (!standby && backupControlFile()) {
            return Reply::fail({how == "NORESETLOGS"
                                    ? "ORA-01588: must use RESETLOGS option for database open"
                                    : "ORA-01589: must use RESETLOGS or NORESETLOGS option for "
                                      "database open"});
        }
        if (!standby && how != "NORESETLOGS" &&
            db_.scalarInt("SELECT needs_resetlogs FROM sim_instance") != 0) {
            return Reply::fail(
                {"ORA-01589: must use RESETLOGS or NORESETLOGS option for database open"});
        }
        if (standby && how == "READ WRITE")
            return Reply::fail({"ORA-01666: control file is for a standby database"});
        if (auto missing = missingDatafile()) return *missing;
        if (auto other = otherIncarnationDatafile()) return Reply::fail(*other);
        if (auto old = oldControlFile()) return Reply::fail(*old);
        if (standby || how == "READ ONLY") mode = "READ ONLY";
        // A copy taken in backup mode is consistent only after the redo of the backup's end.
        if (mode == "READ ONLY")
            if (auto fuzzy = fuzzyDatafile()) return *fuzzy;
    }
    db_.prepare("UPDATE sim_instance SET status = 'OPEN', open_mode = ?").bind(1, mode).run();
    // An open read write writes redo, with RESETLOGS too: the SCN moves past the incarnation's
    // start. A database open read only writes none.
    if (mode == "READ WRITE") advanceScn(kStatementChanges);
    writeControlFiles();
    refreshViews();
    appendAlertLines(
        {"Completed: ALTER DATABASE OPEN" + std::string(mode == "READ ONLY" ? " READ ONLY" : "")});
    return Reply::ok("Database altered.");
}

Reply OracleDatabase::activate() {
    if (status() == InstanceStatus::Started)
        return Reply::fail({"ORA-01507: database not mounted"});
    if (status() == InstanceStatus::Open) {
        return Reply::fail(
            {"ORA-01126: database must be mounted in this instance and not open in any instance"});
    }
    if (controlfileType() != "STANDBY")
        return Reply::fail({"ORA-01665: control file is not a standby control file"});
    if (db_.scalarInt("SELECT managed_recovery FROM sim_instance") != 0) {
        return Reply::fail({"ORA-01153: an incompatible media recovery is active"});
    }
    if (auto other = otherIncarnationDatafile()) return Reply::fail(*other);
    db_.exec(
        "UPDATE sim_instance SET controlfile_type = 'CURRENT', incarnation = incarnation + 1, "
        "needs_resetlogs = 0");
    beginIncarnation();
    resetOnlineLogs(1);
    writeControlFiles();
    // From 10g on the database stays mounted as the primary and opens with ALTER DATABASE
    // OPEN; before, the new primary's instance must be shut down and started again: it is
    // left without its database mounted.
    const bool restart = majorVersion() < 10;
    if (restart) db_.exec("UPDATE sim_instance SET status = 'STARTED', open_mode = NULL");
    refreshViews();
    appendAlertLines({"ALTER DATABASE ACTIVATE [PHYSICAL] STANDBY DATABASE",
                      restart ? "ACTIVATE STANDBY: Complete - Database shutdown required"
                              : "ACTIVATE STANDBY: Complete - Database mounted as primary",
                      "Completed: ALTER DATABASE ACTIVATE STANDBY DATABASE"});
    return Reply::ok("Database altered.");
}

Reply OracleDatabase::setLogMode(bool archivelog) {
    InstanceStatus st = status();
    if (st == InstanceStatus::Started) return Reply::fail({"ORA-01507: database not mounted"});
    if (st == InstanceStatus::Open) {
        return Reply::fail(
            {"ORA-01126: database must be mounted in this instance and not open in any instance"});
    }
    if (archivelog && db_.scalarInt("SELECT clean_shutdown FROM sim_instance") == 0) {
        return Reply::fail({"ORA-00265: instance recovery required, cannot set ARCHIVELOG mode"});
    }
    db_.prepare("UPDATE sim_instance SET log_mode = ?")
        .bind(1, std::string(archivelog ? "ARCHIVELOG" : "NOARCHIVELOG"))
        .run();
    // Logs filled from here on in NOARCHIVELOG mode need no archiving, nor do those waiting.
    if (!archivelog) db_.exec("DELETE FROM sim_pending_archive");
    writeControlFiles();
    refreshViews();
    return Reply::ok("Database altered.");
}

}  // namespace sim
