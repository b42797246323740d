// Instance life cycle and structure: parameters, start-up and shut-down, mount and
// open, control files, log mode, tablespaces and the ALTER statements around them.
#include <cctype>
#include <cstdio>
#include <map>

#include "sim/oracle_db.h"
#include "sim/sql_rewrite.h"
#include "sim/text.h"

namespace sim {

namespace {

// One row of the defaults table. loadParameters walks kDefaults in order and numbers the rows it
// inserts 1, 2, 3 and so on, so a row's place here is its NUM in v_parameter. The type code is
// stored unchanged as the TYPE column.
struct DefaultParameter {
    const char* name;
    const char* value;  // nullptr: no value
    int type;           // 1 boolean, 2 string, 3 integer, 6 big integer
};

// loadParameters applies a precedence to each row: a value from the parameter file wins, then a
// value derived from the SID, the home or the release, then the value given here; nullptr leaves
// VALUE NULL. compatible and log_archive_format always have a derived value, so their nullptr here
// is never used. A name missing from this table is still accepted from a parameter file and is
// appended after these rows as a string.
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

// The redo a statement such as an open, a checkpoint, a backup's begin or end or the start of an
// incarnation writes: the SCN moves on by as much. Oracle does not say by how much; any step
// keeps the order of the numbers.
constexpr std::int64_t kStatementChanges = 3;

// Parameters that only a restart changes.
bool isStatic(const std::string& name) {
    // Used twice: loadParameters marks these rows ISSYS_MODIFIABLE 'FALSE' (every other row gets
    // 'IMMEDIATE'), and setParameter refuses any change to them that would reach memory. While the
    // instance runs, only SCOPE=SPFILE can alter one of them.
    return name == "db_name" || name == "db_block_size" || name == "control_files" ||
           name == "compatible" || name == "processes" || name == "undo_management" ||
           name == "log_archive_format" || name == "log_archive_start";
}

// Parameters that came with 10g (the recovery area): a release before knows no such name.
bool newIn10g(const std::string& name) {
    // Before release 10 these names are skipped when v_parameter is built and refused at start by
    // unknownParameterRefusal. So they can neither be shown nor set with ALTER SYSTEM, which
    // answers ORA-02065 for a name with no row.
    return name == "db_recovery_file_dest" || name == "db_recovery_file_dest_size";
}

// A parameter file naming a parameter the release does not know stops the start as the
// parameter parser reports it.
std::optional<std::vector<std::string>> unknownParameterRefusal(
    const std::map<std::string, std::string>& values, int majorVersion) {
    // From release 10 on this check refuses nothing; names outside the 10g pair are never refused
    // by it on any release.
    if (majorVersion >= 10) return std::nullopt;
    // The map iterates in name order. With both recovery-area parameters set, the error names
    // db_recovery_file_dest, which sorts before db_recovery_file_dest_size. Only the first
    // offending name is reported.
    for (const auto& [name, value] : values) {
        if (newIn10g(name))
            return std::vector<std::string>{"ORA-01078: failure in processing system parameters",
                                            "LRM-00101: unknown parameter name '" + name + "'"};
    }
    return std::nullopt;
}

// "'a','b'" as v$parameter shows it: "a, b".
std::string normaliseValue(const std::string& raw) {
    // Blank tokens and comma symbols are dropped, quoted strings lose their quotes, and everything
    // else is kept as written; the pieces are then joined with ", ". An empty or all-blank input
    // gives an empty string, which setParameter stores as NULL. startup and loadParameters both
    // normalise, so the start-up checks see the same text that v_parameter will show.
    std::vector<std::string> parts;
    for (const Token& t : tokenize(raw)) {
        if (t.kind == TokenKind::Space || (t.kind == TokenKind::Symbol && t.text == ",")) continue;
        parts.push_back(t.kind == TokenKind::String ? unquote(t.text) : t.text);
    }
    return join(parts, ", ");
}

std::string bannerPrefix(const std::string& version) {
    int major = static_cast<int>(parseInt(split(version, '.')[0]).value_or(10));
    std::string edition = major >= 12 ? std::to_string(major) + "c" : std::to_string(major) + "g";
    return "Oracle Database " + edition + " Enterprise Edition Release " + version +
           " - Production";
}

// The SGA figures are fixed. Each line left-aligns the label in 24 columns and right-aligns the
// byte count in 11, so the counts line up under each other.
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

// The solid (non-blank) tokens of a statement.
std::vector<Token> solid(const std::string& statement) {
    // Tokens are moved out of the temporary vector that tokenize returns. Callers index the result
    // by position: 0 is the verb, 1 the object, and so on.
    std::vector<Token> out;
    for (Token& t : tokenize(statement)) {
        if (t.kind != TokenKind::Space) out.push_back(std::move(t));
    }
    return out;
}

bool wordAt(const std::vector<Token>& t, std::size_t i, std::string_view word) {
    // An out-of-range position, or a token that is not an identifier (a string, number or symbol),
    // never matches. The comparison ignores case, so "mount" and "MOUNT" both match.
    return i < t.size() && t[i].kind == TokenKind::Ident && iequals(t[i].text, word);
}

std::optional<std::int64_t> sizeBytes(const std::vector<Token>& t, std::size_t i) {
    // SIZE 100M arrives as the number 100 and the name M.
    if (i >= t.size() || t[i].kind != TokenKind::Number) return std::nullopt;
    // A number that does not parse counts as 0. A following identifier other than K, M or G (in
    // any case) leaves the count in bytes. The unit token is only looked at, never consumed.
    // Example: SIZE 100M gives 100 * 1024 * 1024 = 104857600.
    std::int64_t n = parseInt(t[i].text).value_or(0);
    if (i + 1 < t.size() && t[i + 1].kind == TokenKind::Ident) {
        std::string unit = toUpper(t[i + 1].text);
        if (unit == "K") n *= 1024;
        if (unit == "M") n *= 1024 * 1024;
        if (unit == "G") n *= 1024LL * 1024 * 1024;
    }
    return n;
}

// A destination parameter in use: set to something other than a null string ("" or ' ').
bool inUse(const std::map<std::string, std::string>& values, const std::string& name) {
    // Values reach here already normalised, so a quoted blank has lost its quotes. Trimming then
    // makes any all-blank value count as unset.
    auto it = values.find(name);
    return it != values.end() && !trim(it->second).empty();
}

bool isNumberedDestination(const std::string& name) {
    // The suffix after the prefix must parse as an integer. So log_archive_dest_state_1 (suffix
    // "state_1") is not a numbered destination, and neither is log_archive_dest itself (no
    // suffix); log_archive_dest_2 is one.
    const std::string prefix = "log_archive_dest_";
    return name.size() > prefix.size() && name.compare(0, prefix.size(), prefix) == 0 &&
           parseInt(name.substr(prefix.size())).has_value();
}

// What archives beside LOG_ARCHIVE_DEST / LOG_ARCHIVE_DUPLEX_DEST and cannot go with them: the
// lowest LOG_ARCHIVE_DEST_n in use, else a recovery area; nothing when neither is in use.
std::optional<std::string> incompatibleWithPlainDestination(
    const std::map<std::string, std::string>& values) {
    // This picks the lowest number, not the first in map order: map order is by text, where
    // log_archive_dest_10 sorts before log_archive_dest_2. The 17 characters skipped are the
    // length of "log_archive_dest_". Example: with _10 and _3 both set the result is
    // "LOG_ARCHIVE_DEST_3".
    std::optional<std::int64_t> lowest;
    for (const auto& [name, value] : values) {
        if (!isNumberedDestination(name) || trim(value).empty()) continue;
        std::int64_t n = parseInt(name.substr(17)).value_or(0);
        if (!lowest || n < *lowest) lowest = n;
    }
    if (lowest) return "LOG_ARCHIVE_DEST_" + std::to_string(*lowest);
    // A recovery area is named only when no numbered destination is in use.
    if (inUse(values, "db_recovery_file_dest")) return std::string("db_recovery_file_dest");
    return std::nullopt;
}

bool plainDestinationInUse(const std::map<std::string, std::string>& values) {
    return inUse(values, "log_archive_dest") || inUse(values, "log_archive_duplex_dest");
}

// LOG_ARCHIVE_DEST and LOG_ARCHIVE_DUPLEX_DEST cannot be used with LOG_ARCHIVE_DEST_n or a
// recovery area: an instance whose parameters hold both does not start.
std::optional<std::string> archiveDestinationConflict(
    const std::map<std::string, std::string>& values) {
    // Example: log_archive_dest='/arch' together with log_archive_dest_1='LOCATION=/x' gives
    // "ORA-16019: cannot use LOG_ARCHIVE_DEST_1 with ...". With neither plain parameter set,
    // numbered destinations and a recovery area may be combined freely.
    if (!plainDestinationInUse(values)) return std::nullopt;
    auto other = incompatibleWithPlainDestination(values);
    if (!other) return std::nullopt;
    return "ORA-16019: cannot use " + *other + " with LOG_ARCHIVE_DEST or LOG_ARCHIVE_DUPLEX_DEST";
}

// A LOG_ARCHIVE_FORMAT with a variable the release does not know stops the start. Before 10g
// only %s, %S, %t and %T are known (%r, the RESETLOGS_ID, %a and %d came with 10g). With
// COMPATIBLE 10.0 or higher (10g's default, and the least 11g allows) a format set in the
// parameter file must hold the sequence, the thread and the RESETLOGS_ID (ORA-19905 at the
// start); a 10g database kept at a lower COMPATIBLE may name its archives without them.
std::optional<std::string> archiveFormatRefusal(const std::map<std::string, std::string>& values,
                                                int majorVersion,
                                                const std::string& unsetCompatible) {
    // An unset format passes on any release. The release default is applied later, in
    // loadParameters, without passing through this check.
    const auto format = values.find("log_archive_format");
    if (format == values.end()) return std::nullopt;
    const auto compatible = values.find("compatible");
    // An explicit COMPATIBLE decides; otherwise the release's default, passed in by the caller,
    // does.
    const bool from10g =
        compatibleFrom10g(compatible == values.end() ? unsetCompatible : compatible->second);
    // The scan steps over each '%' and the character after it, so a '%' in the last position has
    // no variable and is ignored. "%%" is allowed but does not count towards completeness. Case is
    // folded after the known check, so %S and %T count as %s and %t. Example: on 9.2,
    // "arch_%t_%s_%r.arc" stops at 'r' with ORA-00294. On 10.2 with compatible 10.2.0,
    // "arch_%t_%s.arc" passes the scan but lacks r, giving ORA-19905.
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

// The lines of a file that could not be created: ORA-27038 when it exists already, else
// ORA-27040 with the reason (a missing folder, or one the instance's owner may not write).
std::vector<std::string> fileCreateError(const std::string& kind, const std::string& path,
                                         bool exists,
                                         FileAccessResult why = FileAccessResult::Missing) {
    // The first line is the caller's own ORA line followed by the path. Any reason other than
    // Missing is reported as Linux error 13, so NoSearch and Denied read the same.
    std::vector<std::string> lines{kind + " '" + path + "'"};
    if (exists) {
        lines.push_back("ORA-27038: created file already exists");
        lines.push_back("Additional information: 1");
    } else {
        lines.push_back("ORA-27040: file create error, unable to create file");
        lines.push_back(why == FileAccessResult::Missing
                            ? "Linux-x86_64 Error: 2: No such file or directory"
                            : "Linux-x86_64 Error: 13: Permission denied");
    }
    return lines;
}

FileAccessResult failureOf(const std::exception& e) {
    // Only a FileError carries the access result. Any other exception is reported as a missing
    // file (Linux error 2).
    const auto* file = dynamic_cast<const FileError*>(&e);
    return file ? file->result : FileAccessResult::Missing;
}

}  // namespace

void OracleDatabase::loadParameters(const Parameters& fromFile,
                                    const std::optional<std::string>& spfile) {
    // With no home recorded, the derived paths start at the root, for example "/rdbms/log".
    std::string home = db_.scalar("SELECT oracle_home FROM sim_instance").value_or("");
    std::map<std::string, std::string> explicitValues;
    for (const auto& [name, value] : fromFile) explicitValues[name] = normaliseValue(value);
    // The table is cleared first, so a restart keeps no rows, NUM values or ALTER SYSTEM values
    // from the previous instance.
    db_.exec("DELETE FROM v_parameter");
    Statement insert = db_.prepare(
        "INSERT INTO v_parameter(NUM, NAME, TYPE, VALUE, DISPLAY_VALUE, ISDEFAULT, "
        "ISSES_MODIFIABLE, ISSYS_MODIFIABLE, DESCRIPTION) VALUES (?, ?, ?, ?, ?, ?, 'FALSE', ?, "
        "'')");
    // The counter is shared by both loops below. Parameters unknown to kDefaults therefore get the
    // numbers after the last kDefaults row.
    int num = 1;
    auto add = [&](const std::string& name, const std::optional<std::string>& value, int type,
                   bool isDefault) {
        // VALUE and DISPLAY_VALUE are bound the same text; a nullopt binds NULL to both.
        insert.bind(1, num++).bind(2, name).bind(3, type).bind(4, value).bind(5, value);
        insert.bind(6, std::string(isDefault ? "TRUE" : "FALSE"));
        insert.bind(7, std::string(isStatic(name) ? "FALSE" : "IMMEDIATE"));
        insert.run();
        // reset lets the one prepared statement be bound again for the next row.
        insert.reset();
    };
    // Without db_name the SID stands in, and service_names and db_unique_name follow whichever is
    // used. Example: SID orcl with no db_name gives all three as "orcl", and sim_instance.db_name
    // becomes "ORCL".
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
    // Only a start from the default server parameter file passes a path. After PFILE= or a text
    // init file, spfile keeps its NULL default.
    if (spfile) derived["spfile"] = *spfile;
    for (const DefaultParameter& d : kDefaults) {
        std::string name = d.name;
        // The release check runs before the explicit check. startup has already refused such names
        // when they came from the file, so no explicit value is lost here.
        if (majorVersion() < 10 && newIn10g(name)) continue;
        // Erasing the name leaves explicitValues holding only names kDefaults does not know, which
        // the loop after this one appends.
        if (explicitValues.count(name)) {
            add(name, explicitValues[name], d.type, false);
            explicitValues.erase(name);
        } else if (derived.count(name)) {
            add(name, derived[name], d.type, true);
        } else {
            add(name, d.value ? std::optional<std::string>(d.value) : std::nullopt, d.type, true);
        }
    }
    // These come in name order, as the map holds them. Each is typed as a string and is never a
    // default.
    for (const auto& [name, value] : explicitValues) add(name, value, 2, false);
    db_.exec("DELETE FROM v_controlfile");
    // v_controlfile gets one row per listed path, in the order the parameter gives them.
    Statement ctl = db_.prepare("INSERT INTO v_controlfile VALUES (NULL, ?, 'NO', 16384, 430)");
    // controlFilePaths reads control_files through v_parameter, so it must run after the rows
    // above are inserted.
    for (const std::string& path : controlFilePaths()) {
        ctl.bind(1, path).run();
        ctl.reset();
    }
    db_.prepare("UPDATE sim_instance SET db_name = ?").bind(1, toUpper(dbName)).run();
    // refreshArchiveDests reads the destination parameters just loaded, so it comes last.
    refreshArchiveDests();
}

std::vector<std::string> OracleDatabase::controlFilePaths() {
    // Splitting on commas and trimming undoes the ", " join of normaliseValue: "/u01/c1.ctl,
    // /u02/c2.ctl" gives two paths. Empty pieces are dropped, so an unset parameter gives no
    // paths, which mount reports as ORA-00205.
    std::vector<std::string> paths;
    for (const std::string& p : split(parameter("control_files").value_or(""), ',')) {
        std::string t = trim(p);
        if (!t.empty()) paths.push_back(t);
    }
    return paths;
}

void OracleDatabase::refreshArchiveDests() {
    std::string home = db_.scalar("SELECT oracle_home FROM sim_instance").value_or("");
    // Keyed by DEST_ID. A destination with no archived log in this incarnation shows sequence 0
    // below.
    std::map<int, std::int64_t> lastSequence;
    {
        // The current incarnation's: the records of the earlier ones stay, numbered apart.
        Statement s = db_.prepare(
            "SELECT DEST_ID, MAX(\"SEQUENCE#\") FROM v_archived_log WHERE \"RESETLOGS_CHANGE#\" = "
            "(SELECT resetlogs_change FROM sim_instance) GROUP BY DEST_ID");
        while (s.step()) lastSequence[static_cast<int>(s.integer(0))] = s.integer(1);
    }
    // One row of v_archive_dest before it is written. It stays INACTIVE unless a value gives it a
    // location or a service.
    struct Dest {
        std::optional<std::string> destination;
        std::string target = "PRIMARY";
        std::string status = "INACTIVE";
    };
    // Every id from 1 to 10 gets an entry in the loop below, set or not, so v_archive_dest always
    // holds ten rows.
    std::map<int, Dest> dests;
    std::string plain = trim(parameter("log_archive_dest").value_or(""));
    std::string duplex = trim(parameter("log_archive_duplex_dest").value_or(""));
    bool anyLocal = false;
    for (int id = 1; id <= 10; ++id) {
        std::string n = std::to_string(id);
        // Each LOG_ARCHIVE_DEST_n is read trimmed. An unset one is empty and leaves its entry
        // INACTIVE.
        std::string value = trim(parameter("log_archive_dest_" + n).value_or(""));
        // LOG_ARCHIVE_DEST and LOG_ARCHIVE_DUPLEX_DEST show as the first two destinations.
        if (id == 1 && value.empty() && !plain.empty()) value = "LOCATION=" + plain;
        // LOG_ARCHIVE_DUPLEX_DEST is shown only when LOG_ARCHIVE_DEST is also set, and only where
        // LOG_ARCHIVE_DEST_2 is empty.
        if (id == 2 && value.empty() && !plain.empty() && !duplex.empty())
            value = "LOCATION=" + duplex;
        Dest& d = dests[id];
        // The value is split into words, and attributes are matched by prefix ignoring case; 9 and
        // 8 are the lengths of "LOCATION=" and "SERVICE=". Example: "SERVICE=stby REOPEN=60" gives
        // destination "stby" with target STANDBY. If both attributes appear, the later word sets
        // the destination, but a SERVICE anywhere leaves the target STANDBY.
        for (const std::string& attribute : splitWords(value)) {
            if (istartsWith(attribute, "LOCATION=")) d.destination = attribute.substr(9);
            if (istartsWith(attribute, "SERVICE=")) {
                d.destination = attribute.substr(8);
                d.target = "STANDBY";
            }
        }
        if (d.destination) {
            // Only a LOCATION destination counts as local. Service-only settings still leave room
            // for the implicit destination below.
            if (d.target == "PRIMARY") anyLocal = true;
            // Only "defer", in any case, makes a destination DEFERRED. A missing state parameter
            // (ids 3 to 10 have no default row) counts as enabled.
            bool deferred =
                iequals(parameter("log_archive_dest_state_" + n).value_or("enable"), "defer");
            d.status = deferred ? "DEFERRED" : "VALID";
        }
    }
    // This is also reached when only SERVICE destinations are set.
    if (!anyLocal) {
        // No local destination given: with a recovery area Oracle archives there, through an
        // implicit LOG_ARCHIVE_DEST_10; without one into the home's dbs/arch folder.
        auto recoveryArea = parameter("db_recovery_file_dest");
        bool toRecoveryArea = recoveryArea && !trim(*recoveryArea).empty();
        // The implicit destination goes to id 10 when there is a recovery area, otherwise to id 1.
        // If that id already has a destination, such as a standby service, it is left alone and no
        // local destination is added.
        Dest& d = dests[toRecoveryArea ? 10 : 1];
        if (!d.destination) {
            d.destination = toRecoveryArea ? kRecoveryAreaDestination : home + "/dbs/arch";
            d.status = "VALID";
        }
    }
    // The view is rebuilt completely on each call, so it reflects the parameters and archived logs
    // as they stand now.
    db_.exec("DELETE FROM v_archive_dest");
    Statement insert = db_.prepare(
        "INSERT INTO v_archive_dest VALUES (?, ?, ?, 'OPTIONAL', ?, 'ARCH', ?, ?, NULL)");
    for (const auto& [id, d] : dests) {
        insert.bind(1, id).bind(2, "LOG_ARCHIVE_DEST_" + std::to_string(id)).bind(3, d.status);
        insert.bind(4, d.target).bind(5, d.destination);
        // A destination with no archived log in the current incarnation shows sequence 0.
        if (lastSequence.count(id))
            insert.bind(6, lastSequence[id]);
        else
            insert.bind(6, std::int64_t{0});
        insert.run();
        insert.reset();
    }
}

std::vector<std::pair<int, std::string>> OracleDatabase::validArchiveDests() {
    // Only local destinations that are VALID are returned, in ascending id. Deferred, inactive and
    // standby targets are left out.
    std::vector<std::pair<int, std::string>> out;
    Statement s = db_.prepare(
        "SELECT DEST_ID, DESTINATION FROM v_archive_dest WHERE STATUS = 'VALID' AND "
        "TARGET = 'PRIMARY' AND DESTINATION IS NOT NULL ORDER BY DEST_ID");
    while (s.step()) out.emplace_back(static_cast<int>(s.integer(0)), s.text(1));
    return out;
}

std::string OracleDatabase::recoveryAreaArchiveFolder() {
    // Trailing slashes are stripped, but a bare "/" is kept. Example: "/fra/" with db_unique_name
    // orcl gives "/fra/ORCL/archivelog/" followed by the day as YYYY_MM_DD. If now() cannot be
    // parsed, the day is empty and the path ends in "/".
    std::string area = trim(parameter("db_recovery_file_dest").value_or(""));
    while (area.size() > 1 && area.back() == '/') area.pop_back();
    std::string unique = toUpper(parameter("db_unique_name").value_or(entry_.sid));
    auto today = parseCanonical(now());
    std::string day = today ? formatDate(*today, "YYYY_MM_DD") : "";
    return area + "/" + unique + "/archivelog/" + day;
}

std::string OracleDatabase::archiveName(std::int64_t sequence, const std::string& destination) {
    // The match ignores case, against the value refreshArchiveDests stores for the implicit
    // recovery-area destination.
    if (iequals(destination, kRecoveryAreaDestination)) {
        // Oracle names the file itself, in a folder of the day; LOG_ARCHIVE_FORMAT is not
        // used. "%u" stands for the unique part that only the archiver knows.
        return recoveryAreaArchiveFolder() + "/o1_mf_1_" + std::to_string(sequence) + "_" +
               kUniquePart + "_.arc";
    }
    // The format falls back to the release default when the parameter has no value.
    std::string format =
        parameter("log_archive_format").value_or(defaultArchiveFormat(majorVersion()));
    // %r and %R are both built from the fixed base plus the incarnation number, so a new
    // incarnation changes every name that uses them. The thread is always 1.
    std::int64_t incarnation = db_.scalarInt("SELECT incarnation FROM sim_instance", 1);
    std::int64_t dbid = db_.scalarInt("SELECT dbid FROM sim_instance");
    std::string resetlogsId = std::to_string(600000000 + incarnation);
    std::string name;
    // Example: format "%t_%s.arc" with sequence 42 and destination "/arch/" gives
    // "/arch/1_42.arc".
    for (std::size_t i = 0; i < format.size(); ++i) {
        // Ordinary characters, and a '%' in the last position, are copied unchanged.
        if (format[i] != '%' || i + 1 == format.size()) {
            name += format[i];
            continue;
        }
        char c = format[++i];
        switch (c) {
            case 's':
                name += std::to_string(sequence);
                break;
            case 'S':
                name += zeroPad(sequence, 10);
                break;
            case 't':
                name += "1";
                break;
            case 'T':
                name += zeroPad(1, 4);
                break;
            case 'r':
                name += resetlogsId;
                break;
            case 'R':
                name += zeroPad(600000000 + incarnation, 10);
                break;
            case 'd': {
                char hex[32];
                // %d gives the DBID in lower-case hexadecimal without leading zeros.
                std::snprintf(hex, sizeof hex, "%llx", static_cast<unsigned long long>(dbid));
                name += hex;
                break;
            }
            case 'a':
                // %a keeps the DBID's last eight decimal digits.
                name += std::to_string(dbid % 100000000);
                break;
            case '%':
                name += '%';
                break;
            // Any other variable is copied with its '%', so "%x" stays "%x".
            default:
                name += '%';
                name += c;
        }
    }
    // Trailing slashes of the destination are stripped (a bare "/" is kept), so exactly one "/"
    // separates folder and name.
    std::string dir = destination;
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    return dir + "/" + name;
}

std::optional<std::string> OracleDatabase::displayedOpenMode() {
    Statement s = db_.prepare(
        "SELECT status, open_mode, controlfile_type, managed_recovery FROM sim_instance");
    // sim_instance holds a single row; one step reads it.
    s.step();
    // Any status other than OPEN shows no open mode. An OPEN row with a NULL open_mode counts as
    // READ WRITE.
    if (s.text(0) != "OPEN") return std::nullopt;
    std::string mode = s.optText(1).value_or("READ WRITE");
    // A standby open read only while managed recovery applies (11g and later).
    if (mode == "READ ONLY" && s.text(2) == "STANDBY" && s.integer(3) != 0 && majorVersion() >= 11)
        return "READ ONLY WITH APPLY";
    return mode;
}

void OracleDatabase::refreshViews() {
    // The open mode shown comes from displayedOpenMode rather than the raw column. So a standby
    // under managed recovery on 11g and later shows READ ONLY WITH APPLY in v_database.
    Statement s = db_.prepare(
        "SELECT db_name, dbid, version, status, open_mode, controlfile_type, log_mode, "
        "current_scn, "
        "startup_time, created, incarnation, managed_recovery, resetlogs_change, "
        "IFNULL(resetlogs_time, created), prior_resetlogs_change, prior_resetlogs_time FROM "
        "sim_instance");
    s.step();
    std::string name = s.text(0);
    std::int64_t dbid = s.integer(1);
    std::string version = s.text(2);
    std::string st = s.text(3);
    std::optional<std::string> openMode = displayedOpenMode();
    std::string ctlType = s.text(5);
    std::string logMode = s.text(6);
    std::int64_t scn = s.integer(7);
    std::optional<std::string> startupTime = s.optText(8);
    std::optional<std::string> created = s.optText(9);
    std::int64_t resetlogsChange = s.integer(12);
    // resetlogs_time falls back to the creation time in the query, because a first incarnation has
    // none.
    std::optional<std::string> resetlogsTime = s.optText(13);
    std::int64_t priorChange = s.integer(14);
    std::optional<std::string> priorTime = s.optText(15);
    bool standby = ctlType == "STANDBY";
    // All three views are emptied and rewritten, so each holds exactly the rows inserted below.
    db_.exec("DELETE FROM v_database; DELETE FROM v_instance; DELETE FROM v_version");
    Statement database = db_.prepare(
        "INSERT INTO v_database VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 'MAXIMUM PERFORMANCE', ?, "
        "?, ?, ?, 'NO', 'NO', 'Linux x86 64-bit')");
    database.bind(1, dbid).bind(2, name).bind(3, created).bind(4, resetlogsChange);
    database.bind(5, resetlogsTime).bind(6, priorChange).bind(7, priorTime).bind(8, logMode);
    database.bind(9, scn).bind(10, ctlType);
    // Any state other than OPEN shows MOUNTED, including a started instance with no database
    // mounted.
    database.bind(11, std::string(st == "OPEN" ? openMode.value_or("READ WRITE") : "MOUNTED"));
    // A standby control file makes the role PHYSICAL STANDBY and the switchover status SESSIONS
    // ACTIVE. Otherwise they are PRIMARY and NOT ALLOWED.
    database.bind(12, std::string(standby ? "PHYSICAL STANDBY" : "PRIMARY"));
    database.bind(13, std::string(standby ? "SESSIONS ACTIVE" : "NOT ALLOWED"));
    // Column 15 gets the current SCN on a primary and 0 on a standby.
    database.bind(14, name).bind(15, standby ? std::int64_t{0} : scn);
    database.run();
    Statement instance = db_.prepare(
        "INSERT INTO v_instance VALUES (1, ?, ?, ?, ?, ?, 'NO', 1, ?, 'ALLOWED', 'NO', 'ACTIVE', "
        "'PRIMARY_INSTANCE', 'NORMAL')");
    instance.bind(1, entry_.sid).bind(2, entry_.host).bind(3, version).bind(4, startupTime);
    // A DOWN instance is shown as STARTED in v_instance.
    instance.bind(5, st == "DOWN" ? std::string("STARTED") : st);
    // From 10g the archiver counts as running whenever the database is in ARCHIVELOG mode and
    // mounted or open. Before 10g only the archiver_started flag counts, which is set at startup
    // from LOG_ARCHIVE_START or by ARCHIVE LOG START/STOP. Example: a 9.2 database in ARCHIVELOG
    // mode started with LOG_ARCHIVE_START=FALSE shows STOPPED.
    const bool archiving = majorVersion() >= 10
                               ? logMode == "ARCHIVELOG" && st != "STARTED"
                               : db_.scalarInt("SELECT archiver_started FROM sim_instance") != 0;
    // FAILED: the archiver could not archive a log the last time it tried, and tries again.
    instance.bind(6, std::string(!archiving ? "STOPPED" : archiverStuck() ? "FAILED" : "STARTED"));
    instance.run();
    Statement banner = db_.prepare("INSERT INTO v_version VALUES (?)");
    // v_version gets five lines in this order, each built from the version text.
    for (const std::string& line :
         {bannerPrefix(version), "PL/SQL Release " + version + " - Production",
          "CORE\t" + version + "\tProduction",
          "TNS for Linux: Version " + version + " - Production",
          "NLSRTL Version " + version + " - Production"}) {
        banner.bind(1, line).run();
        banner.reset();
    }
}

ControlFile OracleDatabase::controlFileFromState(const std::string& type) {
    // Takes a snapshot of the mounted structure from the sim tables; it is the inverse of
    // loadControlFile. The type argument is copied in unchanged. NULL times are read as "" so that
    // loadControlFile can turn them back into NULL.
    ControlFile c;
    Statement inst = db_.prepare(
        "SELECT db_name, dbid, incarnation, log_mode, resetlogs_change, IFNULL(resetlogs_time, "
        "''), prior_resetlogs_change, IFNULL(prior_resetlogs_time, '') FROM sim_instance");
    inst.step();
    c.type = type;
    c.dbName = inst.text(0);
    c.dbid = inst.integer(1);
    // The control file's resetlogs field carries the incarnation number.
    c.resetlogs = inst.integer(2);
    c.logMode = inst.text(3);
    c.resetlogsChange = inst.integer(4);
    c.resetlogsTime = inst.text(5);
    c.priorResetlogsChange = inst.integer(6);
    c.priorResetlogsTime = inst.text(7);
    // Datafiles and tempfiles share one query shape; only datafiles also read their checkpoint SCN
    // and time, kept per file number. Both lists are in file-number order and name each file's
    // tablespace through the join, so a file whose TS# has no v_tablespace row is left out.
    for (const char* table : {"v_datafile", "v_tempfile"}) {
        const bool datafiles = std::string(table) == "v_datafile";
        Statement s = db_.prepare(
            std::string("SELECT f.\"FILE#\", t.NAME, f.\"TS#\", f.BYTES, f.NAME") +
            (datafiles ? ", f.\"CHECKPOINT_CHANGE#\", IFNULL(f.CHECKPOINT_TIME, '')" : "") +
            " FROM " + table +
            " f JOIN v_tablespace t ON f.\"TS#\" = t.\"TS#\" ORDER BY f.\"FILE#\"");
        while (s.step()) {
            ControlFile::File f{s.integer(0), s.text(1), s.integer(2), s.integer(3), s.text(4)};
            if (datafiles) c.checkpoints[f.number] = {s.integer(5), s.text(6)};
            (datafiles ? c.datafiles : c.tempfiles).push_back(f);
        }
    }
    // Groups come in group order. A second query reads each group's members in insertion order
    // (rowid), which keeps the member order stable across a write and a reload.
    Statement groups = db_.prepare(
        "SELECT \"GROUP#\", \"SEQUENCE#\", BYTES, STATUS, ARCHIVED, \"FIRST_CHANGE#\", "
        "IFNULL(FIRST_TIME, '') FROM v_log ORDER BY \"GROUP#\"");
    while (groups.step()) {
        ControlFile::Group g{
            groups.integer(0), groups.integer(1), groups.integer(2), groups.text(3),
            groups.text(4),    groups.integer(5), groups.text(6),    {}};
        Statement members =
            db_.prepare("SELECT MEMBER FROM v_logfile WHERE \"GROUP#\" = ? ORDER BY rowid");
        members.bind(1, g.group);
        while (members.step()) g.members.push_back(members.text(0));
        c.groups.push_back(g);
    }
    // Every incarnation's records, each with its own: the same sequence is in each of them.
    Statement history = db_.prepare(
        "SELECT \"SEQUENCE#\", \"FIRST_CHANGE#\", \"NEXT_CHANGE#\", STAMP, IFNULL(FIRST_TIME, ''), "
        "IFNULL((SELECT NEXT_TIME FROM v_archived_log a WHERE a.\"SEQUENCE#\" = h.\"SEQUENCE#\" "
        "AND a.\"RESETLOGS_CHANGE#\" = h.\"RESETLOGS_CHANGE#\" LIMIT 1), ''), "
        "\"RESETLOGS_CHANGE#\" FROM v_log_history h ORDER BY RECID");
    // Records of every incarnation, in RECID order. The next time comes from the archived log with
    // the same sequence in the same incarnation, or "" when none was archived.
    while (history.step()) {
        c.history.push_back({history.integer(0), history.integer(1), history.integer(2),
                             history.integer(3), history.text(4), history.text(5),
                             history.integer(6)});
    }
    // A control file taken as a backup is written as one, without checkpoint records.
    if (type == "CURRENT" && backupControlFile()) {
        // backupControlFile reads the flag in sim_instance. So once a backup control file is
        // mounted, every later write of a CURRENT control file stays a backup until OPEN RESETLOGS
        // clears the flag.
        c.backup = true;
        c.checkpoints.clear();
    }
    return c;
}

void OracleDatabase::writeControlFiles() {
    // Every path gets the same snapshot, typed as the control file in use. A path that cannot be
    // written is reported in the alert log with ORA-00206, ORA-00202 and the OS error, and the
    // loop goes on to the next path; the caller is not told.
    ControlFile c = controlFileFromState(controlfileType());
    for (const std::string& path : controlFilePaths()) {
        try {
            writeControlFile(hostPath(path), c, &access_);
        } catch (const std::exception& e) {
            std::vector<std::string> lines = {
                "ORA-00206: error in writing (block 1, # blocks 1) of control file",
                "ORA-00202: control file: '" + path + "'"};
            for (const std::string& line : osErrorLines(failureOf(e))) lines.push_back(line);
            appendAlertLines(lines);
        }
    }
}

void OracleDatabase::loadControlFile(const ControlFile& c) {
    // mount calls this with the first readable control file. The structural tables, the log
    // history and v_recovery_log are all emptied first, so nothing of the previously mounted
    // structure survives.
    Statement instance = db_.prepare(
        "UPDATE sim_instance SET db_name = ?, dbid = ?, incarnation = ?, log_mode = ?, "
        "controlfile_type = ?, resetlogs_change = ?, resetlogs_time = ?, prior_resetlogs_change "
        "= ?, prior_resetlogs_time = ?");
    instance.bind(1, c.dbName)
        .bind(2, c.dbid)
        .bind(3, c.resetlogs)
        .bind(4, c.logMode)
        .bind(5, c.type)
        .bind(6, c.resetlogsChange);
    // An empty time becomes NULL, undoing what controlFileFromState did.
    if (c.resetlogsTime.empty())
        instance.bindNull(7);
    else
        instance.bind(7, c.resetlogsTime);
    instance.bind(8, c.priorResetlogsChange);
    if (c.priorResetlogsTime.empty())
        instance.bindNull(9);
    else
        instance.bind(9, c.priorResetlogsTime);
    instance.run();
    db_.exec(
        "DELETE FROM v_tablespace; DELETE FROM v_datafile; DELETE FROM v_tempfile; "
        "DELETE FROM v_log; DELETE FROM v_logfile; DELETE FROM v_log_history; "
        "DELETE FROM v_recovery_log");
    // Tablespaces are rebuilt from the files that name them, one row per TS#. A tablespace with no
    // files is not recreated.
    std::map<std::int64_t, std::string> tablespaces;
    for (const auto* files : {&c.datafiles, &c.tempfiles}) {
        for (const auto& f : *files) tablespaces[f.tablespaceNumber] = f.tablespace;
    }
    Statement ts = db_.prepare("INSERT INTO v_tablespace VALUES (?, ?, 'YES', 'NO', 'YES', NULL)");
    for (const auto& [number, name] : tablespaces) {
        ts.bind(1, number).bind(2, name).run();
        ts.reset();
    }
    Statement df = db_.prepare(
        "INSERT INTO v_datafile VALUES (?, 1, ?, ?, ?, ?, 'READ WRITE', ?, ?, ?, ?, ?, 8192, ?)");
    // Every datafile and tempfile takes the instance's creation time as its own creation time, or
    // now when none is recorded.
    std::string created = db_.scalar("SELECT created FROM sim_instance").value_or(now());
    for (const auto& f : c.datafiles) {
        // The checkpoint the control file recorded; a control file without records (a backup
        // control file) takes the headers' own.
        auto header = readDatafileHeader(hostPath(f.name));
        // The header on disk gives the starting point, and a recorded checkpoint overrides it. A
        // file whose header cannot be read and that has no record starts at SCN 0 with no time.
        std::int64_t change = header ? header->checkpointChange : 0;
        std::string time = header ? header->checkpointTime : "";
        if (auto recorded = c.checkpoints.find(f.number); recorded != c.checkpoints.end()) {
            change = recorded->second.change;
            time = recorded->second.time;
        }
        df.bind(1, f.number).bind(2, created).bind(3, f.tablespaceNumber).bind(4, f.number);
        // Files of TS# 0 are shown with status SYSTEM; all others are ONLINE.
        df.bind(5, std::string(f.tablespaceNumber == 0 ? "SYSTEM" : "ONLINE"));
        df.bind(6, change);
        if (!time.empty())
            df.bind(7, time);
        else
            df.bindNull(7);
        // Sizes are in bytes; the block count is bytes divided by the fixed 8192-byte block.
        df.bind(8, f.bytes).bind(9, f.bytes / 8192).bind(10, f.bytes).bind(11, f.name);
        df.run();
        df.reset();
        // Only files with no v_backup row get one, so a backup status already in the table is kept
        // across a remount.
        db_.prepare(
               "INSERT INTO v_backup SELECT ?, 'NOT ACTIVE', 0, NULL WHERE NOT EXISTS "
               "(SELECT 1 FROM v_backup WHERE \"FILE#\" = ?)")
            .bind(1, f.number)
            .bind(2, f.number)
            .run();
        // Free space is set once per file, at four tenths of its size. Example: 104857600 bytes
        // give 104857600 / 10 * 4 = 41943040 bytes, or 5120 blocks. An existing row is kept.
        db_.prepare(
               "INSERT INTO dba_free_space SELECT ?, ?, 2, ?, ?, ? WHERE NOT EXISTS "
               "(SELECT 1 FROM dba_free_space WHERE FILE_ID = ?)")
            .bind(1, f.tablespace)
            .bind(2, f.number)
            .bind(3, f.bytes / 10 * 4)
            .bind(4, f.bytes / 10 * 4 / 8192)
            .bind(5, f.number)
            .bind(6, f.number)
            .run();
    }
    Statement tf = db_.prepare(
        "INSERT INTO v_tempfile VALUES (?, 1, ?, ?, ?, 'ONLINE', 'READ WRITE', ?, ?, ?, 8192, ?)");
    for (const auto& f : c.tempfiles) {
        tf.bind(1, f.number).bind(2, created).bind(3, f.tablespaceNumber).bind(4, f.number);
        tf.bind(5, f.bytes).bind(6, f.bytes / 8192).bind(7, f.bytes).bind(8, f.name).run();
        tf.reset();
    }
    // Each group's members are inserted right after the group, and the group's member count is
    // taken from the list.
    Statement group = db_.prepare("INSERT INTO v_log VALUES (?, 1, ?, ?, ?, ?, ?, ?, ?)");
    Statement member = db_.prepare("INSERT INTO v_logfile VALUES (?, NULL, 'ONLINE', ?, 'NO')");
    for (const auto& g : c.groups) {
        group.bind(1, g.group)
            .bind(2, g.sequence)
            .bind(3, g.bytes)
            .bind(4, static_cast<std::int64_t>(g.members.size()))
            .bind(5, g.archived)
            .bind(6, g.status)
            .bind(7, g.firstChange);
        if (g.firstTime.empty())
            group.bindNull(8);
        else
            group.bind(8, g.firstTime);
        group.run();
        group.reset();
        for (const auto& m : g.members) {
            member.bind(1, g.group).bind(2, m).run();
            member.reset();
        }
    }
    Statement history = db_.prepare("INSERT INTO v_log_history VALUES (?, ?, 1, ?, ?, ?, ?, ?)");
    // RECIDs are renumbered from 1 in the control file's order; the stamps keep their recorded
    // values.
    std::int64_t recid = 1;
    for (const auto& h : c.history) {
        history.bind(1, recid++).bind(2, h.stamp).bind(3, h.sequence).bind(4, h.firstChange);
        if (h.firstTime.empty())
            history.bindNull(5);
        else
            history.bind(5, h.firstTime);
        history.bind(6, h.nextChange).bind(7, h.resetlogsChange).run();
        history.reset();
    }
    // next_stamp never goes backwards and ends past every loaded stamp. With no history the
    // maximum reads as 0, so next_stamp is at least 1.
    std::int64_t maxStamp = db_.scalarInt("SELECT MAX(STAMP) FROM v_log_history", 0);
    db_.prepare("UPDATE sim_instance SET next_stamp = MAX(next_stamp, ?)")
        .bind(1, maxStamp + 1)
        .run();
}

std::optional<Reply> OracleDatabase::missingDatafile() {
    // Datafiles are checked in file order, and the first failure decides the reply. A file that
    // opens, or fails in any way other than the cases below, passes.
    Statement s = db_.prepare("SELECT \"FILE#\", NAME FROM v_datafile ORDER BY \"FILE#\"");
    while (s.step()) {
        // DBWR opens every datafile for reading and writing, as the instance's owner.
        const FileAccessResult opened = access_.open(hostPath(s.text(1)), kReadWrite);
        // For a folder that cannot be searched, or a file that cannot be opened read-write, the
        // user sees ORA-01157 and ORA-01110. The alert log gets the same lines with the OS error
        // after them.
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
            // Example: "/u01/dbs/UNNAMED00005". The reply puts ORA-01111 and ORA-01110 both before
            // and after ORA-01157, and the alert log gets the same five lines.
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
            // For a plain missing file, the alert log gets an "Errors in file" line before the two
            // lines the user sees; no OS error is added.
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
    // Only a header checkpoint strictly newer than the one recorded for the file refuses; equal or
    // older passes. A file whose header cannot be read is skipped, and only the first offending
    // file is reported.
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
    // This is the incarnation number that beginIncarnation and addDatafileLocked write into the
    // headers. Any difference, older or newer, refuses; unreadable headers are skipped.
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
    // The backupFuzzy mark is set by BEGIN BACKUP and cleared by END BACKUP. The first marked file
    // is reported, with ORA-01152 from 11g on and ORA-01194 before.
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
    // The same inconsistency with a release-dependent leading line. open uses this only when
    // opening read only.
    std::vector<std::string> lines = {majorVersion() >= 11
                                          ? "ORA-10458: standby database requires recovery"
                                          : "ORA-16004: backup database requires recovery"};
    lines.insert(lines.end(), inconsistent->begin(), inconsistent->end());
    return Reply::fail(lines);
}

bool OracleDatabase::backupControlFile() {
    // The flag is set by mount for a CURRENT control file marked as a backup, and by
    // takeAsBackupControlFile. It is cleared by OPEN RESETLOGS and by any other mount.
    return db_.scalarInt("SELECT backup_controlfile FROM sim_instance") != 0;
}

void OracleDatabase::takeAsBackupControlFile() {
    // Recovery with a backup control file starts from the datafiles' own checkpoints, whatever
    // the control file recorded, and the control file stays a backup until OPEN RESETLOGS.
    db_.exec("UPDATE sim_instance SET backup_controlfile = 1");
    // Each file's recorded checkpoint is replaced by its header's. A file whose header cannot be
    // read keeps the recorded one.
    Statement files = db_.prepare("SELECT \"FILE#\", NAME FROM v_datafile");
    Statement update = db_.prepare(
        "UPDATE v_datafile SET \"CHECKPOINT_CHANGE#\" = ?, CHECKPOINT_TIME = ? WHERE \"FILE#\" = "
        "?");
    while (files.step()) {
        auto header = readDatafileHeader(hostPath(files.text(1)));
        if (!header) continue;
        update.bind(1, header->checkpointChange);
        if (header->checkpointTime.empty())
            update.bindNull(2);
        else
            update.bind(2, header->checkpointTime);
        update.bind(3, files.integer(0)).run();
        update.reset();
    }
    // With the flag now set, controlFileFromState marks the written control files as backups and
    // leaves out their checkpoint records.
    writeControlFiles();
}

Reply OracleDatabase::startup(const StartupOptions& o, SessionState& session) {
    // All checks run inside one transaction, and the early refusals return before commit. Once the
    // instance has started, a failed mount or open is still committed: the instance stays started
    // or mounted, and the error lines follow the start messages.
    Transaction tx(db_);
    if (!session.sysdba) return Reply::fail({"ORA-01031: insufficient privileges"});
    if (status() != InstanceStatus::Down) {
        if (!o.force)
            return Reply::fail(
                {"ORA-01081: cannot start already-running ORACLE - shut it down first"});
        // FORCE takes the running instance down with ABORT first. That records clean_shutdown 0,
        // so setLogMode later refuses ARCHIVELOG until a clean shutdown.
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
        // A server parameter file that opens but cannot be parsed falls through to init<SID>.ora,
        // with spfile left unset.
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
        // The checks look at normalised values, the same text loadParameters will store. Their
        // order decides which error is shown when several apply: unknown names first, then
        // conflicting destinations, then the archive format.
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
    // A new start clears open_mode and managed recovery. spfile_in_use is NULL after PFILE= or a
    // text init file; setParameter and CREATE SPFILE consult it later.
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
    // STARTUP NOMOUNT stops here. MOUNT and OPEN both mount, with the standby option if it was
    // asked for.
    if (o.stage != StartupOptions::Stage::Nomount) {
        Reply mounted = mount(o.standbyMount);
        if (mounted.error) {
            for (const std::string& line : mounted.lines) reply.lines.push_back(line);
            tx.commit();
            return reply;
        }
        reply.lines.emplace_back("Database mounted.");
    }
    // The open is a plain one unless READ ONLY was asked, so on a standby it still opens read
    // only.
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
    // There is no privilege check or transaction here; shutdown and startup FORCE call this inside
    // theirs. ABORT skips every status message, even for a DOWN instance, and its reply is just
    // "ORACLE instance shut down.".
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
    // Only a running instance changes state. clean_shutdown is 0 after ABORT and 1 otherwise, and
    // setLogMode reads it before allowing ARCHIVELOG.
    if (st != InstanceStatus::Down) {
        db_.prepare(
               "UPDATE sim_instance SET status = 'DOWN', open_mode = NULL, managed_recovery = 0, "
               "clean_shutdown = ?")
            .bind(1, mode == "ABORT" ? 0 : 1)
            .run();
        // The mode is logged in lower case, for example "Shutting down instance (immediate)".
        appendAlertLines({"Shutting down instance (" + toLower(mode) + ")"});
    }
    return reply;
}

Reply OracleDatabase::shutdown(const std::string& mode, SessionState& session) {
    Transaction tx(db_);
    // The privilege check runs before any state is read or changed.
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
    // Every listed control file must open read-write and parse; the first failure is logged and
    // stops the mount with ORA-00205. Only the first file's contents are used; later files are
    // checked but not compared. Example: with two paths and the second missing, the alert log
    // shows ORA-00202 for the second and the user gets ORA-00205.
    std::optional<ControlFile> control;
    std::vector<std::string> paths = controlFilePaths();
    for (const std::string& path : paths) {
        // Every control file is opened for reading and writing, as the instance's owner.
        const FileAccessResult opened = access_.open(hostPath(path), kReadWrite);
        // A file that opens but does not parse as a control file is reported as missing (error 2).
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
    // This is reached only when control_files lists no path.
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
    // Without db_name the control file's own name is the one wanted, so the check passes. The
    // comparison ignores case.
    std::string wanted = toUpper(parameter("db_name").value_or(control->dbName));
    if (wanted != toUpper(control->dbName)) {
        return Reply::fail({"ORA-01103: database name '" + control->dbName +
                            "' in control file is not '" + wanted + "'"});
    }
    loadControlFile(*control);
    // loadControlFile has already replaced the structure. The flag records whether a CURRENT
    // control file was written as a backup; any other mount clears it.
    db_.prepare("UPDATE sim_instance SET status = 'MOUNTED', backup_controlfile = ?")
        .bind(1, control->type == "CURRENT" && control->backup ? 1 : 0)
        .run();
    // These three steps depend on what was just loaded. The SCN is raised past the files'
    // checkpoints, the destinations' last sequences are looked up under the loaded RESETLOGS SCN,
    // and the views show the new state.
    takeUpScnFromFiles();
    refreshArchiveDests();
    refreshViews();
    appendAlertLines({"Completed: ALTER DATABASE MOUNT"});
    return Reply::ok("Database altered.");
}

// The caller must already have raised incarnation in sim_instance, because the headers are stamped
// with the number read below. Both open RESETLOGS and activate do so before calling.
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
    // Datafiles are updated by name. A file whose header cannot be read is left as it was, in
    // v_datafile too.
    Statement files = db_.prepare("SELECT NAME FROM v_datafile");
    Statement update = db_.prepare(
        "UPDATE v_datafile SET \"CHECKPOINT_CHANGE#\" = ?, CHECKPOINT_TIME = ? WHERE "
        "NAME = ?");
    while (files.step()) {
        const std::filesystem::path path = hostPath(files.text(0));
        std::optional<DatafileHeader> header = readDatafileHeader(path);
        if (!header) continue;
        header->resetlogs = incarnation;
        // The checkpoint sequence restarts at 0 because the new incarnation's logs are numbered
        // from 1 again.
        header->checkpointSequence = 0;
        header->checkpointChange = scn;
        header->checkpointTime = t;
        writeDatafile(path, *header);
        update.bind(1, scn).bind(2, t).bind(3, files.text(0)).run();
        update.reset();
    }
}

// Both callers here pass 1 and call this right after beginIncarnation, whose RESETLOGS SCN it
// reads.
void OracleDatabase::resetOnlineLogs(std::int64_t firstSequence) {
    // The new incarnation numbers its logs from the start again; what the earlier one left
    // unarchived in the online logs is cleared with them.
    db_.exec("DELETE FROM sim_redo_event; DELETE FROM sim_pending_archive");
    // The incarnation's first log begins at its RESETLOGS SCN.
    std::int64_t scn = db_.scalarInt("SELECT resetlogs_change FROM sim_instance");
    std::string t = now();
    // The lowest group number becomes the current log with firstSequence. Every other group is
    // marked unused and archived, with sequence 0 and no first SCN or time.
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
    // Each member's header is rewritten with its group's new sequence (firstSequence for the
    // current group, 0 for the rest), the incarnation and the RESETLOGS SCN, and no redo. A member
    // that cannot be written logs ORA-00313, and the loop continues.
    while (members.step()) {
        RedoHeader h{dbName, dbid, 1, members.integer(1), incarnation, scn, 0, t, ""};
        try {
            writeRedoFile(hostPath(members.text(0)), h, {}, &access_);
        } catch (const std::exception&) {
            appendAlertLines({"ORA-00313: open failed for members of log group"});
        }
    }
}

// how is "" for a plain open, or READ ONLY, READ WRITE, RESETLOGS or NORESETLOGS as parsed by
// executeAlterDatabase. The order of the checks below decides which error shows when several
// apply.
Reply OracleDatabase::open(const std::string& how) {
    InstanceStatus st = status();
    if (st == InstanceStatus::Started) return Reply::fail({"ORA-01507: database not mounted"});
    if (st == InstanceStatus::Open)
        return Reply::fail({"ORA-01531: a database already open by the instance"});
    // Both paths check files in the same order: a missing or unreadable file, then a file from
    // another incarnation, then a control file older than a file.
    bool standby = controlfileType() == "STANDBY";
    bool managed = db_.scalarInt("SELECT managed_recovery FROM sim_instance") != 0;
    std::string mode = "READ WRITE";
    // On the RESETLOGS path a standby is refused first. A fuzzy file refuses here on any release,
    // without the leading line that fuzzyDatafile adds.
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
        // incarnation must be raised before beginIncarnation stamps the headers with it. Clearing
        // backup_controlfile makes later writes current control files again. Example: incarnation
        // 1 becomes 2, every readable header gets 2, and the online logs restart at sequence 1.
        db_.exec(
            "UPDATE sim_instance SET incarnation = incarnation + 1, needs_resetlogs = 0, "
            "backup_controlfile = 0");
        beginIncarnation();
        resetOnlineLogs(1);
        appendAlertLines({"RESETLOGS after incomplete recovery"});
    } else {
        // A standby under managed recovery cannot open: ORA-10456 from 11g, ORA-01154 before.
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
            // With a backup control file, NORESETLOGS is answered with ORA-01588 and any other
            // word with ORA-01589.
            return Reply::fail({how == "NORESETLOGS"
                                    ? "ORA-01588: must use RESETLOGS option for database open"
                                    : "ORA-01589: must use RESETLOGS or NORESETLOGS option for "
                                      "database open"});
        }
        // After an incomplete recovery a plain, READ ONLY or READ WRITE open is refused.
        // NORESETLOGS passes this check and leaves needs_resetlogs set.
        if (!standby && how != "NORESETLOGS" &&
            db_.scalarInt("SELECT needs_resetlogs FROM sim_instance") != 0) {
            return Reply::fail(
                {"ORA-01589: must use RESETLOGS or NORESETLOGS option for database open"});
        }
        // A standby asked for READ WRITE is refused; a plain open on a standby continues and opens
        // read only below.
        if (standby && how == "READ WRITE")
            return Reply::fail({"ORA-01666: control file is for a standby database"});
        if (auto missing = missingDatafile()) return *missing;
        if (auto other = otherIncarnationDatafile()) return Reply::fail(*other);
        if (auto old = oldControlFile()) return Reply::fail(*old);
        // A standby or READ ONLY opens read only. Everything else, including NORESETLOGS and an
        // unrecognised word, opens read write. Only a read-only open checks for fuzzy files.
        if (standby || how == "READ ONLY") mode = "READ ONLY";
        // A copy taken in backup mode is consistent only after the redo of the backup's end.
        if (mode == "READ ONLY")
            if (auto fuzzy = fuzzyDatafile()) return *fuzzy;
    }
    // No check follows, so from here the open succeeds.
    db_.prepare("UPDATE sim_instance SET status = 'OPEN', open_mode = ?").bind(1, mode).run();
    // An open read write writes redo, with RESETLOGS too: the SCN moves past the incarnation's
    // start. A database open read only writes none.
    if (mode == "READ WRITE") advanceScn(kStatementChanges);
    // Control files are written after the status change and the SCN step, so after RESETLOGS they
    // record the new incarnation and the reset logs.
    writeControlFiles();
    refreshViews();
    appendAlertLines(
        {"Completed: ALTER DATABASE OPEN" + std::string(mode == "READ ONLY" ? " READ ONLY" : "")});
    return Reply::ok("Database altered.");
}

Reply OracleDatabase::activate() {
    // A mounted standby with no managed recovery becomes a primary. The control file type becomes
    // CURRENT, the incarnation is raised, and the datafiles and online logs start the new
    // incarnation as OPEN RESETLOGS does. Unlike that path, only files from another incarnation
    // are checked here; missing, old and fuzzy files are not.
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
    // controlfile_type becomes CURRENT before writeControlFiles, so the files written are current
    // control files. needs_resetlogs is cleared, so a later plain open is not refused with
    // ORA-01589.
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
    // Before 10g the status drops back to STARTED, and open then answers ORA-01507 until the
    // database is mounted again. From 10g the database stays MOUNTED.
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
    // ARCHIVELOG is refused after SHUTDOWN ABORT or STARTUP FORCE, which leave clean_shutdown 0.
    // NOARCHIVELOG is allowed either way.
    if (archivelog && db_.scalarInt("SELECT clean_shutdown FROM sim_instance") == 0) {
        return Reply::fail({"ORA-00265: instance recovery required, cannot set ARCHIVELOG mode"});
    }
    db_.prepare("UPDATE sim_instance SET log_mode = ?")
        .bind(1, std::string(archivelog ? "ARCHIVELOG" : "NOARCHIVELOG"))
        .run();
    // Logs filled from here on in NOARCHIVELOG mode need no archiving, nor do those waiting.
    if (!archivelog) db_.exec("DELETE FROM sim_pending_archive");
    // Control files carry the log mode, so they are rewritten, and then the views.
    writeControlFiles();
    refreshViews();
    return Reply::ok("Database altered.");
}

Reply OracleDatabase::writeControlFileCopy(const std::string& path, bool standby, bool reuse) {
    // This needs the database mounted or open. A standby control file cannot be made from a
    // standby.
    if (status() == InstanceStatus::Started)
        return Reply::fail({"ORA-01507: database not mounted"});
    if (standby && controlfileType() == "STANDBY") {
        return Reply::fail({"ORA-01666: control file is for a standby database"});
    }
    // Without REUSE an existing file is refused with ORA-01580 and ORA-27038 before anything is
    // written. With REUSE it is overwritten.
    std::filesystem::path target = hostPath(path);
    bool exists = std::filesystem::exists(target);
    if (exists && !reuse)
        return Reply::fail(
            fileCreateError("ORA-01580: error creating control backup file", path, true));
    // The copy is taken from the current state. A standby copy keeps its checkpoint records and is
    // not marked as a backup.
    ControlFile copy = controlFileFromState(standby ? "STANDBY" : "CURRENT");
    // A backup control file is marked as one and never refused as older than the datafiles:
    // its checkpoint records are left out, so the headers' own are taken when it is mounted.
    if (!standby) {
        copy.backup = true;
        copy.checkpoints.clear();
    }
    try {
        // A failed write answers ORA-01580 with ORA-27040 and the OS reason; nothing goes to the
        // alert log.
        writeControlFile(target, copy, &access_);
    } catch (const std::exception& e) {
        return Reply::fail(fileCreateError("ORA-01580: error creating control backup file", path,
                                           false, failureOf(e)));
    }
    appendAlertLines({std::string(standby ? "alter database create standby controlfile as '"
                                          : "alter database backup controlfile to '") +
                          path + "'",
                      "Completed"});
    return Reply::ok("Database altered.");
}

Reply OracleDatabase::executeAlterDatabase(const std::string& statement, SessionState& session) {
    // Words are read by position among the non-blank tokens: 0 is ALTER, 1 DATABASE, 2 the action.
    // MOUNT and OPEN come before the not-mounted check because both answer a started instance
    // themselves. Example: "ALTER DATABASE OPEN READ ONLY" calls open("READ ONLY"); a bare OPEN,
    // or an unknown word after it, calls open("").
    if (!session.sysdba) return Reply::fail({"ORA-01031: insufficient privileges"});
    std::vector<Token> t = solid(statement);
    auto word = [&](std::size_t i, std::string_view w) { return wordAt(t, i, w); };
    if (word(2, "MOUNT")) return mount(word(3, "STANDBY"));
    if (word(2, "OPEN")) {
        std::string how;
        if (word(3, "READ") && word(4, "ONLY"))
            how = "READ ONLY";
        else if (word(3, "READ") && word(4, "WRITE"))
            how = "READ WRITE";
        else if (word(3, "RESETLOGS"))
            how = "RESETLOGS";
        else if (word(3, "NORESETLOGS"))
            how = "NORESETLOGS";
        return open(how);
    }
    // In a started instance RECOVER is passed through, and recoverLocked decides what it allows.
    if (status() == InstanceStatus::Started && !word(2, "RECOVER")) {
        return Reply::fail({"ORA-01507: database not mounted"});
    }
    if (word(2, "ARCHIVELOG")) return setLogMode(true);
    if (word(2, "NOARCHIVELOG")) return setLogMode(false);
    if (word(2, "ACTIVATE")) return activate();
    if (word(2, "RECOVER")) {
        RecoveryOptions o;
        std::vector<std::string> words;
        // The recovery clause is the words from position 3 on. A refusal's word index counts from
        // there, so the error offset is that of token 3 plus the index.
        for (std::size_t i = 3; i < t.size(); ++i) words.push_back(t[i].text);
        if (auto refused = readRecoveryClause(words, o))
            return Reply::fail({refused->line}, t[3 + refused->word].offset);
        return recoverLocked(o, session);
    }
    auto fileArgument = [&](std::size_t i) -> std::optional<std::string> {
        if (i < t.size() && t[i].kind == TokenKind::String) return unquote(t[i].text);
        return std::nullopt;
    };
    // REUSE counts only as the statement's last token.
    bool reuse = !t.empty() && wordAt(t, t.size() - 1, "REUSE");
    // The file name must be a quoted string; anything else falls through to ORA-02231.
    if (word(2, "CREATE") && word(3, "STANDBY") && word(4, "CONTROLFILE") && word(5, "AS")) {
        if (auto path = fileArgument(6)) return writeControlFileCopy(*path, true, reuse);
    }
    if (word(2, "BACKUP") && word(3, "CONTROLFILE") && word(4, "TO")) {
        // BACKUP CONTROLFILE TO TRACE is accepted and writes nothing.
        if (word(5, "TRACE")) return Reply::ok("Database altered.");
        if (auto path = fileArgument(5)) return writeControlFileCopy(*path, false, reuse);
    }
    // These actions are accepted and change nothing.
    if (word(2, "FORCE") || word(2, "NO") || word(2, "DATAFILE") || word(2, "TEMPFILE") ||
        word(2, "REGISTER") || word(2, "SET")) {
        return Reply::ok("Database altered.");
    }
    return Reply::fail({"ORA-02231: missing or invalid option to ALTER DATABASE"});
}

std::optional<Reply> OracleDatabase::refusedDestinationChange(const std::string& name,
                                                              const std::string& shown) {
    // Only destination parameters are checked. The current values (NULL read as "") take the
    // proposed value in place of the current one, and the start-up conflict rule decides. Example:
    // with log_archive_dest='/arch', setting log_archive_dest_1='LOCATION=/x' gives ORA-02097 and
    // ORA-16019 naming LOG_ARCHIVE_DEST_1.
    bool plain = name == "log_archive_dest" || name == "log_archive_duplex_dest";
    if (!plain && !isNumberedDestination(name) && name != "db_recovery_file_dest")
        return std::nullopt;
    std::map<std::string, std::string> values;
    // The LIKE pattern also picks up the state parameters. The conflict rule ignores them because
    // their suffix is not a number.
    Statement current = db_.prepare(
        "SELECT NAME, IFNULL(VALUE, '') FROM v_parameter WHERE NAME LIKE 'log_archive_d%' OR "
        "NAME = 'db_recovery_file_dest'");
    while (current.step()) values[current.text(0)] = current.text(1);
    values[name] = shown;
    if (!archiveDestinationConflict(values)) return std::nullopt;
    const std::string invalid =
        "ORA-02097: parameter cannot be modified because specified value is invalid";
    // Changing LOG_ARCHIVE_DEST or LOG_ARCHIVE_DUPLEX_DEST into a conflict gives ORA-16018.
    // Changing the other side gives ORA-16019, naming the changed parameter in upper case, except
    // db_recovery_file_dest, which stays lower case.
    if (plain) {
        return Reply::fail({invalid,
                            "ORA-16018: cannot use LOG_ARCHIVE_DEST with LOG_ARCHIVE_DEST_n or "
                            "DB_RECOVERY_FILE_DEST"});
    }
    std::string named = name == "db_recovery_file_dest" ? name : toUpper(name);
    return Reply::fail({invalid, "ORA-16019: cannot use " + named +
                                     " with LOG_ARCHIVE_DEST or LOG_ARCHIVE_DUPLEX_DEST"});
}

Reply OracleDatabase::setParameter(const std::string& name, const std::string& value,
                                   const std::string& scope) {
    // A name without a v_parameter row is refused. So a name outside kDefaults can be set only if
    // the parameter file brought it in, and before 10g the recovery-area names cannot be set at
    // all.
    Statement known = db_.prepare("SELECT COUNT(*) FROM v_parameter WHERE NAME = ?");
    known.bind(1, name).step();
    if (known.integer(0) == 0) return Reply::fail({"ORA-02065: illegal option for ALTER SYSTEM"});
    auto spfile = db_.scalar("SELECT spfile_in_use FROM sim_instance");
    // Without SCOPE the change goes to memory, and also to the server parameter file when the
    // instance started from one. Example: after a start with PFILE=, "SET open_cursors=500"
    // changes memory only, and SCOPE=SPFILE is refused with ORA-32001.
    bool toSpfile = scope == "SPFILE" || scope == "BOTH" || (scope.empty() && spfile);
    bool toMemory = scope == "MEMORY" || scope == "BOTH" || scope.empty();
    if ((scope == "SPFILE" || scope == "BOTH") && !spfile) {
        return Reply::fail({"ORA-32001: write to SPFILE requested but no SPFILE is in use"});
    }
    // A static parameter can be changed only with SCOPE=SPFILE. The default scope, MEMORY and BOTH
    // are refused with ORA-02095.
    if (toMemory && isStatic(name)) {
        return Reply::fail(
            {"ORA-02095: specified "
             "initialization parameter cannot be modified"});
    }
    // Memory gets the normalised text, with an empty value becoming NULL. The server parameter
    // file gets the raw value as written in the statement.
    std::string shown = normaliseValue(value);
    if (toMemory) {
        if (auto refused = refusedDestinationChange(name, shown)) return *refused;
    }
    if (toMemory) {
        db_.prepare(
               "UPDATE v_parameter SET VALUE = ?, DISPLAY_VALUE = ?, ISDEFAULT = 'FALSE' WHERE "
               "NAME = ?")
            .bind(1,
                  shown.empty() ? std::optional<std::string>() : std::optional<std::string>(shown))
            .bind(2,
                  shown.empty() ? std::optional<std::string>() : std::optional<std::string>(shown))
            .bind(3, name)
            .run();
        // Any log_archive_d* parameter, or the recovery area, rebuilds v_archive_dest, so the
        // change shows at once.
        if (name.rfind("log_archive_d", 0) == 0 || name == "db_recovery_file_dest")
            refreshArchiveDests();
    }
    if (toSpfile && spfile) {
        // A server parameter file that cannot be read counts as empty, and the file written then
        // holds only this parameter. Every entry with this name is replaced; a new name is
        // appended at the end.
        Parameters params = readParameterFile(hostPath(*spfile), &access_).value_or(Parameters{});
        bool replaced = false;
        for (auto& [n, v] : params) {
            if (n == name) {
                v = value;
                replaced = true;
            }
        }
        if (!replaced) params.emplace_back(name, value);
        try {
            writeParameterFile(hostPath(*spfile), params, &access_);
        } catch (const std::exception& e) {
            // A failed write answers ORA-01565 naming the server parameter file, followed by the
            // OS error. A memory change made above is not undone here.
            std::vector<std::string> lines = osErrorLines(failureOf(e));
            lines.insert(lines.begin(), "ORA-01565: error in identifying file '" + *spfile + "'");
            return Reply::fail(lines);
        }
    }
    return Reply::ok("System altered.");
}

Reply OracleDatabase::archiveLogClause(const std::string& word) {
    // This needs the database mounted. START and STOP only set the archiver_started flag, which
    // refreshViews reads only before 10g.
    if (auto notMounted = needsLevel(InstanceStatus::Mounted)) return *notMounted;
    if (word == "START" || word == "STOP") {
        // From 10g on the archiver always runs in ARCHIVELOG mode; the words are kept.
        db_.prepare("UPDATE sim_instance SET archiver_started = ?")
            .bind(1, word == "START" ? 1 : 0)
            .run();
        refreshViews();
        return Reply::ok("System altered.");
    }
    // ALL archives the logs waiting in sim_pending_archive. It needs ARCHIVELOG mode and at least
    // one waiting log. If a log is still not archived after archivePending, the reply reports it.
    if (word == "ALL") {
        if (db_.scalar("SELECT log_mode FROM sim_instance").value_or("") != "ARCHIVELOG")
            return Reply::fail(
                {"ORA-00258: manual archiving in NOARCHIVELOG mode must identify log"});
        if (db_.scalarInt("SELECT COUNT(*) FROM sim_pending_archive") == 0)
            return Reply::fail({"ORA-00271: there are no logs that need archiving"});
        archivePending();
        if (const std::optional<std::int64_t> waiting = firstNotArchived())
            return Reply::fail(notArchivedLines(*waiting));
        return Reply::ok("System altered.");
    }
    // Any other word is accepted without effect.
    return Reply::ok("System altered.");
}

Reply OracleDatabase::executeAlterSystem(const std::string& statement, SessionState& session) {
    // Only SYSDBA or the SYSTEM user may run ALTER SYSTEM. The forms are matched by position;
    // anything unrecognised is answered "System altered." without change.
    std::vector<Token> t = solid(statement);
    auto word = [&](std::size_t i, std::string_view w) { return wordAt(t, i, w); };
    if (!session.sysdba && !iequals(session.sql.user, "SYSTEM")) {
        return Reply::fail({"ORA-01031: insufficient privileges"});
    }
    // ARCHIVE LOG CURRENT is a log switch that also archives. ARCHIVE LOG followed by any other
    // word goes to archiveLogClause, upper-cased.
    if (word(2, "SWITCH") && word(3, "LOGFILE")) return switchLocked(false);
    if (word(2, "CHECKPOINT")) return checkpoint();
    if (word(2, "ARCHIVE") && word(3, "LOG") && word(4, "CURRENT")) return switchLocked(true);
    if (word(2, "ARCHIVE") && word(3, "LOG") && t.size() > 4)
        return archiveLogClause(toUpper(t[4].text));
    // SET needs the name at position 3 and "=" at position 4; otherwise the statement falls
    // through to "System altered.". The name is lower-cased to match v_parameter.
    if (word(2, "SET") && t.size() >= 5 && t[4].text == "=") {
        std::string name = toLower(t[3].text);
        std::string value;
        std::string scope;
        std::size_t i = 5;
        // The value is every token up to SCOPE, SID, COMMENT or DEFERRED, joined with single
        // spaces. Example: SET log_archive_dest='/a','/b' SCOPE=BOTH gives the value "'/a' ,
        // '/b'", which normaliseValue turns into "/a, /b", with scope BOTH.
        for (; i < t.size(); ++i) {
            if (word(i, "SCOPE") || word(i, "SID") || word(i, "COMMENT") || word(i, "DEFERRED"))
                break;
            value += (value.empty() ? "" : " ") + t[i].text;
        }
        // The last SCOPE= wins; SID and COMMENT are skipped over and ignored.
        for (; i + 2 < t.size(); ++i) {
            if (word(i, "SCOPE") && t[i + 1].text == "=") scope = toUpper(t[i + 2].text);
        }
        return setParameter(name, value, scope);
    }
    return Reply::ok("System altered.");
}

Reply OracleDatabase::backupMode(const std::string& tablespace, bool begin) {
    // This needs the database open. The files are listed with their backup state before the
    // existence check. A tablespace with no datafiles exists with an empty list, so BEGIN succeeds
    // with nothing to do and END fails with ORA-01142.
    if (auto notOpen = needsLevel(InstanceStatus::Open)) return *notOpen;
    Statement files = db_.prepare(
        "SELECT f.\"FILE#\", f.NAME, IFNULL(b.STATUS, 'NOT ACTIVE') FROM v_datafile f JOIN "
        "v_tablespace t "
        "ON f.\"TS#\" = t.\"TS#\" LEFT JOIN v_backup b ON b.\"FILE#\" = f.\"FILE#\" WHERE t.NAME = "
        "? ORDER BY f.\"FILE#\"");
    files.bind(1, tablespace);
    std::vector<std::tuple<std::int64_t, std::string, std::string>> list;
    while (files.step()) list.emplace_back(files.integer(0), files.text(1), files.text(2));
    bool exists =
        db_.prepare("SELECT 1 FROM v_tablespace WHERE NAME = ?").bind(1, tablespace).step();
    if (!exists) return Reply::fail({"ORA-00959: tablespace '" + tablespace + "' does not exist"});
    // The ARCHIVELOG check comes after the existence check, so an unknown tablespace reports
    // ORA-00959 first.
    if (db_.scalar("SELECT log_mode FROM sim_instance").value_or("") != "ARCHIVELOG") {
        return Reply::fail({"ORA-01123: cannot start online backup; media recovery not enabled"});
    }
    if (begin) {
        // BEGIN refuses if any file is already in backup, naming the first one in file order. END
        // needs at least one file in backup.
        for (const auto& [file, name, state] : list) {
            if (state == "ACTIVE") {
                return Reply::fail(
                    {"ORA-01146: cannot start online backup - file " + std::to_string(file) +
                         " is already in backup",
                     "ORA-01110: data file " + std::to_string(file) + ": '" + name + "'"});
            }
        }
    } else {
        bool any = false;
        for (const auto& entry : list) any = any || std::get<2>(entry) == "ACTIVE";
        if (!any)
            return Reply::fail(
                {"ORA-01142: cannot end online backup - none of the files are in backup"});
    }
    // Both write redo: the SCN moves on.
    const std::int64_t scn = advanceScn(kStatementChanges);
    const std::string t = now();
    // V$BACKUP keeps the SCN and time at which the file's last backup began.
    for (const auto& entry : list) {
        // BEGIN records the SCN and time of this start. END only resets the status, keeping the
        // last start's SCN and time.
        if (begin)
            db_.prepare(
                   "UPDATE v_backup SET STATUS = 'ACTIVE', \"CHANGE#\" = ?, TIME = ? WHERE "
                   "\"FILE#\" = ?")
                .bind(1, scn)
                .bind(2, t)
                .bind(3, std::get<0>(entry))
                .run();
        else
            db_.prepare("UPDATE v_backup SET STATUS = 'NOT ACTIVE' WHERE \"FILE#\" = ?")
                .bind(1, std::get<0>(entry))
                .run();
    }
    if (begin) {
        // The tablespace's files are checkpointed at the backup's start, in the current log, and
        // their headers say so: a copy taken from now on needs the redo from that log up to the
        // backup's end. The headers stay there until the backup ends.
        const std::int64_t sequence = appliedSequence();
        // Each readable header is checkpointed at the new SCN and marked backupFuzzy. v_datafile
        // records the same checkpoint, so oldControlFile does not refuse. A file whose header
        // cannot be read is skipped.
        for (const auto& entry : list) {
            auto header = readDatafileHeader(hostPath(std::get<1>(entry)));
            if (!header) continue;
            header->checkpointSequence = sequence;
            header->checkpointChange = scn;
            header->checkpointTime = t;
            header->backupFuzzy = true;
            writeDatafile(hostPath(std::get<1>(entry)), *header);
            recordDatafileCheckpoint(std::get<0>(entry), *header);
        }
    } else {
        // Each file gets one end_backup redo event, tagged with the current log by
        // recordRedoEvent. A standby control file records none.
        for (const auto& entry : list)
            recordRedoEvent("end_backup", std::to_string(std::get<0>(entry)));
        // The header catches up with the database's checkpoint once backup mode ends (it never
        // goes back: the backup's own start may be the later one), and is out of backup mode.
        const std::optional<DatafileHeader> checkpoint = databaseCheckpoint();
        // The statuses were already set NOT ACTIVE above, so databaseCheckpoint counts these files
        // too; files of other tablespaces still in backup are left out. Example: a header at 5000
        // with a newest checkpoint of 5200 moves to 5200, while a header at 5300 keeps 5300.
        for (const auto& [file, name, state] : list) {
            auto header = readDatafileHeader(hostPath(name));
            if (!header) continue;
            if (checkpoint && checkpoint->checkpointChange > header->checkpointChange) {
                header->checkpointSequence = checkpoint->checkpointSequence;
                header->checkpointChange = checkpoint->checkpointChange;
                header->checkpointTime = checkpoint->checkpointTime;
            }
            header->backupFuzzy = false;
            writeDatafile(hostPath(name), *header);
            recordDatafileCheckpoint(file, *header);
        }
    }
    // The control files carry the new checkpoints.
    writeControlFiles();
    return Reply::ok("Tablespace altered.");
}

// This keeps the v_datafile row in step with a header just written, so oldControlFile finds the
// two equal.
void OracleDatabase::recordDatafileCheckpoint(std::int64_t file, const DatafileHeader& header) {
    // The control file records the checkpoint the header now holds.
    db_.prepare(
           "UPDATE v_datafile SET \"CHECKPOINT_CHANGE#\" = ?, CHECKPOINT_TIME = ? "
           "WHERE \"FILE#\" = ?")
        .bind(1, header.checkpointChange)
        .bind(2, header.checkpointTime)
        .bind(3, file)
        .run();
}

// Returns the newest checkpoint among the headers of files not in backup mode; on a tie the first
// in query order stays. If no header can be read, or every file is in backup, the result is
// nullopt.
std::optional<DatafileHeader> OracleDatabase::databaseCheckpoint() {
    Statement files = db_.prepare(
        "SELECT f.NAME FROM v_datafile f LEFT JOIN v_backup b ON b.\"FILE#\" = f.\"FILE#\" WHERE "
        "IFNULL(b.STATUS, 'NOT ACTIVE') <> 'ACTIVE'");
    std::optional<DatafileHeader> newest;
    while (files.step()) {
        std::optional<DatafileHeader> header = readDatafileHeader(hostPath(files.text(0)));
        if (header && (!newest || header->checkpointChange > newest->checkpointChange))
            newest = header;
    }
    return newest;
}

void OracleDatabase::takeUpScnFromFiles() {
    // Takes the highest SCN recorded anywhere: the RESETLOGS SCN, the control file's checkpoints,
    // the online logs' first SCNs, the history's next SCNs and the headers on disk. current_scn
    // becomes at least one past it and never goes down. Example: current_scn 4000 with a header at
    // 5000 becomes 5001; current_scn 6000 stays.
    std::int64_t known = db_.scalarInt(
        "SELECT MAX(resetlogs_change, IFNULL((SELECT MAX(\"CHECKPOINT_CHANGE#\") FROM v_datafile), "
        "0), IFNULL((SELECT MAX(\"FIRST_CHANGE#\") FROM v_log), 0), IFNULL((SELECT "
        "MAX(\"NEXT_CHANGE#\") FROM v_log_history), 0)) FROM sim_instance");
    Statement files = db_.prepare("SELECT NAME FROM v_datafile");
    while (files.step()) {
        if (auto header = readDatafileHeader(hostPath(files.text(0))))
            known = std::max(known, header->checkpointChange);
    }
    db_.prepare("UPDATE sim_instance SET current_scn = MAX(current_scn, ?)")
        .bind(1, known + 1)
        .run();
}

// Returns the current log's sequence minus one. With no current log the fallback of 1 gives 0.
// Example: a current log at sequence 7 gives 6.
std::int64_t OracleDatabase::appliedSequence() {
    // The history holds every incarnation's logs, so the count is taken from the current log.
    return db_.scalarInt("SELECT IFNULL(MAX(\"SEQUENCE#\"), 1) FROM v_log WHERE STATUS = 'CURRENT'",
                         1) -
           1;
}

Reply OracleDatabase::checkpoint() {
    // An instance with no database mounted has no files to checkpoint.
    if (auto notMounted = needsLevel(InstanceStatus::Mounted)) return *notMounted;
    // Only an open read-write primary writes a checkpoint. Mounted, read-only or standby instances
    // are answered "System altered." without change.
    const bool writes =
        status() == InstanceStatus::Open && controlfileType() == "CURRENT" &&
        db_.scalar("SELECT open_mode FROM sim_instance").value_or("") == "READ WRITE";
    if (!writes) return Reply::ok("System altered.");
    const std::int64_t scn = advanceScn(kStatementChanges);
    // The SCN is advanced first, so the datafiles are checkpointed at a new SCN; the control files
    // follow.
    checkpointDatafiles(appliedSequence(), now(), scn);
    writeControlFiles();
    return Reply::ok("System altered.");
}

Reply OracleDatabase::addTempfile(const std::string& tablespace, const std::string& path,
                                  std::int64_t bytes, bool reuse) {
    // This needs the database open.
    if (auto notOpen = needsLevel(InstanceStatus::Open)) return *notOpen;
    // A name the control file already lists is refused before any file is looked at.
    Statement listed = db_.prepare(
        "SELECT 1 FROM v_tempfile WHERE NAME = ?1 UNION ALL SELECT 1 FROM v_datafile WHERE NAME "
        "= ?1");
    // ?1 is bound once and used in both halves, so the name is compared against tempfiles and
    // datafiles alike.
    listed.bind(1, path);
    if (listed.step())
        return Reply::fail(
            {"ORA-01537: cannot add file '" + path + "' - file already part of database"});
    std::filesystem::path target = hostPath(path);
    bool exists = std::filesystem::exists(target);
    if (exists && !reuse)
        return Reply::fail(
            fileCreateError("ORA-01119: error in creating database file", path, true));
    // An unknown tablespace is created here with the next TS# (the highest plus one, or 1 when
    // there is none). ADD DATAFILE refuses an unknown tablespace instead.
    Statement ts = db_.prepare("SELECT \"TS#\" FROM v_tablespace WHERE NAME = ?");
    ts.bind(1, tablespace);
    std::int64_t tsNumber = 0;
    if (ts.step()) {
        tsNumber = ts.integer(0);
    } else {
        tsNumber = db_.scalarInt("SELECT IFNULL(MAX(\"TS#\"), 0) + 1 FROM v_tablespace");
        db_.prepare("INSERT INTO v_tablespace VALUES (?, ?, 'NO', 'NO', 'YES', NULL)")
            .bind(1, tsNumber)
            .bind(2, tablespace)
            .run();
    }
    // Tempfiles are numbered separately from datafiles, starting at 1.
    std::int64_t number = db_.scalarInt("SELECT IFNULL(MAX(\"FILE#\"), 0) + 1 FROM v_tempfile");
    try {
        // The header written has no checkpoint: sequence and SCN 0, no time. If the write fails,
        // the reply is ORA-01119 with ORA-27040, and only a tablespace created just above remains.
        writeDatafile(
            target,
            DatafileHeader{number, tablespace,
                           db_.scalar("SELECT db_name FROM sim_instance").value_or(""), 0, 0, ""},
            &access_);
    } catch (const std::exception& e) {
        return Reply::fail(fileCreateError("ORA-01119: error in creating database file", path,
                                           false, failureOf(e)));
    }
    db_.prepare(
           "INSERT INTO v_tempfile VALUES (?, 1, ?, ?, ?, 'ONLINE', 'READ WRITE', ?, ?, ?, 8192, "
           "?)")
        .bind(1, number)
        .bind(2, now())
        .bind(3, tsNumber)
        .bind(4, number)
        .bind(5, bytes)
        .bind(6, bytes / 8192)
        .bind(7, bytes)
        .bind(8, path)
        .run();
    // No redo event is recorded for a tempfile.
    writeControlFiles();
    return Reply::ok("Tablespace altered.");
}

Reply OracleDatabase::addDatafileLocked(const std::string& tablespace, const std::string& path,
                                        std::int64_t bytes, bool createFile) {
    // This needs the database open read write, and the tablespace must exist. The new file number
    // is the highest datafile number plus one.
    if (auto notOpen = needsLevel(InstanceStatus::Open)) return *notOpen;
    if (db_.scalar("SELECT open_mode FROM sim_instance").value_or("") == "READ ONLY") {
        return Reply::fail({"ORA-16000: database open for read-only access"});
    }
    Statement ts = db_.prepare("SELECT \"TS#\" FROM v_tablespace WHERE NAME = ?");
    ts.bind(1, tablespace);
    if (!ts.step())
        return Reply::fail({"ORA-00959: tablespace '" + tablespace + "' does not exist"});
    std::int64_t tsNumber = ts.integer(0);
    std::int64_t number = db_.scalarInt("SELECT IFNULL(MAX(\"FILE#\"), 0) + 1 FROM v_datafile");
    // The new file's checkpoint lies in the current log.
    std::int64_t seq = appliedSequence();
    // The header is stamped with the current sequence minus one, the current SCN and the
    // incarnation. registerDatafile records the same SCN, so oldControlFile and
    // otherIncarnationDatafile accept the file.
    std::int64_t scn = db_.scalarInt("SELECT current_scn FROM sim_instance");
    std::string t = now();
    // An existing file is always refused here, since ADD DATAFILE ignores REUSE. With createFile
    // false, only the tables, the redo event and the control files change.
    if (createFile) {
        std::filesystem::path target = hostPath(path);
        if (std::filesystem::exists(target))
            return Reply::fail(
                fileCreateError("ORA-01119: error in creating database file", path, true));
        try {
            DatafileHeader header{
                number, tablespace, db_.scalar("SELECT db_name FROM sim_instance").value_or(""),
                seq,    scn,        t};
            header.resetlogs = db_.scalarInt("SELECT incarnation FROM sim_instance", 1);
            writeDatafile(target, header, &access_);
        } catch (const std::exception& e) {
            return Reply::fail(fileCreateError("ORA-01119: error in creating database file", path,
                                               false, failureOf(e)));
        }
    }
    registerDatafile(number, tablespace, tsNumber, bytes, path);
    // The standby learns of the new file from this redo log.
    recordRedoEvent("add_datafile", std::to_string(number) + "|" + tablespace + "|" +
                                        std::to_string(tsNumber) + "|" + std::to_string(bytes) +
                                        "|" + path);
    // The add_datafile detail joins number, tablespace, TS#, bytes and path with '|', for example
    // "5|USERS|4|104857600|/u01/users02.dbf". The control files then list the new file.
    writeControlFiles();
    appendAlertLines(
        {"alter tablespace " + tablespace + " add datafile '" + path + "'", "Completed"});
    return Reply::ok("Tablespace altered.");
}

// Both the creation and the checkpoint take the current SCN and time. The tablespace row is added
// only when its TS# is missing. v_backup gets its row unconditionally, so the file number must be
// new. Free space is the size less 65536 bytes: 104857600 gives 104792064 bytes, or 12792 blocks.
void OracleDatabase::registerDatafile(std::int64_t number, const std::string& tablespace,
                                      std::int64_t tablespaceNumber, std::int64_t bytes,
                                      const std::string& path) {
    std::int64_t scn = db_.scalarInt("SELECT current_scn FROM sim_instance");
    std::string t = now();
    db_.prepare(
           "INSERT INTO v_tablespace SELECT ?, ?, 'YES', 'NO', 'YES', NULL WHERE NOT EXISTS "
           "(SELECT 1 FROM v_tablespace WHERE \"TS#\" = ?)")
        .bind(1, tablespaceNumber)
        .bind(2, tablespace)
        .bind(3, tablespaceNumber)
        .run();
    db_.prepare(
           "INSERT INTO v_datafile VALUES (?, ?, ?, ?, ?, 'ONLINE', 'READ WRITE', ?, ?, ?, ?, ?, "
           "8192, ?)")
        .bind(1, number)
        .bind(2, scn)
        .bind(3, t)
        .bind(4, tablespaceNumber)
        .bind(5, number)
        .bind(6, scn)
        .bind(7, t)
        .bind(8, bytes)
        .bind(9, bytes / 8192)
        .bind(10, bytes)
        .bind(11, path)
        .run();
    db_.prepare("INSERT INTO v_backup VALUES (?, 'NOT ACTIVE', 0, NULL)").bind(1, number).run();
    db_.prepare("INSERT INTO dba_free_space VALUES (?, ?, 2, ?, ?, ?)")
        .bind(1, tablespace)
        .bind(2, number)
        .bind(3, bytes - 65536)
        .bind(4, (bytes - 65536) / 8192)
        .bind(5, number)
        .run();
}

// Only a primary, with a CURRENT control file, records redo events. Each is tagged with the
// current log's sequence; with no current log nothing is inserted.
void OracleDatabase::recordRedoEvent(const std::string& kind, const std::string& detail) {
    if (controlfileType() != "CURRENT") return;
    db_.prepare(
           "INSERT INTO sim_redo_event SELECT \"SEQUENCE#\", ?, ? FROM v_log WHERE STATUS = "
           "'CURRENT'")
        .bind(1, kind)
        .bind(2, detail)
        .run();
}

Reply OracleDatabase::executeAlterTablespace(const std::string& statement) {
    std::vector<Token> t = solid(statement);
    // At least four tokens are needed: ALTER TABLESPACE, the name and an option.
    if (t.size() < 4) return Reply::fail({"ORA-02142: missing or invalid ALTER TABLESPACE option"});
    // A quoted name is used as written; any other name is upper-cased.
    std::string name =
        t[2].kind == TokenKind::QuotedIdent ? unquote(t[2].text) : toUpper(t[2].text);
    auto word = [&](std::size_t i, std::string_view w) { return wordAt(t, i, w); };
    if (word(3, "BEGIN") && word(4, "BACKUP")) return backupMode(name, true);
    if (word(3, "END") && word(4, "BACKUP")) return backupMode(name, false);
    // The quoted file name must be at position 5. SIZE at position 6 takes the number at 7 with an
    // optional unit; an unusable size becomes 0. Without SIZE the file gets 104857600 bytes.
    if (word(3, "ADD") && (word(4, "TEMPFILE") || word(4, "DATAFILE")) && t.size() > 5 &&
        t[5].kind == TokenKind::String) {
        std::int64_t bytes = word(6, "SIZE") ? sizeBytes(t, 7).value_or(0) : 104857600;
        // REUSE reaches addTempfile only; a datafile whose file exists is always refused.
        bool reuse = wordAt(t, t.size() - 1, "REUSE");
        if (word(4, "TEMPFILE")) return addTempfile(name, unquote(t[5].text), bytes, reuse);
        return addDatafileLocked(name, unquote(t[5].text), bytes, true);
    }
    // Any other option needs the database open and changes nothing.
    if (auto notOpen = needsLevel(InstanceStatus::Open)) return *notOpen;
    return Reply::ok("Tablespace altered.");
}

Reply OracleDatabase::executeCreateParameterFile(const std::string& statement) {
    // The form read is CREATE PFILE|SPFILE [= 'target'] FROM ... [= 'source']. The word after FROM
    // matters only if it is MEMORY; otherwise the source is the other kind of file from the one
    // created. Paths default to the usual ones. Example: "CREATE PFILE='/tmp/p.ora' FROM SPFILE"
    // reads defaultSpfilePath() and writes /tmp/p.ora.
    std::vector<Token> t = solid(statement);
    bool createPfile = wordAt(t, 1, "PFILE");
    std::optional<std::string> target;
    std::optional<std::string> source;
    std::size_t i = 2;
    if (i < t.size() && t[i].text == "=" && i + 1 < t.size()) {
        target = unquote(t[i + 1].text);
        i += 2;
    }
    if (!wordAt(t, i, "FROM")) return Reply::fail({"ORA-02248: invalid option for CREATE"});
    bool fromMemory = wordAt(t, i + 1, "MEMORY");
    if (i + 3 < t.size() && t[i + 2].text == "=") source = unquote(t[i + 3].text);
    std::string spfilePath =
        createPfile ? source.value_or(defaultSpfilePath()) : target.value_or(defaultSpfilePath());
    std::string pfilePath =
        createPfile ? target.value_or(defaultPfilePath()) : source.value_or(defaultPfilePath());
    Parameters params;
    // From memory, only parameters not at their default are written, in NUM order, each value
    // wrapped in single quotes: "a, b" becomes "'a, b'".
    if (fromMemory) {
        Statement s = db_.prepare(
            "SELECT NAME, VALUE FROM v_parameter WHERE ISDEFAULT = 'FALSE' ORDER BY NUM");
        while (s.step()) params.emplace_back(s.text(0), "'" + s.text(1) + "'");
    } else if (createPfile) {
        auto read = readParameterFile(hostPath(spfilePath), &access_);
        if (!read) {
            // The read failed, and opening the file tells why. A file that opens but does not
            // parse is reported as missing.
            const FileAccessResult opened = access_.open(hostPath(spfilePath), kRead);
            std::vector<std::string> lines =
                osErrorLines(opened == FileAccessResult::Ok ? FileAccessResult::Missing : opened);
            lines.insert(lines.begin(),
                         "ORA-01565: error in identifying file '" + spfilePath + "'");
            return Reply::fail(lines);
        }
        params = *read;
    } else {
        // Overwriting the server parameter file in use is refused while the instance runs. The
        // paths are compared as text, and a DOWN instance may overwrite it.
        if (db_.scalar("SELECT spfile_in_use FROM sim_instance").value_or("") == spfilePath &&
            status() != InstanceStatus::Down) {
            return Reply::fail(
                {"ORA-32002: cannot create SPFILE already being used by the instance"});
        }
        auto read = readParameterFile(hostPath(pfilePath), &access_);
        if (!read) {
            return Reply::fail({"ORA-01078: failure in processing system parameters",
                                "LRM-00109: could not open parameter file '" + pfilePath + "'"});
        }
        params = *read;
    }
    // A write failure answers ORA-27040 with error 2 for a missing folder and error 13 otherwise.
    std::string written = createPfile ? pfilePath : spfilePath;
    try {
        writeParameterFile(hostPath(written), params, &access_);
    } catch (const std::exception& e) {
        return Reply::fail({"ORA-27040: file create error, unable to create file",
                            failureOf(e) == FileAccessResult::Missing
                                ? "Linux-x86_64 Error: 2: No such file or directory"
                                : "Linux-x86_64 Error: 13: Permission denied"});
    }
    return Reply::ok("File created.");
}

Reply OracleDatabase::executePurge(const std::string& statement, const SessionState& session) {
    // This needs the database open, and only the first two words are read. PURGE DBA_RECYCLEBIN,
    // for SYSDBA only, empties the whole recycle bin. PURGE RECYCLEBIN removes only the entries
    // owned by the session's user, upper-cased. Any other form gives ORA-38302.
    if (auto notOpen = needsLevel(InstanceStatus::Open)) return *notOpen;
    std::vector<std::string> words = leadingWords(statement, 2);
    if (words.size() == 2 && words[1] == "DBA_RECYCLEBIN") {
        if (!session.sysdba) return Reply::fail({"ORA-01031: insufficient privileges"});
        db_.exec("DELETE FROM dba_recyclebin");
        return Reply::ok("DBA Recyclebin purged.");
    }
    if (words.size() == 2 && words[1] == "RECYCLEBIN") {
        db_.prepare("DELETE FROM dba_recyclebin WHERE OWNER = ?")
            .bind(1, toUpper(session.sql.user))
            .run();
        return Reply::ok("Recyclebin purged.");
    }
    return Reply::fail({"ORA-38302: invalid PURGE option"});
}

Reply OracleDatabase::execute(const std::string& statement, SessionState& session,
                              std::optional<QueryResult>& result) {
    // Every statement runs in one transaction, which is committed whatever the reply, refusals
    // included. While the instance is DOWN only CREATE PFILE/SPFILE is let through; everything
    // else gets notAvailableLines for the release.
    Transaction tx(db_);
    std::vector<std::string> w = leadingWords(statement, 3);
    Reply reply;
    bool createParameterFile =
        w.size() >= 2 && w[0] == "CREATE" && (w[1] == "PFILE" || w[1] == "SPFILE");
    if (w.empty()) {
        reply = Reply{};
    } else if (status() == InstanceStatus::Down && !createParameterFile) {
        reply = Reply::fail(notAvailableLines(majorVersion()));
    } else if (w[0] == "SELECT" || w[0] == "WITH" || w[0] == "(") {
        reply = executeQuery(statement, session, result);
    } else if (w.size() >= 2 && w[0] == "ALTER" && w[1] == "SESSION") {
        // ALTER SESSION only reads NLS_DATE_FORMAT = value, and the last occurrence wins. Other
        // settings are accepted and ignored.
        std::vector<Token> t = solid(statement);
        for (std::size_t i = 0; i + 2 < t.size(); ++i) {
            if (iequals(t[i].text, "NLS_DATE_FORMAT") && t[i + 1].text == "=") {
                session.sql.nlsDateFormat = unquote(t[i + 2].text);
            }
        }
        reply = Reply::ok("Session altered.");
    } else if (w.size() >= 2 && w[0] == "ALTER" && w[1] == "DATABASE") {
        reply = executeAlterDatabase(statement, session);
    } else if (w.size() >= 2 && w[0] == "ALTER" && w[1] == "SYSTEM") {
        reply = executeAlterSystem(statement, session);
    } else if (w.size() >= 2 && w[0] == "ALTER" && w[1] == "TABLESPACE") {
        // ALTER TABLESPACE needs SYSDBA or the SYSTEM user; CREATE PFILE/SPFILE needs SYSDBA.
        reply = session.sysdba || iequals(session.sql.user, "SYSTEM")
                    ? executeAlterTablespace(statement)
                    : Reply::fail({"ORA-01031: insufficient privileges"});
    } else if (createParameterFile) {
        reply = session.sysdba ? executeCreateParameterFile(statement)
                               : Reply::fail({"ORA-01031: insufficient privileges"});
    } else if (w[0] == "PURGE") {
        reply = executePurge(statement, session);
    } else if (w[0] == "COMMIT") {
        // COMMIT and ROLLBACK only reply; the transaction above is committed either way.
        reply = Reply::ok("Commit complete.");
    } else if (w[0] == "ROLLBACK") {
        reply = Reply::ok("Rollback complete.");
    } else {
        reply = Reply::fail({"ORA-00900: invalid SQL statement"});
    }
    tx.commit();
    return reply;
}

}  // namespace sim
