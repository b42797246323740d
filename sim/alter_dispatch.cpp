// The statements a session runs: their dispatch, and the ALTER DATABASE, ALTER SYSTEM and
// ALTER TABLESPACE statements, parameter changes and parameter files, temp files and
// datafiles added, and PURGE.
#include <map>

#include "sim/oracle_db.h"
#include "sim/sql_rewrite.h"
#include "sim/text.h"

namespace sim {

namespace {

// The solid (non-blank) tokens of a statement.
std::vector<Token> solid(const std::string& statement) {
    std::vector<Token> out;
    for (Token& t : tokenize(statement)) {
        if (t.kind != TokenKind::Space) out.push_back(std::move(t));
    }
    return out;
}

bool wordAt(const std::vector<Token>& t, std::size_t i, std::string_view word) {
    return i < t.size() && t[i].kind == TokenKind::Ident && iequals(t[i].text, word);
}

std::optional<std::int64_t> sizeBytes(const std::vector<Token>& t, std::size_t i) {
    // SIZE 100M arrives as the number 100 and the name M.
    if (i >= t.size() || t[i].kind != TokenKind::Number) return std::nullopt;
    std::int64_t n = parseInt(t[i].text).value_or(0);
    if (i + 1 < t.size() && t[i + 1].kind == TokenKind::Ident) {
        std::string unit = toUpper(t[i + 1].text);
        if (unit == "K") n *= 1024;
        if (unit == "M") n *= 1024 * 1024;
        if (unit == "G") n *= 1024LL * 1024 * 1024;
    }
    return n;
}

}  // namespace

Reply OracleDatabase::executeAlterDatabase(const std::string& statement, SessionState& session) {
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
    if (status() == InstanceStatus::Started && !word(2, "RECOVER")) {
        return Reply::fail({"ORA-01507: database not mounted"});
    }
    if (word(2, "ARCHIVELOG")) return setLogMode(true);
    if (word(2, "NOARCHIVELOG")) return setLogMode(false);
    if (word(2, "ACTIVATE")) return activate();
    if (word(2, "RECOVER")) {
        RecoveryOptions o;
        std::vector<std::string> words;
        for (std::size_t i = 3; i < t.size(); ++i) words.push_back(t[i].text);
        if (auto refused = readRecoveryClause(words, o))
            return Reply::fail({refused->line}, t[3 + refused->word].offset);
        return recoverLocked(o, session);
    }
    auto fileArgument = [&](std::size_t i) -> std::optional<std::string> {
        if (i < t.size() && t[i].kind == TokenKind::String) return unquote(t[i].text);
        return std::nullopt;
    };
    bool reuse = !t.empty() && wordAt(t, t.size() - 1, "REUSE");
    if (word(2, "CREATE") && word(3, "STANDBY") && word(4, "CONTROLFILE") && word(5, "AS")) {
        if (auto path = fileArgument(6)) return writeControlFileCopy(*path, true, reuse);
    }
    if (word(2, "BACKUP") && word(3, "CONTROLFILE") && word(4, "TO")) {
        if (word(5, "TRACE")) return Reply::ok("Database altered.");
        if (auto path = fileArgument(5)) return writeControlFileCopy(*path, false, reuse);
    }
    if (word(2, "FORCE") || word(2, "NO") || word(2, "DATAFILE") || word(2, "TEMPFILE") ||
        word(2, "REGISTER") || word(2, "SET")) {
        return Reply::ok("Database altered.");
    }
    return Reply::fail({"ORA-02231: missing or invalid option to ALTER DATABASE"});
}

std::optional<Reply> OracleDatabase::refusedDestinationChange(const std::string& name,
                                                              const std::string& shown) {
    bool plain = name == "log_archive_dest" || name == "log_archive_duplex_dest";
    if (!plain && !isNumberedDestination(name) && name != "db_recovery_file_dest")
        return std::nullopt;
    std::map<std::string, std::string> values;
    Statement current = db_.prepare(
        "SELECT NAME, IFNULL(VALUE, '') FROM v_parameter WHERE NAME LIKE 'log_archive_d%' OR "
        "NAME = 'db_recovery_file_dest'");
    while (current.step()) values[current.text(0)] = current.text(1);
    values[name] = shown;
    if (!archiveDestinationConflict(values)) return std::nullopt;
    const std::string invalid =
        "ORA-02097: parameter cannot be modified because specified value is invalid";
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
    Statement known = db_.prepare("SELECT COUNT(*) FROM v_parameter WHERE NAME = ?");
    known.bind(1, name).step();
    if (known.integer(0) == 0) return Reply::fail({"ORA-02065: illegal option for ALTER SYSTEM"});
    auto spfile = db_.scalar("SELECT spfile_in_use FROM sim_instance");
    bool toSpfile = scope == "SPFILE" || scope == "BOTH" || (scope.empty() && spfile);
    bool toMemory = scope == "MEMORY" || scope == "BOTH" || scope.empty();
    if ((scope == "SPFILE" || scope == "BOTH") && !spfile) {
        return Reply::fail({"ORA-32001: write to SPFILE requested but no SPFILE is in use"});
    }
    if (toMemory && isStatic(name)) {
        return Reply::fail(
            {"ORA-02095: specified "
             "initialization parameter cannot be modified"});
    }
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
        if (name.rfind("log_archive_d", 0) == 0 || name == "db_recovery_file_dest")
            refreshArchiveDests();
    }
    if (toSpfile && spfile) {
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
            std::vector<std::string> lines = osErrorLines(failureOf(e));
            lines.insert(lines.begin(), "ORA-01565: error in identifying file '" + *spfile + "'");
            return Reply::fail(lines);
        }
    }
    return Reply::ok("System altered.");
}

Reply OracleDatabase::archiveLogClause(const std::string& word) {
    if (auto notMounted = needsLevel(InstanceStatus::Mounted)) return *notMounted;
    if (word == "START" || word == "STOP") {
        // From 10g on the archiver always runs in ARCHIVELOG mode; the words are kept.
        db_.prepare("UPDATE sim_instance SET archiver_started = ?")
            .bind(1, word == "START" ? 1 : 0)
            .run();
        refreshViews();
        return Reply::ok("System altered.");
    }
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
    return Reply::ok("System altered.");
}

Reply OracleDatabase::executeAlterSystem(const std::string& statement, SessionState& session) {
    std::vector<Token> t = solid(statement);
    auto word = [&](std::size_t i, std::string_view w) { return wordAt(t, i, w); };
    if (!session.sysdba && !iequals(session.sql.user, "SYSTEM")) {
        return Reply::fail({"ORA-01031: insufficient privileges"});
    }
    if (word(2, "SWITCH") && word(3, "LOGFILE")) return switchLocked(false);
    if (word(2, "CHECKPOINT")) return checkpoint();
    if (word(2, "ARCHIVE") && word(3, "LOG") && word(4, "CURRENT")) return switchLocked(true);
    if (word(2, "ARCHIVE") && word(3, "LOG") && t.size() > 4)
        return archiveLogClause(toUpper(t[4].text));
    if (word(2, "SET") && t.size() >= 5 && t[4].text == "=") {
        std::string name = toLower(t[3].text);
        std::string value;
        std::string scope;
        std::size_t i = 5;
        for (; i < t.size(); ++i) {
            if (word(i, "SCOPE") || word(i, "SID") || word(i, "COMMENT") || word(i, "DEFERRED"))
                break;
            value += (value.empty() ? "" : " ") + t[i].text;
        }
        for (; i + 2 < t.size(); ++i) {
            if (word(i, "SCOPE") && t[i + 1].text == "=") scope = toUpper(t[i + 2].text);
        }
        return setParameter(name, value, scope);
    }
    return Reply::ok("System altered.");
}

Reply OracleDatabase::addTempfile(const std::string& tablespace, const std::string& path,
                                  std::int64_t bytes, bool reuse) {
    if (auto notOpen = needsLevel(InstanceStatus::Open)) return *notOpen;
    // A name the control file already lists is refused before any file is looked at.
    Statement listed = db_.prepare(
        "SELECT 1 FROM v_tempfile WHERE NAME = ?1 UNION ALL SELECT 1 FROM v_datafile WHERE NAME "
        "= ?1");
    listed.bind(1, path);
    if (listed.step())
        return Reply::fail(
            {"ORA-01537: cannot add file '" + path + "' - file already part of database"});
    std::filesystem::path target = hostPath(path);
    bool exists = std::filesystem::exists(target);
    if (exists && !reuse)
        return Reply::fail(
            fileCreateError("ORA-01119: error in creating database file", path, true));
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
    std::int64_t number = db_.scalarInt("SELECT IFNULL(MAX(\"FILE#\"), 0) + 1 FROM v_tempfile");
    try {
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
    writeControlFiles();
    return Reply::ok("Tablespace altered.");
}

Reply OracleDatabase::addDatafileLocked(const std::string& tablespace, const std::string& path,
                                        std::int64_t bytes, bool createFile) {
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
    std::int64_t scn = db_.scalarInt("SELECT current_scn FROM sim_instance");
    std::string t = now();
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
    writeControlFiles();
    appendAlertLines(
        {"alter tablespace " + tablespace + " add datafile '" + path + "'", "Completed"});
    return Reply::ok("Tablespace altered.");
}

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
    if (t.size() < 4) return Reply::fail({"ORA-02142: missing or invalid ALTER TABLESPACE option"});
    std::string name =
        t[2].kind == TokenKind::QuotedIdent ? unquote(t[2].text) : toUpper(t[2].text);
    auto word = [&](std::size_t i, std::string_view w) { return wordAt(t, i, w); };
    if (word(3, "BEGIN") && word(4, "BACKUP")) return backupMode(name, true);
    if (word(3, "END") && word(4, "BACKUP")) return backupMode(name, false);
    if (word(3, "ADD") && (word(4, "TEMPFILE") || word(4, "DATAFILE")) && t.size() > 5 &&
        t[5].kind == TokenKind::String) {
        std::int64_t bytes = word(6, "SIZE") ? sizeBytes(t, 7).value_or(0) : 104857600;
        bool reuse = wordAt(t, t.size() - 1, "REUSE");
        if (word(4, "TEMPFILE")) return addTempfile(name, unquote(t[5].text), bytes, reuse);
        return addDatafileLocked(name, unquote(t[5].text), bytes, true);
    }
    if (auto notOpen = needsLevel(InstanceStatus::Open)) return *notOpen;
    return Reply::ok("Tablespace altered.");
}

Reply OracleDatabase::executeCreateParameterFile(const std::string& statement) {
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
    if (fromMemory) {
        Statement s = db_.prepare(
            "SELECT NAME, VALUE FROM v_parameter WHERE ISDEFAULT = 'FALSE' ORDER BY NUM");
        while (s.step()) params.emplace_back(s.text(0), "'" + s.text(1) + "'");
    } else if (createPfile) {
        auto read = readParameterFile(hostPath(spfilePath), &access_);
        if (!read) {
            const FileAccessResult opened = access_.open(hostPath(spfilePath), kRead);
            std::vector<std::string> lines =
                osErrorLines(opened == FileAccessResult::Ok ? FileAccessResult::Missing : opened);
            lines.insert(lines.begin(),
                         "ORA-01565: error in identifying file '" + spfilePath + "'");
            return Reply::fail(lines);
        }
        params = *read;
    } else {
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
        reply = session.sysdba || iequals(session.sql.user, "SYSTEM")
                    ? executeAlterTablespace(statement)
                    : Reply::fail({"ORA-01031: insufficient privileges"});
    } else if (createParameterFile) {
        reply = session.sysdba ? executeCreateParameterFile(statement)
                               : Reply::fail({"ORA-01031: insufficient privileges"});
    } else if (w[0] == "PURGE") {
        reply = executePurge(statement, session);
    } else if (w[0] == "COMMIT") {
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
