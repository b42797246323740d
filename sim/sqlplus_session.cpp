#include "sim/sqlplus_session.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <thread>

#include "sim/text.h"

namespace sim {

namespace {

constexpr const char* kClientVersion = "10.2.0.4.0";

// An idle instance nobody configured answers as the client's own release.
int clientMajorVersion() {
    return static_cast<int>(parseInt(split(kClientVersion, '.')[0]).value_or(10));
}

std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// Splits at blanks, keeping quoted parts (with their quotes) together.
std::vector<std::string> splitArgs(const std::string& text) {
    std::vector<std::string> out;
    std::string current;
    char quote = 0;
    for (char c : text) {
        if (quote) {
            current += c;
            if (c == quote) quote = 0;
        } else if (c == '\'' || c == '"') {
            quote = c;
            current += c;
        } else if (c == ' ' || c == '\t') {
            if (!current.empty()) out.push_back(current);
            current.clear();
        } else {
            current += c;
        }
    }
    if (!current.empty()) out.push_back(current);
    return out;
}

std::string stripSemicolon(std::string text) {
    text = trimRight(text);
    while (!text.empty() && text.back() == ';') text = trimRight(text.substr(0, text.size() - 1));
    return text;
}

// SQL*Plus takes a line ending in ";" (outside quotes) as the end of a statement.
bool endsStatement(const std::vector<std::string>& buffer) {
    std::string all = join(buffer, "\n");
    std::string t = trimRight(all);
    if (t.empty() || t.back() != ';') return false;
    int quotes = 0;
    for (char c : t) quotes += c == '\'';
    return quotes % 2 == 0;
}

bool startsSql(const std::string& word) {
    static const char* kSql[] = {
        "SELECT",   "WITH",      "INSERT",  "UPDATE", "DELETE",   "MERGE",   "ALTER",
        "CREATE",   "DROP",      "GRANT",   "REVOKE", "TRUNCATE", "PURGE",   "COMMIT",
        "ROLLBACK", "SAVEPOINT", "LOCK",    "RENAME", "COMMENT",  "ANALYZE", "AUDIT",
        "NOAUDIT",  "FLASHBACK", "EXPLAIN", "CALL",   "("};
    for (const char* s : kSql) {
        if (word == s) return true;
    }
    return false;
}

struct SetOption {
    const char* name;
    std::size_t minimum;
};

constexpr SetOption kSetOptions[] = {
    {"HEADING", 3},    {"COLSEP", 6},       {"NULL", 4},      {"LINESIZE", 3}, {"PAGESIZE", 5},
    {"TRIMSPOOL", 5},  {"TRIMOUT", 4},      {"VERIFY", 3},    {"FEEDBACK", 4}, {"ECHO", 4},
    {"TERMOUT", 4},    {"NUMWIDTH", 3},     {"NEWPAGE", 4},   {"WRAP", 3},     {"SQLBLANKLINES", 5},
    {"DEFINE", 3},     {"SERVEROUTPUT", 9}, {"TIMING", 4},    {"TAB", 3},      {"LONG", 4},
    {"AUTOCOMMIT", 4}, {"SQLPROMPT", 4},    {"TIME", 2},      {"SHOWMODE", 4}, {"UNDERLINE", 3},
    {"EMBEDDED", 3},   {"ARRAYSIZE", 5},    {"FLUSH", 3},     {"CONCAT", 3},   {"ESCAPE", 3},
    {"SCAN", 4},       {"MARKUP", 4},       {"AUTOTRACE", 5}, {"PAUSE", 3},    {"HEADSEP", 5},
    {"RECSEP", 6},     {"LINES", 3},        {"PAGES", 5},     {"TRIMS", 5},    {"AUTORECOVERY", 5},
};

std::optional<std::string> setOptionName(const std::string& word) {
    std::string upper = toUpper(word);
    for (const SetOption& o : kSetOptions) {
        std::string name = o.name;
        if (upper.size() >= o.minimum && name.rfind(upper, 0) == 0) return name;
    }
    return std::nullopt;
}

std::optional<bool> onOff(const std::string& value) {
    std::string upper = toUpper(value);
    if (upper == "ON") return true;
    if (upper == "OFF") return false;
    return std::nullopt;
}

struct LogonParts {
    std::string user;
    std::optional<std::string> password;
    std::optional<std::string> alias;
    bool sysdba = false;
    bool osAuthentication = false;
};

// user[/password][@alias] [AS SYSDBA|SYSOPER], quotes allowed around each part.
LogonParts parseLogon(const std::string& text) {
    LogonParts logon;
    std::string t = trim(text);
    std::size_t i = 0;
    auto readPart = [&](const std::string& stops) {
        std::string part;
        char quote = 0;
        while (i < t.size()) {
            char c = t[i];
            if (quote) {
                if (c == quote)
                    quote = 0;
                else
                    part += c;
            } else if (c == '"') {
                quote = c;
            } else if (stops.find(c) != std::string::npos || c == ' ' || c == '\t') {
                break;
            } else {
                part += c;
            }
            ++i;
        }
        return part;
    };
    logon.user = readPart("/@");
    if (i < t.size() && t[i] == '/') {
        ++i;
        logon.password = readPart("@");
    }
    if (i < t.size() && t[i] == '@') {
        ++i;
        logon.alias = readPart("");
    }
    std::vector<std::string> rest = splitWords(t.substr(std::min(i, t.size())));
    if (rest.size() >= 2 && iequals(rest[0], "AS") &&
        (iequals(rest[1], "SYSDBA") || iequals(rest[1], "SYSOPER"))) {
        logon.sysdba = true;
    }
    logon.osAuthentication = logon.user.empty() && logon.password && logon.password->empty();
    return logon;
}

}  // namespace

void OutputSink::line(const std::string& text, bool report) {
    if (!inScript || termout) {
        std::cout << (trimout ? trimRight(text) : text) << "\n";
    }
    if (spool_) {
        std::string spooled = text;
        if (trimspool)
            spooled = trimRight(spooled);
        else if (report && static_cast<int>(spooled.size()) < linesize)
            spooled.append(static_cast<std::size_t>(linesize) - spooled.size(), ' ');
        *spool_ << spooled << "\n";
    }
}

void OutputSink::lines(const std::vector<std::string>& texts) {
    for (const std::string& t : texts) line(t);
}

void OutputSink::prompt(const std::string& text) {
    std::cout << text << std::flush;
    if (spool_) *spool_ << text;
}

bool OutputSink::openSpool(const std::string& path, bool append) {
    closeSpool();
    auto file = std::make_unique<std::ofstream>(path, append ? std::ios::app : std::ios::trunc);
    if (!*file) return false;
    spool_ = std::move(file);
    spoolName_ = path;
    return true;
}

void OutputSink::closeSpool() {
    spool_.reset();
    spoolName_.clear();
}

SqlPlusSession::SqlPlusSession(SimConfig config, bool silent)
    : config_(std::move(config)), thisHost_(thisHostAddress(config_)), silent_(silent) {}

void SqlPlusSession::banner() {
    if (silent_) return;
    DateTime now = *parseCanonical(localNowCanonical());
    std::cout << "\nSQL*Plus: Release " << kClientVersion << " - Production on "
              << formatDate(now, "Dy Mon DD HH24:MI:SS YYYY") << "\n\n"
              << "Copyright (c) 1982, 2007, Oracle.  All Rights Reserved.\n\n";
}

bool SqlPlusSession::runScript(const std::string& path) {
    std::string file = path;
    if (std::filesystem::path(file).extension().empty()) file += ".sql";
    std::ifstream in(file);
    if (!in) {
        out_.line("SP2-0310: unable to open file \"" + file + "\"");
        return false;
    }
    ++scriptDepth_;
    bool wasInScript = out_.inScript;
    out_.inScript = true;
    std::string line;
    while (!exited() && std::getline(in, line)) processLine(line);
    out_.inScript = wasInScript;
    --scriptDepth_;
    return true;
}

void SqlPlusSession::runInteractive(std::istream& in) {
    std::string line;
    while (!exited()) {
        if (!silent_)
            out_.prompt(collecting_ ? "  " + std::to_string(buffer_.size() + 1) + "  " : "SQL> ");
        if (!std::getline(in, line)) break;
        processLine(line);
    }
    if (!exited() && !silent_) {
        std::cout << "\n";
    }
}

void SqlPlusSession::processLine(const std::string& line) {
    // SQL*Plus on Linux ends a line at LF only: a CR stays part of the line, so a statement
    // ending in ";" CR is not ended, and a command word followed by CR is no command. The
    // simulator refuses every such line the way it refuses an unknown command, and drops a
    // statement it was collecting, so nothing of it runs.
    if (line.find('\r') != std::string::npos) return refuseCarriageReturn(line);
    std::string t = trim(line);
    if (collecting_) {
        if (t == "/" || (t == "." && !plsql_)) {
            collecting_ = false;
            std::string statement = join(buffer_, "\n");
            if (t == "/") plsql_ ? runPlsql(statement) : runStatement(statement);
            return;
        }
        if (t.empty() && !plsql_ && !sqlBlankLines_) {
            // A blank line ends statement entry without running it.
            collecting_ = false;
            lastStatement_ = join(buffer_, "\n");
            return;
        }
        buffer_.push_back(line);
        if (!plsql_ && endsStatement(buffer_)) {
            collecting_ = false;
            std::string statement = stripSemicolon(join(buffer_, "\n"));
            runStatement(statement);
        }
        return;
    }
    if (t.empty()) return;
    if (t == "/") {
        if (!lastStatement_.empty()) runStatement(lastStatement_);
        return;
    }
    if (t.rfind("--", 0) == 0) return;
    if (t[0] == '@') {
        std::string path = trim(t.substr(t.rfind('@') + 1));
        runScript(stripSemicolon(unquote(splitWords(path).empty() ? "" : splitWords(path)[0])));
        return;
    }
    std::string word = toUpper(stripSemicolon(splitWords(t)[0]));
    if (word == "BEGIN" || word == "DECLARE") {
        buffer_ = {line};
        collecting_ = true;
        plsql_ = true;
        return;
    }
    if (startsSql(word) || word.rfind("(", 0) == 0) {
        buffer_ = {line};
        plsql_ = false;
        if (endsStatement(buffer_)) {
            runStatement(stripSemicolon(line));
        } else {
            collecting_ = true;
        }
        return;
    }
    if (echo_ && out_.inScript) out_.line("SQL> " + line);
    runCommand(t);
}

void SqlPlusSession::refuseCarriageReturn(const std::string& line) {
    collecting_ = false;
    buffer_.clear();
    std::string shown;
    for (char c : line.substr(0, 20)) shown += c == '\r' ? std::string("^M") : std::string(1, c);
    out_.line("SP2-0734: unknown command beginning \"" + shown + "...\" - rest of line ignored.");
}

bool SqlPlusSession::isCommand(const std::string& word, const char* name,
                               std::size_t minimum) const {
    std::string n = name;
    return word.size() >= minimum && n.rfind(word, 0) == 0;
}

void SqlPlusSession::runCommand(const std::string& line) {
    std::vector<std::string> words = splitWords(line);
    std::string word = toUpper(words[0]);
    std::string rest = trim(line.substr(words[0].size()));
    if (word.size() > 1 && word.back() == ';') word.pop_back();
    if (isCommand(word, "REMARK", 3)) return;
    if (isCommand(word, "SET", 3)) return set(stripSemicolon(rest));
    if (isCommand(word, "COLUMN", 3)) return column(stripSemicolon(rest));
    if (isCommand(word, "SPOOL", 3)) return spool(stripSemicolon(rest));
    if (isCommand(word, "CONNECT", 4)) return connect(stripSemicolon(rest));
    if (isCommand(word, "DISCONNECT", 4)) {
        if (connected_ && !silent_)
            out_.line("Disconnected from " + std::string("Oracle Database"));
        db_.reset();
        connected_ = false;
        return;
    }
    if (word == "EXIT" || word == "QUIT") return exitCommand(stripSemicolon(rest));
    if (word == "STARTUP") return startup(stripSemicolon(rest));
    if (word == "SHUTDOWN") return shutdown(stripSemicolon(rest));
    if (word == "RECOVER") return recover(stripSemicolon(rest));
    if (isCommand(word, "PROMPT", 3)) return out_.line(rest);
    if (word == "WHENEVER") return whenever(stripSemicolon(rest));
    if (isCommand(word, "SHOW", 3)) return show(stripSemicolon(rest));
    if (isCommand(word, "EXECUTE", 4)) return runPlsql("BEGIN " + stripSemicolon(rest) + "; END;");
    for (auto [name, minimum] : {std::pair<const char*, std::size_t>{"DEFINE", 3},
                                 {"UNDEFINE", 5},
                                 {"HOST", 2},
                                 {"CLEAR", 2},
                                 {"TTITLE", 3},
                                 {"BTITLE", 3},
                                 {"BREAK", 3},
                                 {"COMPUTE", 4},
                                 {"PAUSE", 3},
                                 {"ACCEPT", 3},
                                 {"VARIABLE", 3},
                                 {"PRINT", 3},
                                 {"TIMING", 4},
                                 {"STORE", 3}}) {
        if (isCommand(word, name, minimum)) return;  // accepted; nothing the simulator models
    }
    std::string shown = line.size() > 20 ? line.substr(0, 20) : line;
    out_.line("SP2-0734: unknown command beginning \"" + shown + "...\" - rest of line ignored.");
}

void SqlPlusSession::set(const std::string& arguments) {
    std::vector<std::string> args = splitArgs(arguments);
    for (std::size_t i = 0; i < args.size(); i += 2) {
        auto option = setOptionName(args[i]);
        if (!option) {
            out_.line("SP2-0158: unknown SET option \"" + args[i] + "\"");
            return;
        }
        const std::string written = i + 1 < args.size() ? args[i + 1] : "";
        std::string value = unquote(written);
        const std::string& o = *option;
        auto flag = [&](bool& target) {
            if (auto v = onOff(value))
                target = *v;
            else
                out_.line("SP2-0265: " + toLower(o) + " must be set to ON or OFF");
        };
        auto number = [&](int& target) {
            if (auto v = parseInt(value))
                target = static_cast<int>(*v);
            else
                out_.line("SP2-0268: " + toLower(o) + " option not a valid number");
        };
        if (o == "HEADING")
            flag(display_.heading);
        else if (o == "COLSEP")
            setColsep(written, value);
        else if (o == "NULL")
            display_.nullText = value;
        else if (o == "LINESIZE" || o == "LINES") {
            number(display_.linesize);
            out_.linesize = display_.linesize;
        } else if (o == "PAGESIZE" || o == "PAGES")
            number(display_.pagesize);
        else if (o == "TRIMSPOOL" || o == "TRIMS")
            flag(out_.trimspool);
        else if (o == "TRIMOUT")
            flag(out_.trimout);
        else if (o == "TERMOUT")
            flag(out_.termout);
        else if (o == "ECHO")
            flag(echo_);
        else if (o == "NUMWIDTH")
            number(display_.numwidth);
        else if (o == "NEWPAGE") {
            if (iequals(value, "NONE"))
                display_.newpage = 0;
            else
                number(display_.newpage);
        } else if (o == "WRAP")
            flag(display_.wrap);
        else if (o == "SQLBLANKLINES")
            flag(sqlBlankLines_);
        else if (o == "RECSEP")
            setRecsep(value);
        else if (o == "FEEDBACK") {
            if (auto v = onOff(value))
                display_.feedback = *v ? 1 : 0;
            else
                number(display_.feedback);
        } else if (o == "SERVEROUTPUT" || o == "AUTOTRACE" || o == "MARKUP") {
            // These take further words ("SERVEROUTPUT ON SIZE 1000000"): the rest is theirs.
            return;
        }
    }
}

// COLSEP text holding blanks or punctuation must be quoted; unquoted, SQL*Plus is not
// documented to take it, so the separator stays as it was and stderr says why.
void SqlPlusSession::setColsep(const std::string& written, const std::string& value) {
    bool quoted = written.size() >= 2 && (written.front() == '\'' || written.front() == '"') &&
                  written.back() == written.front();
    bool plain = std::all_of(written.begin(), written.end(),
                             [](char c) { return std::isalnum(static_cast<unsigned char>(c)); });
    if (!quoted && !plain) {
        std::cerr << "sim: SET COLSEP text \"" << written
                  << "\" holds punctuation and is not quoted: not applied" << std::endl;
        return;
    }
    display_.colsep = value;
}

void SqlPlusSession::setRecsep(const std::string& value) {
    std::string upper = toUpper(value);
    if (!upper.empty() && std::string("WRAPPED").rfind(upper, 0) == 0 && upper.size() >= 2)
        display_.recsep = RecordSeparator::Wrapped;
    else if (!upper.empty() && std::string("EACH").rfind(upper, 0) == 0 && upper.size() >= 2)
        display_.recsep = RecordSeparator::Each;
    else if (upper == "OFF")
        display_.recsep = RecordSeparator::Off;
    else
        std::cerr << "sim: SET RECSEP takes WRAPPED, EACH or OFF: not applied" << std::endl;
}

void SqlPlusSession::column(const std::string& arguments) {
    std::vector<std::string> args = splitArgs(arguments);
    if (args.empty()) return;
    std::string name = toUpper(unquote(args[0]));
    ColumnFormat& format = display_.columns[name];
    for (std::size_t i = 1; i < args.size(); ++i) {
        std::string key = toUpper(args[i]);
        if ((key == "FORMAT" || key == "FOR" || key == "FORMA") && i + 1 < args.size()) {
            std::string f = toUpper(unquote(args[++i]));
            if (!f.empty() && f[0] == 'A') {
                if (auto w = parseInt(f.substr(1))) format.charWidth = static_cast<int>(*w);
            }
        } else if ((key == "HEADING" || key == "HEA" || key == "HEAD") && i + 1 < args.size()) {
            format.heading = unquote(args[++i]);
        } else if (isCommand(key, "WRAPPED", 3)) {
            format.fold = Fold::Wrapped;
        } else if (isCommand(key, "WORD_WRAPPED", 3)) {
            format.fold = Fold::WordWrapped;
        } else if (isCommand(key, "TRUNCATED", 3)) {
            format.fold = Fold::Truncated;
        } else if (key == "CLEAR" || key == "CLE") {
            display_.columns.erase(name);
            return;
        }
    }
}

void SqlPlusSession::spool(const std::string& arguments) {
    std::vector<std::string> args = splitArgs(arguments);
    if (args.empty()) {
        out_.line(out_.spooling() ? "currently spooling to " + out_.spoolName()
                                  : "not spooling currently");
        return;
    }
    if (iequals(args[0], "OFF") || iequals(args[0], "OUT")) {
        out_.closeSpool();
        return;
    }
    std::string path = unquote(args[0]);
    if (std::filesystem::path(path).extension().empty()) path += ".lst";
    bool append = args.size() > 1 && iequals(args[1], "APPEND");
    if (!out_.openSpool(path, append))
        out_.line("SP2-0606: Cannot create SPOOL file \"" + path + "\"");
}

void SqlPlusSession::hangIfConfigured() {
    auto hang = db_->hang();
    if (!hang) return;
    // A hung listener or server: the caller's only way out is its own time limit. The
    // note on stderr lets a test know the process has reached this point.
    std::cerr << "sim: connection hangs (fault)" << std::endl;
    if (hang->forever) {
        for (;;) pause();
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(hang->seconds));
}

void SqlPlusSession::waitForever(const std::vector<std::string>& note) {
    // The statement never returns: the caller's only way out is its own time limit. The note on
    // stderr lets a test know the process has reached this point.
    for (const std::string& line : note) std::cerr << line << std::endl;
    for (;;) pause();
}

void SqlPlusSession::waitForConnectTimeout() {
    // Nothing answers from a host cut off from the network: the client gives up only when its
    // connect time-out has passed. The note on stderr lets a test know it waits.
    const double seconds = config_.connectTimeoutSeconds();
    std::cerr << "sim: no answer from " << db_->entry().host << ", connect time-out after "
              << seconds << " s" << std::endl;
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

void SqlPlusSession::connect(const std::string& arguments) {
    db_.reset();
    connected_ = false;
    state_ = SessionState{};
    LogonParts logon = parseLogon(arguments);
    if (!logon.password && !logon.osAuthentication) {
        out_.prompt("Enter password: ");
        std::string typed;
        std::getline(std::cin, typed);
        logon.password = typed;
        std::cout << "\n";
    }
    auto failLogon = [&](const std::vector<std::string>& lines) {
        out_.line("ERROR:");
        out_.lines(lines);
        out_.line("");
        out_.line("");
    };
    const DatabaseEntry* entry = nullptr;
    if (logon.alias) {
        entry = config_.byAlias(*logon.alias);
        if (!entry)
            return failLogon({"ORA-12154: TNS:could not resolve the connect identifier specified"});
    } else {
        std::string sid = env("ORACLE_SID");
        if (sid.empty())
            return failLogon({"ORA-12162: TNS:net service name is incorrectly specified"});
        entry = config_.bySidOnHost(sid, thisHost_);
        if (!entry) {
            // Nothing runs under this SID here: SYSDBA reaches an idle instance.
            if (!logon.sysdba) {
                return failLogon({"ORA-01034: ORACLE not available",
                                  "ORA-27101: shared memory realm does not exist",
                                  "Linux-x86_64 Error: 2: No such file or directory"});
            }
            connected_ = true;
            state_.sysdba = true;
            state_.sql.user = "SYS";
            user_ = "SYS";
            out_.line("Connected to an idle instance.");
            return;
        }
    }
    try {
        db_ = std::make_unique<OracleDatabase>(*entry, thisHost_);
        if (logon.alias && db_->cutOffFromThisHost())
            waitForConnectTimeout();
        else
            hangIfConfigured();
        Reply reply = db_->logon(logon.user, logon.password.value_or(""), logon.sysdba,
                                 logon.alias.has_value());
        if (reply.error) {
            db_.reset();
            return failLogon(reply.lines);
        }
        connected_ = true;
        state_.sysdba = logon.sysdba;
        user_ = logon.sysdba ? "SYS" : toUpper(logon.user);
        state_.sql.user = user_;
        out_.lines(reply.lines);
    } catch (const std::exception& e) {
        db_.reset();
        std::cerr << "sim: " << e.what() << std::endl;
        failLogon({"ORA-12560: TNS:protocol adapter error"});
    }
}

bool SqlPlusSession::requireConnection() {
    if (connected_) return true;
    out_.line("SP2-0640: Not connected");
    return false;
}

void SqlPlusSession::afterSqlError() {
    if (sqlErrorExit_) {
        exitCode_ = *sqlErrorExit_;
    }
}

void SqlPlusSession::printError(const std::string& statement, const Reply& reply) {
    std::vector<std::string> lines = split(statement, '\n');
    std::size_t offset = std::min(reply.errorOffset, statement.size());
    std::size_t lineNo = 0;
    std::size_t consumed = 0;
    while (lineNo + 1 < lines.size() && consumed + lines[lineNo].size() + 1 <= offset) {
        consumed += lines[lineNo].size() + 1;
        ++lineNo;
    }
    out_.line(lineNo < lines.size() ? lines[lineNo] : "");
    out_.line(std::string(offset - consumed, ' ') + "*");
    out_.line("ERROR at line " + std::to_string(lineNo + 1) + ":");
    out_.lines(reply.lines);
    out_.line("");
    out_.line("");
    afterSqlError();
}

void SqlPlusSession::printMessage(const Reply& reply) {
    if (reply.lines.empty()) return;
    out_.line("");
    out_.lines(reply.lines);
    out_.line("");
}

void SqlPlusSession::runStatement(const std::string& statement) {
    lastStatement_ = statement;
    if (!requireConnection()) return;
    if (!db_) {
        printError(statement, Reply::fail(notAvailableLines(clientMajorVersion())));
        return;
    }
    try {
        db_->backgroundWork();
        std::optional<QueryResult> result;
        Reply reply = db_->execute(statement, state_, result);
        if (reply.hangs) waitForever(reply.lines);
        if (reply.error) return printError(statement, reply);
        if (result) {
            for (const OutputLine& l : formatResult(result->columns, result->rows, display_))
                out_.line(l.text, l.report);
            return;
        }
        printMessage(reply);
    } catch (const std::exception& e) {
        std::cerr << "sim: " << e.what() << std::endl;
        printError(statement, Reply::fail({"ORA-00600: internal error code, arguments: [sim], [" +
                                           std::string(e.what()) + "]"}));
    }
}

void SqlPlusSession::runPlsql(const std::string& block) {
    if (!requireConnection()) return;
    // PL/SQL is not simulated; what the program sends through EXECUTE fails to parse
    // exactly as it does on a real database.
    std::vector<std::string> words = splitWords(block);
    std::string symbol = words.size() > 1 ? toUpper(stripSemicolon(words[1])) : "END";
    Reply reply;
    reply.error = true;
    reply.errorOffset = 6;
    if (symbol == "IMMEDIATE") {
        reply.lines = {
            "ORA-06550: line 1, column 7:",
            "PLS-00103: Encountered the symbol \"IMMEDIATE\" when expecting one of the following:",
            "", ":= . ( @ % ;"};
    } else {
        reply.lines = {"ORA-06550: line 1, column 7:",
                       "PLS-00201: identifier '" + symbol + "' must be declared",
                       "ORA-06550: line 1, column 7:", "PL/SQL: Statement ignored"};
    }
    out_.line(block);
    out_.line("");
    out_.line("      *");
    out_.line("ERROR at line 1:");
    out_.lines(reply.lines);
    out_.line("");
    out_.line("");
    afterSqlError();
}

void SqlPlusSession::startup(const std::string& arguments) {
    if (!requireConnection()) return;
    StartupOptions o;
    std::vector<std::string> args = splitWords(arguments);
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string a = toUpper(args[i]);
        if (a == "NOMOUNT")
            o.stage = StartupOptions::Stage::Nomount;
        else if (a == "MOUNT")
            o.stage = StartupOptions::Stage::Mount;
        else if (a == "OPEN")
            o.stage = StartupOptions::Stage::Open;
        else if (a == "FORCE")
            o.force = true;
        else if (a == "READ" && i + 1 < args.size() && iequals(args[i + 1], "ONLY")) {
            o.readOnly = true;
            ++i;
        } else if (a.rfind("PFILE", 0) == 0) {
            std::string value = args[i].substr(5);
            if (value.empty() && i + 1 < args.size()) value = args[++i];
            if (!value.empty() && value[0] == '=') value.erase(0, 1);
            if (value.empty() && i + 1 < args.size()) value = args[++i];
            o.pfile = unquote(value);
        }
        // Other words (RESTRICT, QUIET, a database name after MOUNT or OPEN) change
        // nothing the simulator models.
    }
    if (!state_.sysdba) {
        out_.line("ORA-01031: insufficient privileges");
        return;
    }
    if (!db_) {
        std::string home = env("ORACLE_HOME");
        out_.lines({"ORA-01078: failure in processing system parameters",
                    "LRM-00109: could not open parameter file '" +
                        o.pfile.value_or(home + "/dbs/init" + env("ORACLE_SID") + ".ora") + "'"});
        return;
    }
    out_.lines(db_->startup(o, state_).lines);
}

void SqlPlusSession::shutdown(const std::string& arguments) {
    if (!requireConnection()) return;
    std::string mode = toUpper(trim(arguments));
    if (mode.empty()) mode = "NORMAL";
    if (mode != "NORMAL" && mode != "IMMEDIATE" && mode != "ABORT" && mode != "TRANSACTIONAL" &&
        mode != "TRANSACTIONAL LOCAL") {
        out_.line("SP2-0717: illegal SHUTDOWN option");
        return;
    }
    if (!state_.sysdba) {
        out_.line("ORA-01031: insufficient privileges");
        return;
    }
    if (!db_) {
        if (mode == "ABORT")
            out_.line("ORACLE instance shut down.");
        else
            out_.lines({"ORA-01034: ORACLE not available",
                        "ORA-27101: shared memory realm does not exist",
                        "Linux-x86_64 Error: 2: No such file or directory"});
        return;
    }
    out_.lines(db_->shutdown(mode == "TRANSACTIONAL LOCAL" ? "TRANSACTIONAL" : mode, state_).lines);
}

void SqlPlusSession::recover(const std::string& arguments) {
    if (!requireConnection()) return;
    if (!db_) {
        out_.lines(notAvailableLines(clientMajorVersion()));
        return;
    }
    RecoveryOptions o;
    o.sqlplusCommand = true;
    if (auto refused = readRecoveryClause(splitArgs(arguments), o)) {
        out_.line(refused->line);
        return;
    }
    db_->backgroundWork();
    Reply reply = db_->recover(o, state_);
    out_.lines(reply.lines);
}

void SqlPlusSession::exitCommand(const std::string& arguments) {
    std::vector<std::string> args = splitWords(arguments);
    int code = 0;
    if (!args.empty()) {
        std::string a = toUpper(args[0]);
        if (a == "FAILURE")
            code = 1;
        else if (a == "WARNING")
            code = 2;
        else if (auto n = parseInt(a))
            code = static_cast<int>(*n);
    }
    exitCode_ = code;
}

void SqlPlusSession::whenever(const std::string& arguments) {
    std::vector<std::string> args = splitWords(arguments);
    if (args.size() < 2 || !iequals(args[0], "SQLERROR")) return;
    if (iequals(args[1], "EXIT")) {
        int code = 0;
        if (args.size() > 2) {
            std::string a = toUpper(args[2]);
            if (a == "FAILURE" || a == "SQL.SQLCODE")
                code = 1;
            else if (auto n = parseInt(a))
                code = static_cast<int>(*n);
        }
        sqlErrorExit_ = code;
    } else {
        sqlErrorExit_.reset();
    }
}

void SqlPlusSession::show(const std::string& arguments) {
    std::string what = toUpper(trim(arguments));
    if (what == "USER") {
        out_.line(connected_ ? "USER is \"" + user_ + "\"" : "USER is \"\"");
    } else if (what == "SGA") {
        out_.line("");
        out_.lines({"Total System Global Area  167772160 bytes",
                    "Fixed Size                  1247900 bytes",
                    "Variable Size              62915940 bytes",
                    "Database Buffers          100663296 bytes",
                    "Redo Buffers                2945024 bytes"});
    }
}

int SqlPlusSession::finish() {
    out_.closeSpool();
    if (!silent_) {
        if (connected_ && db_) {
            std::cout << "Disconnected from Oracle Database "
                      << "Enterprise Edition - Production\n";
        } else if (connected_) {
            std::cout << "Disconnected\n";
        }
    }
    std::cout.flush();
    return exitCode_.value_or(0);
}

}  // namespace sim
