// Control files and the views the instance fills from them and from its state: the control
// file's contents, written and mounted, backup and standby control files, the archive
// destinations and the archives' names, and V$DATABASE, V$INSTANCE and V$VERSION.
#include <cstdio>
#include <map>

#include "sim/oracle_db.h"
#include "sim/text.h"

namespace sim {

namespace {

// Takes the first dot-separated field of the version as the major number, falling back to 10 when
// it does not parse. Majors of 12 and up get a "c" suffix and lower ones a "g". For example,
// "19.3.0.0.0" gives "Oracle Database 19c Enterprise Edition Release 19.3.0.0.0 - Production", and
// "11.2.0.4.0" gives "11g".
std::string bannerPrefix(const std::string& version) {
    int major = static_cast<int>(parseInt(split(version, '.')[0]).value_or(10));
    std::string edition = major >= 12 ? std::to_string(major) + "c" : std::to_string(major) + "g";
    return "Oracle Database " + edition + " Enterprise Edition Release " + version +
           " - Production";
}

}  // namespace

// Builds the error stack for a file that could not be created. The first line names the kind and
// the quoted path. An existing file gets ORA-27038. Otherwise ORA-27040 is followed by an OS line:
// Missing maps to error 2, and every other result maps to 13.
std::vector<std::string> fileCreateError(const std::string& kind, const std::string& path,
                                         bool exists, FileAccessResult why) {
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

// Maps a caught exception to a file-access result. A FileError carries its own result, and any
// other exception is reported as Missing.
FileAccessResult failureOf(const std::exception& e) {
    const auto* file = dynamic_cast<const FileError*>(&e);
    return file ? file->result : FileAccessResult::Missing;
}

// Splits CONTROL_FILES on commas, trims each entry and drops empty ones. So "/u01/a.ctl,
// /u02/b.ctl," yields two paths. An unset parameter yields none, and writeControlFiles then writes
// nothing.
std::vector<std::string> OracleDatabase::controlFilePaths() {
    std::vector<std::string> paths;
    for (const std::string& p : split(parameter("control_files").value_or(""), ',')) {
        std::string t = trim(p);
        if (!t.empty()) paths.push_back(t);
    }
    return paths;
}

// Rebuilds V$ARCHIVE_DEST from the parameters. It covers ten numbered destinations, the legacy
// LOG_ARCHIVE_DEST pair, and an implicit fallback when no local destination is set. Each row
// carries the last sequence archived there in the current incarnation.
void OracleDatabase::refreshArchiveDests() {
    std::string home = db_.scalar("SELECT oracle_home FROM sim_instance").value_or("");
    // Keyed by DEST_ID. A destination with no archive in the current incarnation is written with
    // sequence 0.
    std::map<int, std::int64_t> lastSequence;
    {
        // The current incarnation's: the records of the earlier ones stay, numbered apart.
        Statement s = db_.prepare(
            "SELECT DEST_ID, MAX(\"SEQUENCE#\") FROM v_archived_log WHERE \"RESETLOGS_CHANGE#\" = "
            "(SELECT resetlogs_change FROM sim_instance) GROUP BY DEST_ID");
        while (s.step()) lastSequence[static_cast<int>(s.integer(0))] = s.integer(1);
    }
    // A Dest without a destination is unconfigured. It still gets a row, as INACTIVE, with a NULL
    // destination.
    struct Dest {
        std::optional<std::string> destination;
        std::string target = "PRIMARY";
        std::string status = "INACTIVE";
    };
    std::map<int, Dest> dests;
    std::string plain = trim(parameter("log_archive_dest").value_or(""));
    std::string duplex = trim(parameter("log_archive_duplex_dest").value_or(""));
    bool anyLocal = false;
    // dests[id] creates an entry for every id from 1 to 10, so all ten rows are always written
    // whether configured or not.
    for (int id = 1; id <= 10; ++id) {
        std::string n = std::to_string(id);
        std::string value = trim(parameter("log_archive_dest_" + n).value_or(""));
        // LOG_ARCHIVE_DEST and LOG_ARCHIVE_DUPLEX_DEST show as the first two destinations.
        if (id == 1 && value.empty() && !plain.empty()) value = "LOCATION=" + plain;
        // The duplex destination only fills slot 2 when LOG_ARCHIVE_DEST is also set and
        // LOG_ARCHIVE_DEST_2 is empty.
        if (id == 2 && value.empty() && !plain.empty() && !duplex.empty())
            value = "LOCATION=" + duplex;
        Dest& d = dests[id];
        // Attributes are read word by word. substr(9) and substr(8) strip "LOCATION=" and
        // "SERVICE=", so "LOCATION=/arch" gives "/arch". If both attributes appear, the later one
        // sets the destination, but a SERVICE seen anywhere leaves the target as STANDBY.
        for (const std::string& attribute : splitWords(value)) {
            if (istartsWith(attribute, "LOCATION=")) d.destination = attribute.substr(9);
            if (istartsWith(attribute, "SERVICE=")) {
                d.destination = attribute.substr(8);
                d.target = "STANDBY";
            }
        }
        // Only a LOCATION destination counts as local, even when deferred. The state parameter
        // defaults to "enable". Only "defer", in any case, makes the destination DEFERRED; any
        // other value makes it VALID.
        if (d.destination) {
            if (d.target == "PRIMARY") anyLocal = true;
            bool deferred =
                iequals(parameter("log_archive_dest_state_" + n).value_or("enable"), "defer");
            d.status = deferred ? "DEFERRED" : "VALID";
        }
    }
    // The fallback applies only when no slot has a LOCATION destination, and a deferred one
    // suppresses it.
    if (!anyLocal) {
        // No local destination given: with a recovery area Oracle archives there, through an
        // implicit LOG_ARCHIVE_DEST_10; without one into the home's dbs/arch folder.
        auto recoveryArea = parameter("db_recovery_file_dest");
        bool toRecoveryArea = recoveryArea && !trim(*recoveryArea).empty();
        // Uses slot 10 with a recovery area and slot 1 without. If that slot already has a
        // destination, such as a SERVICE one in slot 1, it is left alone and no local fallback is
        // added.
        Dest& d = dests[toRecoveryArea ? 10 : 1];
        if (!d.destination) {
            d.destination = toRecoveryArea ? kRecoveryAreaDestination : home + "/dbs/arch";
            d.status = "VALID";
        }
    }
    // The table is emptied and fully rewritten. The one insert statement is reset after each row
    // so it can be bound again.
    db_.exec("DELETE FROM v_archive_dest");
    Statement insert = db_.prepare(
        "INSERT INTO v_archive_dest VALUES (?, ?, ?, 'OPTIONAL', ?, 'ARCH', ?, ?, NULL)");
    for (const auto& [id, d] : dests) {
        insert.bind(1, id).bind(2, "LOG_ARCHIVE_DEST_" + std::to_string(id)).bind(3, d.status);
        insert.bind(4, d.target).bind(5, d.destination);
        if (lastSequence.count(id))
            insert.bind(6, lastSequence[id]);
        else
            insert.bind(6, std::int64_t{0});
        insert.run();
        insert.reset();
    }
}

// Lists the destinations the archiver writes to: VALID, PRIMARY and with a destination, in DEST_ID
// order. Deferred and standby destinations are left out.
std::vector<std::pair<int, std::string>> OracleDatabase::validArchiveDests() {
    std::vector<std::pair<int, std::string>> out;
    Statement s = db_.prepare(
        "SELECT DEST_ID, DESTINATION FROM v_archive_dest WHERE STATUS = 'VALID' AND "
        "TARGET = 'PRIMARY' AND DESTINATION IS NOT NULL ORDER BY DEST_ID");
    while (s.step()) out.emplace_back(static_cast<int>(s.integer(0)), s.text(1));
    return out;
}

// Strips trailing slashes, keeping a lone "/". The DB_UNIQUE_NAME, or the SID when unset, is
// upper-cased, and a folder named for today in YYYY_MM_DD form is added. So "/fra/" with unique
// name "orcl" gives "/fra/ORCL/archivelog/<day>". If now() does not parse, the day is empty and
// the path ends in "/".
std::string OracleDatabase::recoveryAreaArchiveFolder() {
    std::string area = trim(parameter("db_recovery_file_dest").value_or(""));
    while (area.size() > 1 && area.back() == '/') area.pop_back();
    std::string unique = toUpper(parameter("db_unique_name").value_or(entry_.sid));
    auto today = parseCanonical(now());
    std::string day = today ? formatDate(*today, "YYYY_MM_DD") : "";
    return area + "/" + unique + "/archivelog/" + day;
}

// Builds an archived log's full path for one destination. The recovery area uses its own fixed
// pattern, so sequence 42 becomes ".../o1_mf_1_42_" plus kUniquePart plus "_.arc". Every other
// destination gets LOG_ARCHIVE_FORMAT with its % codes expanded.
std::string OracleDatabase::archiveName(std::int64_t sequence, const std::string& destination) {
    if (iequals(destination, kRecoveryAreaDestination)) {
        // Oracle names the file itself, in a folder of the day; LOG_ARCHIVE_FORMAT is not
        // used. "%u" stands for the unique part that only the archiver knows.
        return recoveryAreaArchiveFolder() + "/o1_mf_1_" + std::to_string(sequence) + "_" +
               kUniquePart + "_.arc";
    }
    // When LOG_ARCHIVE_FORMAT is unset, the version's default format is used.
    std::string format =
        parameter("log_archive_format").value_or(defaultArchiveFormat(majorVersion()));
    std::int64_t incarnation = db_.scalarInt("SELECT incarnation FROM sim_instance", 1);
    std::int64_t dbid = db_.scalarInt("SELECT dbid FROM sim_instance");
    // The resetlogs id is 600000000 plus the incarnation, so incarnation 2 gives "600000002".
    std::string resetlogsId = std::to_string(600000000 + incarnation);
    std::string name;
    // Each '%' consumes the character after it. A '%' as the last character is copied as is. With
    // format "arch_%t_%s_%r.arc", sequence 7 and incarnation 1, the name becomes
    // "arch_1_7_600000001.arc".
    for (std::size_t i = 0; i < format.size(); ++i) {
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
            // The thread number is always 1, both plain (%t) and padded to width 4 (%T).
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
            // The dbid is written in lowercase hex, so 255 gives "ff".
            case 'd': {
                char hex[32];
                std::snprintf(hex, sizeof hex, "%llx", static_cast<unsigned long long>(dbid));
                name += hex;
                break;
            }
            // %a keeps the last eight decimal digits of the dbid: 1234567890 gives "34567890".
            case 'a':
                name += std::to_string(dbid % 100000000);
                break;
            case '%':
                name += '%';
                break;
            // An unknown code is kept literally, so "%x" stays "%x".
            default:
                name += '%';
                name += c;
        }
    }
    // Trailing slashes are trimmed before joining, so "/arch/" plus the name gives "/arch/<name>",
    // not a double slash.
    std::string dir = destination;
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    return dir + "/" + name;
}

// Returns no mode unless the status is OPEN. A NULL open_mode counts as READ WRITE.
std::optional<std::string> OracleDatabase::displayedOpenMode() {
    Statement s = db_.prepare(
        "SELECT status, open_mode, controlfile_type, managed_recovery FROM sim_instance");
    s.step();
    if (s.text(0) != "OPEN") return std::nullopt;
    std::string mode = s.optText(1).value_or("READ WRITE");
    // A standby open read only while managed recovery applies (11g and later).
    if (mode == "READ ONLY" && s.text(2) == "STANDBY" && s.integer(3) != 0 && majorVersion() >= 11)
        return "READ ONLY WITH APPLY";
    return mode;
}

// Rebuilds V$DATABASE, V$INSTANCE and V$VERSION from the sim_instance row. All three are cleared
// and refilled on each call.
void OracleDatabase::refreshViews() {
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
    std::optional<std::string> resetlogsTime = s.optText(13);
    std::int64_t priorChange = s.integer(14);
    std::optional<std::string> priorTime = s.optText(15);
    bool standby = ctlType == "STANDBY";
    db_.exec("DELETE FROM v_database; DELETE FROM v_instance; DELETE FROM v_version");
    Statement database = db_.prepare(
        "INSERT INTO v_database VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 'MAXIMUM PERFORMANCE', ?, "
        "?, ?, ?, 'NO', 'NO', 'Linux x86 64-bit')");
    database.bind(1, dbid).bind(2, name).bind(3, created).bind(4, resetlogsChange);
    database.bind(5, resetlogsTime).bind(6, priorChange).bind(7, priorTime).bind(8, logMode);
    database.bindNull(9).bind(10, ctlType);
    // Any status other than OPEN shows as MOUNTED.
    database.bind(11, std::string(st == "OPEN" ? openMode.value_or("READ WRITE") : "MOUNTED"));
    database.bind(12, std::string(standby ? "PHYSICAL STANDBY" : "PRIMARY"));
    database.bind(13, std::string(standby ? "SESSIONS ACTIVE" : "NOT ALLOWED"));
    // A standby shows CURRENT_SCN as 0. A primary shows the instance's current SCN.
    database.bind(14, name).bind(15, standby ? std::int64_t{0} : scn);
    database.run();
    // Has to follow the insert, because it updates the row just written.
    refreshDatabaseCheckpoint();
    Statement instance = db_.prepare(
        "INSERT INTO v_instance VALUES (1, ?, ?, ?, ?, ?, 'NO', 1, ?, 'ALLOWED', 'NO', 'ACTIVE', "
        "'PRIMARY_INSTANCE', 'NORMAL')");
    instance.bind(1, entry_.sid).bind(2, entry_.host).bind(3, version).bind(4, startupTime);
    // A status of DOWN is shown as STARTED.
    instance.bind(5, st == "DOWN" ? std::string("STARTED") : st);
    // From 10 on, the archiver counts as running whenever the database is in ARCHIVELOG mode and
    // at least mounted. Earlier versions use the separately kept archiver_started flag.
    const bool archiving = majorVersion() >= 10
                               ? logMode == "ARCHIVELOG" && st != "STARTED"
                               : db_.scalarInt("SELECT archiver_started FROM sim_instance") != 0;
    // FAILED: the archiver could not archive a log the last time it tried, and tries again.
    instance.bind(6, std::string(!archiving ? "STOPPED" : archiverStuck() ? "FAILED" : "STARTED"));
    instance.run();
    Statement banner = db_.prepare("INSERT INTO v_version VALUES (?)");
    // Five banner lines; the first comes from bannerPrefix.
    for (const std::string& line :
         {bannerPrefix(version), "PL/SQL Release " + version + " - Production",
          "CORE\t" + version + "\tProduction",
          "TNS for Linux: Version " + version + " - Production",
          "NLSRTL Version " + version + " - Production"}) {
        banner.bind(1, line).run();
        banner.reset();
    }
}

// The database checkpoint is the highest checkpoint the control file records for any file not in
// backup mode. If every file is in backup, or there are no files, MAX yields NULL.
void OracleDatabase::refreshDatabaseCheckpoint() {
    db_.exec(
        "UPDATE v_database SET \"CHECKPOINT_CHANGE#\" = (SELECT MAX(f.\"CHECKPOINT_CHANGE#\") FROM "
        "v_datafile f LEFT JOIN v_backup b ON b.\"FILE#\" = f.\"FILE#\" WHERE IFNULL(b.STATUS, "
        "'NOT ACTIVE') <> 'ACTIVE')");
}

// Snapshots the instance into a ControlFile. It takes the identity and resetlogs data, datafiles
// with per-file checkpoints, tempfiles, log groups with members, and the log history. NULL times
// become '', which loadControlFile turns back into NULL.
ControlFile OracleDatabase::controlFileFromState(const std::string& type) {
    ControlFile c;
    Statement inst = db_.prepare(
        "SELECT db_name, dbid, incarnation, log_mode, resetlogs_change, IFNULL(resetlogs_time, "
        "''), prior_resetlogs_change, IFNULL(prior_resetlogs_time, '') FROM sim_instance");
    inst.step();
    c.type = type;
    c.dbName = inst.text(0);
    c.dbid = inst.integer(1);
    // The resetlogs field holds the incarnation, and loadControlFile writes it back there.
    c.resetlogs = inst.integer(2);
    c.logMode = inst.text(3);
    c.resetlogsChange = inst.integer(4);
    c.resetlogsTime = inst.text(5);
    c.priorResetlogsChange = inst.integer(6);
    c.priorResetlogsTime = inst.text(7);
    // One query shape serves both tables. Only datafiles add the two checkpoint columns, and
    // checkpoints are keyed by file number.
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
    Statement groups = db_.prepare(
        "SELECT \"GROUP#\", \"SEQUENCE#\", BYTES, STATUS, ARCHIVED, \"FIRST_CHANGE#\", "
        "IFNULL(FIRST_TIME, '') FROM v_log ORDER BY \"GROUP#\"");
    while (groups.step()) {
        ControlFile::Group g{
            groups.integer(0), groups.integer(1), groups.integer(2), groups.text(3),
            groups.text(4),    groups.integer(5), groups.text(6),    {}};
        // Members are read in rowid order, which is the order loadControlFile inserts them, so a
        // write and load keeps member order.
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
    while (history.step()) {
        c.history.push_back({history.integer(0), history.integer(1), history.integer(2),
                             history.integer(3), history.text(4), history.text(5),
                             history.integer(6)});
    }
    // A control file taken as a backup is written as one, without checkpoint records.
    if (type == "CURRENT" && backupControlFile()) {
        c.backup = true;
        c.checkpoints.clear();
    }
    return c;
}

// Writes the same snapshot to every CONTROL_FILES path. A failing path adds ORA-00206, ORA-00202
// and OS lines to the alert log, and the loop goes on to the next path. The caller is not told.
void OracleDatabase::writeControlFiles() {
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

// Reverses controlFileFromState: it overwrites the instance's identity and rebuilds the file, log
// and history tables from the control file. v_backup and dba_free_space are not cleared; rows are
// only added when missing, so existing rows persist across a reload.
void OracleDatabase::loadControlFile(const ControlFile& c) {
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
    // An empty time is stored as NULL.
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
    // Tablespaces come only from the files, deduplicated and ordered by number. A tablespace
    // without a datafile or tempfile is not recreated.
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
    // Falls back to the current time when no creation time is stored.
    std::string created = db_.scalar("SELECT created FROM sim_instance").value_or(now());
    for (const auto& f : c.datafiles) {
        // The checkpoint the control file recorded; a control file without records (a backup
        // control file) takes the headers' own.
        auto header = readDatafileHeader(hostPath(f.name));
        std::int64_t change = header ? header->checkpointChange : 0;
        std::string time = header ? header->checkpointTime : "";
        if (auto recorded = c.checkpoints.find(f.number); recorded != c.checkpoints.end()) {
            change = recorded->second.change;
            time = recorded->second.time;
        }
        df.bind(1, f.number).bind(2, created).bind(3, f.tablespaceNumber).bind(4, f.number);
        // Tablespace number 0 gets status SYSTEM; all others get ONLINE.
        df.bind(5, std::string(f.tablespaceNumber == 0 ? "SYSTEM" : "ONLINE"));
        df.bind(6, change);
        if (!time.empty())
            df.bind(7, time);
        else
            df.bindNull(7);
        // Block counts use integer division by the 8192-byte block size.
        df.bind(8, f.bytes).bind(9, f.bytes / 8192).bind(10, f.bytes).bind(11, f.name);
        df.run();
        df.reset();
        db_.prepare(
               "INSERT INTO v_backup SELECT ?, 'NOT ACTIVE', 0, NULL WHERE NOT EXISTS "
               "(SELECT 1 FROM v_backup WHERE \"FILE#\" = ?)")
            .bind(1, f.number)
            .bind(2, f.number)
            .run();
        // Free space is seeded once per file at four tenths of its size. For example, 104857600
        // bytes gives 41943040 bytes, or 5120 blocks.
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
    // RECIDs are renumbered from 1 in the stored order. Stamps are kept as they were.
    Statement history = db_.prepare("INSERT INTO v_log_history VALUES (?, ?, 1, ?, ?, ?, ?, ?)");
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
    // next_stamp only moves up, to one past the largest loaded stamp. An empty history yields 0,
    // so the floor is 1.
    std::int64_t maxStamp = db_.scalarInt("SELECT MAX(STAMP) FROM v_log_history", 0);
    db_.prepare("UPDATE sim_instance SET next_stamp = MAX(next_stamp, ?)")
        .bind(1, maxStamp + 1)
        .run();
}

bool OracleDatabase::backupControlFile() {
    return db_.scalarInt("SELECT backup_controlfile FROM sim_instance") != 0;
}

// Copies each readable header's checkpoint into v_datafile. A file whose header cannot be read
// keeps its recorded checkpoint. Because the flag is set first, writeControlFiles then writes the
// files as backups without records.
void OracleDatabase::takeAsBackupControlFile() {
    // Recovery with a backup control file starts from the datafiles' own checkpoints, whatever
    // the control file recorded, and the control file stays a backup until OPEN RESETLOGS.
    db_.exec("UPDATE sim_instance SET backup_controlfile = 1");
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
    writeControlFiles();
}

// A copy needs a mounted instance, and a standby copy cannot be made from a standby. An existing
// target needs REUSE, or it fails with ORA-01580 and ORA-27038. A standby copy keeps its
// checkpoint records; any other copy is a backup without them.
Reply OracleDatabase::writeControlFileCopy(const std::string& path, bool standby, bool reuse) {
    if (status() == InstanceStatus::Started)
        return Reply::fail({"ORA-01507: database not mounted"});
    if (standby && controlfileType() == "STANDBY") {
        return Reply::fail({"ORA-01666: control file is for a standby database"});
    }
    std::filesystem::path target = hostPath(path);
    bool exists = std::filesystem::exists(target);
    if (exists && !reuse)
        return Reply::fail(
            fileCreateError("ORA-01580: error creating control backup file", path, true));
    ControlFile copy = controlFileFromState(standby ? "STANDBY" : "CURRENT");
    // A backup control file is marked as one and never refused as older than the datafiles:
    // its checkpoint records are left out, so the headers' own are taken when it is mounted.
    if (!standby) {
        copy.backup = true;
        copy.checkpoints.clear();
    }
    try {
        writeControlFile(target, copy, &access_);
    } catch (const std::exception& e) {
        return Reply::fail(fileCreateError("ORA-01580: error creating control backup file", path,
                                           false, failureOf(e)));
    }
    // Only a successful copy adds the command and "Completed" to the alert log.
    appendAlertLines({std::string(standby ? "alter database create standby controlfile as '"
                                          : "alter database backup controlfile to '") +
                          path + "'",
                      "Completed"});
    return Reply::ok("Database altered.");
}

}  // namespace sim
