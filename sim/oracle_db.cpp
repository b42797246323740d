/*
 * Simulates an Oracle instance on top of a SQLite state file kept at entry.state/state.db, which
 * holds the instance row (sim_instance), fault and clock knobs (sim_knob), users and parameters.
 * An OracleDatabase opens that file, registers the Oracle-style SQL functions and reads the knobs
 * afresh on each call rather than caching them. logon walks the listener, SYSDBA and password-file
 * checks, then the user checks, and builds the reply Oracle would print. executeQuery rewrites
 * Oracle SQL for SQLite and rejects objects that the release or the instance state does not allow.
 * It then runs the query read-only and turns the rows into typed, date-formatted columns, while
 * the free helpers supply version defaults, password-file handling and SQLite-to-ORA error
 * mapping.
 */
#include "sim/oracle_db.h"

#include <fstream>
#include <map>
#include <sstream>

#include "sim/sql_rewrite.h"
#include "sim/text.h"

namespace sim {

namespace {

// Any text other than the three names, including "DOWN" and unknown values, becomes Down; the >=
// comparisons in needsLevel and executeQuery rely on Down < Started < Mounted < Open.
InstanceStatus parseStatus(const std::string& text) {
    if (text == "STARTED") return InstanceStatus::Started;
    if (text == "MOUNTED") return InstanceStatus::Mounted;
    if (text == "OPEN") return InstanceStatus::Open;
    return InstanceStatus::Down;
}

// The instance state each dictionary object needs: fixed views answer from a started
// instance, control-file views need it mounted, data dictionary views need it open.
InstanceStatus levelOf(const std::string& table) {
    static const std::map<std::string, InstanceStatus> kLevels = {
        {"dual", InstanceStatus::Started},
        {"v_instance", InstanceStatus::Started},
        {"v_parameter", InstanceStatus::Started},
        {"v_version", InstanceStatus::Started},
        {"v_database", InstanceStatus::Mounted},
        {"v_datafile", InstanceStatus::Mounted},
        {"v_tempfile", InstanceStatus::Mounted},
        {"v_controlfile", InstanceStatus::Mounted},
        {"v_tablespace", InstanceStatus::Mounted},
        {"v_log", InstanceStatus::Mounted},
        {"v_logfile", InstanceStatus::Mounted},
        {"v_archived_log", InstanceStatus::Mounted},
        {"v_log_history", InstanceStatus::Mounted},
        {"v_archive_dest", InstanceStatus::Mounted},
        {"v_recovery_log", InstanceStatus::Mounted},
        {"v_backup", InstanceStatus::Mounted},
        {"v_temp_space_header", InstanceStatus::Open},
        {"dba_free_space", InstanceStatus::Open},
        {"dba_recyclebin", InstanceStatus::Open},
        {"user_recyclebin", InstanceStatus::Open},
        {"recyclebin", InstanceStatus::Open},
        {"dba_data_files", InstanceStatus::Open},
        {"dba_temp_files", InstanceStatus::Open},
        {"dba_tablespaces", InstanceStatus::Open},
    };
    // A table that is not listed returns Down, which executeQuery reads as "no dictionary level
    // required" rather than as a real state.
    auto it = kLevels.find(table);
    return it == kLevels.end() ? InstanceStatus::Down : it->second;
}

// Folds each byte in by XOR followed by a multiply, with the 64-bit product wrapping, so equal
// passwords always give equal values and the password itself is never stored.
std::uint64_t fnv1a(const std::string& text) {
    std::uint64_t hash = 1469598103934665603ULL;
    for (unsigned char c : text) {
        hash ^= c;
        hash *= 1099511628211ULL;
    }
    return hash;
}

// Number wins for any declaration starting with NUMBER, so "NUMBER(10)" gives Number with width 0,
// while "VARCHAR2(513)" gives Char with width 513. An expression column with no declared type
// gives Char, width 0, and executeQuery later infers its kind from its values.
ColumnKind kindFromDecl(const std::optional<std::string>& decl, int& width) {
    width = 0;
    if (!decl) return ColumnKind::Char;
    std::string upper = toUpper(*decl);
    if (upper.rfind("NUMBER", 0) == 0) return ColumnKind::Number;
    if (upper == "DATE") return ColumnKind::Date;
    std::size_t open = upper.find('(');
    if (open != std::string::npos)
        width = static_cast<int>(
            parseInt(upper.substr(open + 1, upper.find(')') - open - 1)).value_or(0));
    return ColumnKind::Char;
}

// Maps SQLite's complaint about the rewritten query to the Oracle error a real
// database gives, with the position of the offending name in the original text.
Reply mapSqliteError(const std::string& message, const std::string& statement) {
    // Case-insensitive search for the first occurrence of the name in the original statement,
    // falling back to offset 0 when it is absent.
    auto offsetOf = [&](const std::string& name) -> std::size_t {
        std::string upper = toUpper(statement);
        std::size_t at = upper.find(toUpper(name));
        return at == std::string::npos ? 0 : at;
    };
    // Messages that already carry an ORA- code, as raised from the registered functions, pass
    // through unchanged.
    if (message.rfind("ORA-", 0) == 0) return Reply::fail({message});
    const std::string noTable = "no such table: ";
    const std::string noColumn = "no such column: ";
    const std::string noFunction = "no such function: ";
    // The rewritten name for V$FOO is v_foo, so the prefix is dropped before searching; the
    // reported offset is then where FOO first appears in the user's text.
    if (message.rfind(noTable, 0) == 0) {
        std::string name = message.substr(noTable.size());
        return Reply::fail({"ORA-00942: table or view does not exist"},
                           offsetOf(name.substr(0, 2) == "v_" ? name.substr(2) : name));
    }
    // For "no such column: t.colx" the name becomes T.COLX and the reply is ORA-00904: "T"."COLX":
    // invalid identifier, positioned at the first COLX in the statement.
    for (const std::string& prefix : {noColumn, noFunction}) {
        if (message.rfind(prefix, 0) == 0) {
            std::string name = toUpper(message.substr(prefix.size()));
            std::string shown;
            for (const std::string& part : split(name, '.'))
                shown += (shown.empty() ? "" : ".") + ("\"" + unquote(part) + "\"");
            return Reply::fail({"ORA-00904: " + shown + ": invalid identifier"},
                               offsetOf(split(name, '.').back()));
        }
    }
    if (message.find("misuse of aggregate") != std::string::npos) {
        return Reply::fail({"ORA-00937: not a single-group group function"});
    }
    // Every other SQLite complaint falls back to the generic not-properly-ended error, with no
    // position.
    return Reply::fail({"ORA-00933: SQL command not properly ended"});
}

}  // namespace

std::string defaultArchiveFormat(int majorVersion) {
    return majorVersion >= 10 ? "%t_%s_%r.dbf" : "%t_%s.dbf";
}

std::string defaultCompatible(int majorVersion) {
    return majorVersion >= 10 ? "10.2.0.1.0" : "9.2.0.0.0";
}

std::string compatibleWhenUnset(const std::string& version) {
    const std::vector<std::string> parts = split(version, '.');
    const std::int64_t major = parseInt(parts[0]).value_or(10);
    const std::int64_t minor = parts.size() > 1 ? parseInt(parts[1]).value_or(0) : 0;
    if (major < 10) return "8.1.0";
    if (major == 10) return "10.0.0";
    if (major == 11 && minor >= 2) return "11.2.0";
    return std::to_string(major) + ".0.0";
}

// Only the first dot-separated field counts, trimmed: "10.2.0" is true, "9.2.0" is false, and
// unparsable text is false.
bool compatibleFrom10g(const std::string& compatible) {
    return parseInt(trim(split(compatible, '.')[0])).value_or(0) >= 10;
}

// Release 11 and later print the process and session lines after ORA-01034; earlier releases print
// only the error.
std::vector<std::string> notAvailableLines(int majorVersion) {
    if (majorVersion < 11) return {"ORA-01034: ORACLE not available"};
    return {"ORA-01034: ORACLE not available", "Process ID: 0", "Session ID: 0 Serial number: 0"};
}

// Whitespace tokens are skipped and each kept token is uppercased; the result holds fewer than
// count words when the statement is short, and none when count is 0.
std::vector<std::string> leadingWords(const std::string& statement, std::size_t count) {
    std::vector<std::string> words;
    for (const Token& t : tokenize(statement)) {
        if (words.size() == count) break;
        if (t.kind == TokenKind::Space) continue;
        words.push_back(toUpper(t.text));
    }
    return words;
}

// The file holds a header line and one SYS= line with the hash in lowercase hex;
// passwordFileAccepts looks for that exact second line.
void writePasswordFile(const std::filesystem::path& file, const std::string& password,
                       const FileAccess* access) {
    std::ostringstream content;
    content << "SIM ORAPWD\nSYS=" << std::hex << fnv1a(password) << "\n";
    writeWholeFile(file, content.str(), access);
}

// An unreadable or missing file rejects every password; the SYS line may sit anywhere in the
// content.
bool passwordFileAccepts(const std::filesystem::path& file, const std::string& password,
                         const FileAccess* access) {
    auto content = readSmallFile(file, access);
    if (!content) return false;
    std::ostringstream expected;
    expected << "SYS=" << std::hex << fnv1a(password) << "\n";
    return content->find(expected.str()) != std::string::npos;
}

// An empty owner means the current process user; an owner that does not parse throws, which aborts
// the OracleDatabase constructor.
FileOwner ownerOf(const DatabaseEntry& entry) {
    if (entry.owner.empty()) return FileOwner::current();
    std::optional<FileOwner> owner = FileOwner::parse(entry.owner);
    if (!owner) throw std::runtime_error("owner " + entry.owner + " names no user");
    return *owner;
}

// access_ is built from fs_.top(), so fs_ must be initialised before it; the constructor throws
// when the owner is invalid.
OracleDatabase::OracleDatabase(const DatabaseEntry& entry, const std::string& thisHost)
    : entry_(entry),
      thisHost_(thisHost),
      fs_(entry.host, thisHost),
      access_(ownerOf(entry), fs_.top()),
      db_(entry.state / "state.db", false) {
    // Makes LIKE compare case-sensitively, as Oracle's LIKE does.
    db_.exec("PRAGMA case_sensitive_like = ON");
    // V$RECOVERY_LOG has rows only for the session that recovers: each connection has its
    // own, in front of the state file's table.
    db_.exec(
        "CREATE TEMP TABLE IF NOT EXISTS v_recovery_log(\"THREAD#\" NUMBER, \"SEQUENCE#\" "
        "NUMBER, TIME DATE, ARCHIVE_NAME VARCHAR2(513))");
    // The functions keep a pointer to functionContext_ and read it when they run, so executeQuery
    // fills it in before preparing each query.
    registerOracleFunctions(db_.handle(), &functionContext_);
}

// A missing row means the knob is unset; several callers only test has_value, so any stored value
// switches those faults on.
std::optional<std::string> OracleDatabase::knob(const std::string& name) {
    Statement stmt = db_.prepare("SELECT value FROM sim_knob WHERE name = ?");
    stmt.bind(1, name);
    if (!stmt.step()) return std::nullopt;
    return stmt.optText(0);
}

// nullopt deletes the row; otherwise the value is inserted or replaces the existing one.
void OracleDatabase::setKnob(const std::string& name, const std::optional<std::string>& value) {
    if (!value) {
        db_.prepare("DELETE FROM sim_knob WHERE name = ?").bind(1, name).run();
        return;
    }
    db_.prepare("INSERT OR REPLACE INTO sim_knob(name, value) VALUES (?, ?)")
        .bind(1, name)
        .bind(2, *value)
        .run();
}

// A clock knob that does not parse as a canonical date is ignored, and the local time is used
// instead.
std::string OracleDatabase::now() {
    auto fixed = knob("clock");
    return fixed && parseCanonical(*fixed) ? *fixed : localNowCanonical();
}

// "forever" and any value that is not a number both hang indefinitely; a number such as "2.5"
// hangs for that many seconds.
std::optional<HangKnob> OracleDatabase::hang() {
    auto value = knob("hang");
    if (!value) return std::nullopt;
    if (*value == "forever") return HangKnob{true, 0};
    auto seconds = parseDouble(*value);
    if (!seconds) return HangKnob{true, 0};
    return HangKnob{false, *seconds};
}

// Checks every configured database on the host, and one with cut_off set is enough. A database
// whose state cannot be opened is skipped, so a host with no readable state is never cut off.
bool OracleDatabase::hostCutOff(const SimConfig& config, const std::string& host,
                                const std::string& thisHost) {
    for (const DatabaseEntry& entry : config.databases) {
        if (entry.host != host) continue;
        try {
            if (OracleDatabase(entry, thisHost).knob("cut_off")) return true;
        } catch (const std::exception&) {
            // No state to read: that database sets no fault.
        }
    }
    return false;
}

int OracleDatabase::majorVersion() {
    std::string version = db_.scalar("SELECT version FROM sim_instance").value_or("10");
    return static_cast<int>(parseInt(split(version, '.')[0]).value_or(10));
}

InstanceStatus OracleDatabase::status() {
    return parseStatus(db_.scalar("SELECT status FROM sim_instance").value_or("DOWN"));
}

// Returns the stored text as is, unlike status(), which folds unknown values into Down.
std::string OracleDatabase::statusText() {
    return db_.scalar("SELECT status FROM sim_instance").value_or("DOWN");
}

std::string OracleDatabase::controlfileType() {
    return db_.scalar("SELECT controlfile_type FROM sim_instance").value_or("");
}

std::optional<std::string> OracleDatabase::parameter(const std::string& name) {
    Statement stmt = db_.prepare("SELECT VALUE FROM v_parameter WHERE NAME = ?");
    stmt.bind(1, toLower(name));
    if (!stmt.step()) return std::nullopt;
    return stmt.optText(0);
}

// Returns the stored value and then increments it, so successive calls yield consecutive stamps.
std::int64_t OracleDatabase::nextStamp() {
    std::int64_t stamp = db_.scalarInt("SELECT next_stamp FROM sim_instance");
    db_.exec("UPDATE sim_instance SET next_stamp = next_stamp + 1");
    return stamp;
}

std::string OracleDatabase::defaultPfilePath() {
    auto home = db_.scalar("SELECT oracle_home FROM sim_instance").value_or("");
    return home + "/dbs/init" + entry_.sid + ".ora";
}

std::string OracleDatabase::defaultSpfilePath() {
    auto home = db_.scalar("SELECT oracle_home FROM sim_instance").value_or("");
    return home + "/dbs/spfile" + entry_.sid + ".ora";
}

std::string OracleDatabase::passwordFilePath() {
    auto home = db_.scalar("SELECT oracle_home FROM sim_instance").value_or("");
    return home + "/dbs/orapw" + entry_.sid;
}

// background_dump_dest wins when set and non-empty; otherwise the log goes under
// ORACLE_HOME/rdbms/log.
std::string OracleDatabase::alertLogPath() {
    std::string dir = parameter("background_dump_dest").value_or("");
    if (dir.empty())
        dir = db_.scalar("SELECT oracle_home FROM sim_instance").value_or("") + "/rdbms/log";
    return dir + "/alert_" + entry_.sid + ".log";
}

void OracleDatabase::appendAlertLines(const std::vector<std::string>& lines) {
    appendAlert(hostPath(alertLogPath()), now(), lines, &access_);
}

Reply OracleDatabase::logon(const std::string& user, const std::string& password, bool sysdba,
                            bool viaAlias) {
    // All state and knob reads for one logon happen inside this transaction.
    Transaction tx(db_);
    InstanceStatus st = status();
    bool staticRegistration = knob("static_registration").has_value();
    // A listener that is down only affects logons through an alias; local logons skip every
    // listener check.
    if (viaAlias && knob("listener").value_or("") == "down") {
        return Reply::fail({"ORA-12541: TNS:no listener"});
    }
    // Without static registration the listener knows the service only once the instance is mounted
    // or open; static registration lets alias logons reach even an idle instance.
    if (viaAlias && !staticRegistration) {
        if (st == InstanceStatus::Down) {
            return Reply::fail(
                {"ORA-12514: TNS:listener does not currently know of service requested in connect "
                 "descriptor"});
        }
        if (st == InstanceStatus::Started) {
            return Reply::fail(
                {"ORA-12528: TNS:listener: all appropriate instances are blocking new "
                 "connections"});
        }
    }
    bool refused = knob("refuse_logon").has_value();
    // A local SYSDBA logon without refuse_sysdba succeeds in every instance state, even with
    // refuse_logon set.
    if (sysdba) {
        // A local SYSDBA logon is authenticated by the operating system while its user is in
        // the OSDBA group (dba); the refuse_sysdba fault takes the user out of it, so its
        // logons are checked against the password file as remote ones are.
        if (viaAlias || knob("refuse_sysdba").has_value()) {
            // Through the password file only SYS may connect as SYSDBA; any other user gets
            // ORA-01031 before the password is checked.
            if (toUpper(user) != "SYS") return Reply::fail({"ORA-01031: insufficient privileges"});
            // A password file the instance cannot open is as good as none.
            std::filesystem::path pwfile = hostPath(passwordFilePath());
            if (access_.open(pwfile, kRead) != FileAccessResult::Ok)
                return Reply::fail({"ORA-01031: insufficient privileges"});
            if (refused || !passwordFileAccepts(pwfile, password, &access_)) {
                return Reply::fail({"ORA-01017: invalid username/password; logon denied"});
            }
        }
        // SYSDBA logons succeed while the instance is down, and the reply then names an idle
        // instance.
        return Reply::ok(st == InstanceStatus::Down ? "Connected to an idle instance."
                                                    : "Connected.");
    }
    // The non-SYSDBA checks run in this order: SYS refused, instance down, instance not open, then
    // user name and password, then the archiver.
    if (toUpper(user) == "SYS") {
        return Reply::fail({"ORA-28009: connection as SYS should be as SYSDBA or SYSOPER"});
    }
    if (st == InstanceStatus::Down) {
        return Reply::fail({"ORA-01034: ORACLE not available",
                            "ORA-27101: shared memory realm does not exist",
                            "Linux-x86_64 Error: 2: No such file or directory"});
    }
    if (st != InstanceStatus::Open) {
        return Reply::fail({"ORA-01033: ORACLE initialization or shutdown in progress"});
    }
    Statement stmt = db_.prepare("SELECT password FROM sim_user WHERE name = ?");
    stmt.bind(1, toUpper(user));
    // User names are matched uppercased while passwords are compared exactly; refuse_logon rejects
    // even a correct password.
    if (refused || !stmt.step() || stmt.text(0) != password) {
        return Reply::fail({"ORA-01017: invalid username/password; logon denied"});
    }
    // While the archiver cannot archive, only SYSDBA (internal) logons are taken.
    if (archiverStuck())
        return Reply::fail({"ORA-00257: archiver error. Connect internal only, until freed."});
    return Reply::ok("Connected.");
}

// Examples: Open needed while Mounted gives ORA-01109, Open needed while Started gives ORA-01507,
// and any need while Down gives ORA-01034.
std::optional<Reply> OracleDatabase::needsLevel(InstanceStatus level) {
    InstanceStatus st = status();
    if (st >= level) return std::nullopt;
    if (st == InstanceStatus::Down) {
        return Reply::fail(notAvailableLines(majorVersion()));
    }
    if (level == InstanceStatus::Mounted || st == InstanceStatus::Started) {
        return Reply::fail({"ORA-01507: database not mounted"});
    }
    return Reply::fail({"ORA-01109: database not open"});
}

Reply OracleDatabase::executeQuery(const std::string& statement, SessionState& session,
                                   std::optional<QueryResult>& result) {
    // Each release answers with the columns its views have (9.2's V$DATABASE has no CURRENT_SCN,
    // its V$LOG_HISTORY no RESETLOGS_CHANGE#: the simulator keeps them for itself), and knows
    // none of the views that came later.
    RewrittenQuery query = rewriteQuery(statement, releaseViews(majorVersion()));
    // The release check runs before the state check, so a view the release lacks reports ORA-00942
    // even while the instance is down.
    for (const ObjectReference& object : query.objects) {
        if (!releaseHasView(object.table, majorVersion()))
            return Reply::fail({"ORA-00942: table or view does not exist"}, object.offset);
    }
    InstanceStatus st = status();
    for (const ObjectReference& object : query.objects) {
        // Unlike needsLevel, an open-only view queried while mounted gives ORA-01219 positioned at
        // that view.
        InstanceStatus level = levelOf(object.table);
        if (level == InstanceStatus::Down || st >= level) continue;
        if (st == InstanceStatus::Down) {
            return Reply::fail(notAvailableLines(majorVersion()));
        }
        if (level == InstanceStatus::Mounted)
            return Reply::fail({"ORA-01507: database not mounted"}, object.offset);
        return Reply::fail(
            {"ORA-01219: database not open: queries allowed on fixed tables/views only"},
            object.offset);
    }
    // Unlisted v_ names are unknown V$ views before open, while ordinary tables go on to SQLite
    // and fail or succeed there.
    if (st != InstanceStatus::Open) {
        // Before open only the dictionary objects above exist.
        for (const ObjectReference& object : query.objects) {
            if (levelOf(object.table) == InstanceStatus::Down && object.table.rfind("v_", 0) == 0) {
                return Reply::fail({"ORA-00942: table or view does not exist"}, object.offset);
            }
        }
    }
    // The checkpoint refresh runs once for each reference to v_database, before the query reads
    // it.
    for (const ObjectReference& object : query.objects) {
        if (object.table == "v_database") refreshDatabaseCheckpoint();
    }
    // The context is copied from the session on every query, so NLS settings changed in the
    // session take effect on the next query.
    functionContext_ = session.sql;
    // SYSDATE and the dates TO_DATE completes are the database's clock.
    functionContext_.now = now();
    try {
        Statement stmt = db_.prepare(query.sql);
        // Any statement that could write (DML, DDL) is refused here before it runs.
        if (!sqlite3_stmt_readonly(stmt.handle()))
            return Reply::fail({"ORA-00900: invalid SQL statement"});
        QueryResult out;
        int count = stmt.columnCount();
        std::vector<std::string> headings;
        // Example: headings A, *, B over 5 result columns give 5 - 2 = 3 star columns, named from
        // SQLite columns 1 to 3.
        for (const std::string& h : query.headings) {
            if (h == "*") {
                // A star stands for the columns SQLite knows; they follow in order.
                std::size_t known = headings.size();
                std::size_t starCols =
                    static_cast<std::size_t>(count) - (query.headings.size() - 1);
                for (std::size_t i = 0; i < starCols; ++i)
                    headings.push_back(toUpper(stmt.name(static_cast<int>(known + i))));
            } else {
                headings.push_back(h);
            }
        }
        // When the rewritten headings do not match the column count, every heading falls back to
        // SQLite's uppercased column names.
        if (static_cast<int>(headings.size()) != count) {
            headings.clear();
            for (int c = 0; c < count; ++c) headings.push_back(toUpper(stmt.name(c)));
        }
        std::vector<std::optional<std::string>> decls;
        for (int c = 0; c < count; ++c) decls.push_back(stmt.declType(c));
        std::vector<std::vector<int>> types;
        while (stmt.step()) {
            std::vector<Cell> row;
            std::vector<int> rowTypes;
            for (int c = 0; c < count; ++c) {
                rowTypes.push_back(stmt.type(c));
                if (stmt.isNull(c)) {
                    row.emplace_back(std::nullopt);
                } else if (stmt.type(c) == SQLITE_FLOAT) {
                    double v = stmt.real(c);
                    char buffer[64];
                    std::snprintf(buffer, sizeof buffer, "%.15g", v);
                    row.emplace_back(buffer);
                } else {
                    row.emplace_back(stmt.text(c));
                }
            }
            out.rows.push_back(std::move(row));
            types.push_back(std::move(rowTypes));
        }
        for (int c = 0; c < count; ++c) {
            ResultColumn col;
            col.heading = headings[static_cast<std::size_t>(c)];
            col.kind = kindFromDecl(decls[static_cast<std::size_t>(c)], col.declaredWidth);
            // Only values that are not null count here. All integers or floats make the column
            // Number, and all canonical date text makes it Date. An all-null column or one with
            // mixed values stays Char.
            if (!decls[static_cast<std::size_t>(c)]) {
                // An expression: its kind follows from its values.
                bool any = false;
                bool allNumbers = true;
                bool allDates = true;
                for (std::size_t r = 0; r < out.rows.size(); ++r) {
                    const Cell& cell = out.rows[r][static_cast<std::size_t>(c)];
                    if (!cell) continue;
                    any = true;
                    int t = types[r][static_cast<std::size_t>(c)];
                    if (t != SQLITE_INTEGER && t != SQLITE_FLOAT) allNumbers = false;
                    if (t != SQLITE_TEXT || !parseCanonical(*cell)) allDates = false;
                }
                if (any && allNumbers)
                    col.kind = ColumnKind::Number;
                else if (any && allDates)
                    col.kind = ColumnKind::Date;
            }
            // The width is the length of one fixed date printed in the session's NLS date format,
            // so every date in the column takes that width.
            if (col.kind == ColumnKind::Date) {
                col.declaredWidth = static_cast<int>(
                    formatDate(DateTime{2000, 9, 30, 23, 59, 59}, session.sql.nlsDateFormat)
                        .size());
                for (auto& row : out.rows) {
                    Cell& cell = row[static_cast<std::size_t>(c)];
                    // Values that do not parse as canonical dates keep their raw text.
                    if (cell) {
                        if (auto date = parseCanonical(*cell))
                            cell = formatDate(*date, session.sql.nlsDateFormat);
                    }
                }
            }
            out.columns.push_back(col);
        }
        result = std::move(out);
        return Reply{};
    } catch (const SqliteError& e) {
        // SQLite errors are mapped against the user's original statement, not the rewritten SQL,
        // so positions refer to what the user typed.
        return mapSqliteError(e.what(), statement);
    } catch (const OracleError& e) {
        return Reply::fail({e.what()});
    }
}

}  // namespace sim
