// Redo: log switches and archiving on a primary, media recovery on a standby (manual
// and managed), and the work the background processes do between statements.
#include <map>

#include "sim/oracle_db.h"
#include "sim/text.h"

namespace sim {

namespace {

// Oracle prints recovery times as MM/DD/YYYY HH24:MI:SS.
std::string recoveryTime(const std::string& canonical) {
    auto t = parseCanonical(canonical);
    return t ? formatDate(*t, "MM/DD/YYYY HH24:MI:SS") : canonical;
}

// 'YYYY-MM-DD:HH24:MI:SS' as canonical text; nothing for any other form.
std::optional<std::string> untilTimeLiteral(const std::string& written) {
    std::string text = unquote(written);
    if (text.size() != 19 || text[10] != ':') return std::nullopt;
    text[10] = ' ';
    if (!parseCanonical(text)) return std::nullopt;
    return text;
}

// The changes a log holds when it is switched out: the SCN moves on by as much.
constexpr std::int64_t kChangesPerLog = 1000;

bool isWordOf(const std::string& word, std::initializer_list<const char*> names) {
    for (const char* name : names)
        if (iequals(word, name)) return true;
    return false;
}

}  // namespace

std::string OracleDatabase::uniquePart(std::int64_t sequence) {
    // Eight characters of [0-9a-z], different for every archive the database writes.
    std::uint64_t mixed = static_cast<std::uint64_t>(nextStamp()) * 0x9E3779B97F4A7C15ULL ^
                          static_cast<std::uint64_t>(sequence) * 0xBF58476D1CE4E5B9ULL;
    const char* digits = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string part;
    for (int i = 0; i < 8; ++i) {
        part += digits[mixed % 36];
        mixed /= 36;
    }
    return part;
}

std::optional<ClauseError> readRecoveryClause(const std::vector<std::string>& words,
                                              RecoveryOptions& o) {
    std::optional<std::size_t> parallelAt;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& w = words[i];
        bool afterUntil = i > 0 && iequals(words[i - 1], "UNTIL");
        if (iequals(w, "STANDBY")) o.standby = true;
        if (iequals(w, "MANAGED")) o.managed = true;
        if (iequals(w, "CANCEL") && !afterUntil) o.cancel = true;
        if (iequals(w, "DISCONNECT")) o.disconnect = true;
        if (iequals(w, "AUTOMATIC")) o.automatic = true;
        if (iequals(w, "LOGFILE")) o.logfile = true;
        if (iequals(w, "USING") && i + 2 < words.size() && iequals(words[i + 1], "BACKUP") &&
            iequals(words[i + 2], "CONTROLFILE"))
            o.backupControlfile = true;
        if (isWordOf(w, {"PARALLEL", "NOPARALLEL"}) && !parallelAt) parallelAt = i;
        // UNTIL and USING belong to the database clause, which the parallel clause follows.
        if (isWordOf(w, {"UNTIL", "USING"}) && parallelAt && !o.managed)
            return ClauseError{"ORA-00933: SQL command not properly ended", i};
        if (iequals(w, "TIME") && afterUntil) {
            if (i + 1 >= words.size()) return ClauseError{"ORA-00936: missing expression", i};
            auto time = untilTimeLiteral(words[i + 1]);
            if (!time) return ClauseError{"ORA-01861: literal does not match format string", i + 1};
            o.untilTime = *time;
        }
    }
    return std::nullopt;
}

std::int64_t OracleDatabase::advanceScn(std::int64_t changes) {
    const std::int64_t last = db_.scalarInt("SELECT current_scn FROM sim_instance") + changes;
    db_.prepare("UPDATE sim_instance SET current_scn = ?").bind(1, last + 1).run();
    // V$DATABASE shows a primary's SCN (a standby's CURRENT_SCN is 0).
    db_.prepare("UPDATE v_database SET CURRENT_SCN = ? WHERE CONTROLFILE_TYPE <> 'STANDBY'")
        .bind(1, last + 1)
        .run();
    return last;
}

Reply OracleDatabase::switchLogfile(bool archiveNow) {
    Transaction tx(db_);
    Reply reply = switchLocked(archiveNow);
    tx.commit();
    return reply;
}

Reply OracleDatabase::addDatafile(const std::string& tablespace, const std::string& path,
                                  std::int64_t bytes, bool createFile) {
    Transaction tx(db_);
    Reply reply = addDatafileLocked(tablespace, path, bytes, createFile);
    tx.commit();
    return reply;
}

void OracleDatabase::checkpointDatafiles(std::int64_t sequence, const std::string& time,
                                         std::int64_t change) {
    bool primary = controlfileType() == "CURRENT";
    std::string dbName = db_.scalar("SELECT db_name FROM sim_instance").value_or("");
    const std::int64_t incarnation = db_.scalarInt("SELECT incarnation FROM sim_instance", 1);
    Statement files = db_.prepare(
        "SELECT f.\"FILE#\", f.NAME, t.NAME, IFNULL(b.STATUS, 'NOT ACTIVE') FROM v_datafile f "
        "JOIN v_tablespace t ON f.\"TS#\" = t.\"TS#\" LEFT JOIN v_backup b ON b.\"FILE#\" = "
        "f.\"FILE#\"");
    Statement update = db_.prepare(
        "UPDATE v_datafile SET \"CHECKPOINT_CHANGE#\" = ?, CHECKPOINT_TIME = ? WHERE \"FILE#\" = "
        "?");
    while (files.step()) {
        // A file in backup mode keeps its header frozen at the backup's start, which is
        // what makes a copy taken meanwhile recoverable from that point.
        if (primary && files.text(3) == "ACTIVE") continue;
        std::filesystem::path path = hostPath(files.text(1));
        auto old = readDatafileHeader(path);
        // A file copied later than the others (a new datafile's copy) is ahead of them
        // already; recovery never moves a header back. Sequences compare within an incarnation
        // only: each numbers its logs from 1 again.
        if (!old || (old->resetlogs == incarnation && old->checkpointSequence > sequence)) continue;
        DatafileHeader header{files.integer(0), files.text(2), dbName, sequence, change, time};
        header.backupFuzzy = old->backupFuzzy;
        header.resetlogs = incarnation;
        writeDatafile(path, header);
        update.bind(1, change).bind(2, time).bind(3, files.integer(0)).run();
        update.reset();
    }
}

void OracleDatabase::addArchivedLogRecord(const std::string& name, int destId,
                                          const RedoHeader& header, const std::string& registrar,
                                          const std::string& applied,
                                          const std::string& completion) {
    reuseAgedArchivedLogRecord();
    db_.prepare(
           "INSERT INTO v_archived_log(RECID, STAMP, NAME, DEST_ID, \"THREAD#\", \"SEQUENCE#\", "
           "\"RESETLOGS_CHANGE#\", \"FIRST_CHANGE#\", FIRST_TIME, \"NEXT_CHANGE#\", NEXT_TIME, "
           "BLOCKS, BLOCK_SIZE, CREATOR, REGISTRAR, STANDBY_DEST, ARCHIVED, APPLIED, DELETED, "
           "STATUS, COMPLETION_TIME, RESETLOGS_ID) VALUES ((SELECT IFNULL(MAX(RECID), 0) + 1 FROM "
           "v_archived_log), ?, ?, ?, 1, ?, (SELECT resetlogs_change FROM sim_instance), ?, ?, ?, "
           "?, 2048, 512, 'ARCH', ?, 'NO', 'YES', ?, 'NO', 'A', ?, ?)")
        .bind(1, nextStamp())
        .bind(2, name)
        .bind(3, destId)
        .bind(4, header.sequence)
        .bind(5, header.firstChange)
        .bind(6, header.firstTime)
        .bind(7, header.nextChange)
        .bind(8, header.nextTime)
        .bind(9, registrar)
        .bind(10, applied)
        .bind(11, completion)
        .bind(12, 600000000 + header.resetlogs)
        .run();
}

void OracleDatabase::reuseAgedArchivedLogRecord() {
    // The control file's section of archived-log records is taken to be full: a new record
    // reuses the oldest one once that is older than CONTROL_FILE_RECORD_KEEP_TIME days, and
    // the section grows while it is not.
    double days = parseDouble(parameter("control_file_record_keep_time").value_or("7")).value_or(7);
    auto current = parseCanonical(now());
    if (!current) return;
    std::string cutOff = toCanonical(addSeconds(*current, static_cast<long long>(-days * 86400)));
    db_.prepare(
           "DELETE FROM v_archived_log WHERE RECID = (SELECT MIN(RECID) FROM v_archived_log) "
           "AND COMPLETION_TIME < ?")
        .bind(1, cutOff)
        .run();
}

void OracleDatabase::clearArchivedLog(std::int64_t sequence) {
    Transaction tx(db_);
    // The sequence of the current incarnation: an earlier one's of that number is another log.
    const std::string current =
        " AND \"RESETLOGS_CHANGE#\" = (SELECT resetlogs_change FROM sim_instance)";
    Statement names = db_.prepare(
        "SELECT NAME FROM v_archived_log WHERE \"SEQUENCE#\" = ? AND NAME IS NOT NULL" + current);
    names.bind(1, sequence);
    while (names.step()) {
        std::error_code ec;
        std::filesystem::remove(hostPath(names.text(0)), ec);
    }
    db_.prepare(
           "UPDATE v_archived_log SET NAME = NULL, DELETED = 'YES', STATUS = 'D' WHERE "
           "\"SEQUENCE#\" = ?" +
           current)
        .bind(1, sequence)
        .run();
    writeControlFiles();
    tx.commit();
}

bool OracleDatabase::archiveSequence(std::int64_t sequence) {
    // The log's record of the current incarnation (the history keeps every incarnation's).
    Statement h = db_.prepare(
        "SELECT \"FIRST_CHANGE#\", IFNULL(FIRST_TIME, ''), \"NEXT_CHANGE#\", "
        "IFNULL((SELECT FIRST_TIME FROM v_log_history n WHERE n.\"SEQUENCE#\" = h.\"SEQUENCE#\" + "
        "1 AND n.\"RESETLOGS_CHANGE#\" = h.\"RESETLOGS_CHANGE#\"), ?) "
        "FROM v_log_history h WHERE \"SEQUENCE#\" = ? AND \"RESETLOGS_CHANGE#\" = (SELECT "
        "resetlogs_change FROM sim_instance) ORDER BY RECID DESC LIMIT 1");
    h.bind(1, now()).bind(2, sequence);
    if (!h.step()) return true;
    RedoHeader header{db_.scalar("SELECT db_name FROM sim_instance").value_or(""),
                      db_.scalarInt("SELECT dbid FROM sim_instance"),
                      1,
                      sequence,
                      db_.scalarInt("SELECT incarnation FROM sim_instance", 1),
                      h.integer(0),
                      h.integer(2),
                      h.text(1),
                      h.text(3)};
    std::vector<RedoEvent> events;
    Statement recorded =
        db_.prepare("SELECT kind, detail FROM sim_redo_event WHERE sequence = ? ORDER BY rowid");
    recorded.bind(1, sequence);
    while (recorded.step()) events.push_back({recorded.text(0), recorded.text(1)});
    std::string completion = now();
    bool complete = true;
    for (const auto& [destId, destination] : validArchiveDests()) {
        // A destination that holds this log already (an earlier try wrote it) is done.
        if (archivedTo(sequence, destId)) continue;
        std::string name = archiveName(sequence, destination);
        if (iequals(destination, kRecoveryAreaDestination)) {
            name.replace(name.rfind(kUniquePart), kUniquePart.size(), uniquePart(sequence));
            // The recovery area's own folders (database, file kind, day) are Oracle's to make;
            // the area itself must exist.
            std::filesystem::path area =
                hostPath(trim(parameter("db_recovery_file_dest").value_or("")));
            std::error_code ec;
            if (std::filesystem::is_directory(area))
                std::filesystem::create_directories(hostPath(recoveryAreaArchiveFolder()), ec);
        }
        // The archiver never writes over a file: a name that is taken stops archiving until it
        // is free, and the log stays unarchived meanwhile.
        std::error_code taken;
        if (std::filesystem::exists(hostPath(name), taken)) {
            std::vector<std::string> lines{
                "ARC0: Error 19504 Creating archive log file to '" + name + "'",
                "ORA-19504: failed to create file \"" + name + "\""};
            lines.push_back("ORA-27038: created file already exists");
            lines.push_back("Additional information: 1");
            appendAlertLines(lines);
            complete = false;
            continue;
        }
        try {
            writeRedoFile(hostPath(name), header, events, &access_);
        } catch (const std::exception&) {
            // A file that cannot be written (a full disk, a folder the instance may not write)
            // stops archiving as a taken name does.
            appendAlertLines({"ARC0: Error 19504 Creating archive log file to '" + name + "'",
                              "ORA-19504: failed to create file \"" + name + "\""});
            complete = false;
            continue;
        }
        addArchivedLogRecord(name, destId, header, "ARCH", "NO", completion);
        db_.prepare("UPDATE v_archive_dest SET LOG_SEQUENCE = ? WHERE DEST_ID = ?")
            .bind(1, sequence)
            .bind(2, destId)
            .run();
    }
    if (!complete) {
        db_.prepare("UPDATE sim_pending_archive SET refused = 1 WHERE sequence = ?")
            .bind(1, sequence)
            .run();
        refreshViews();
        return false;
    }
    db_.prepare("UPDATE v_log SET ARCHIVED = 'YES' WHERE \"SEQUENCE#\" = ?")
        .bind(1, sequence)
        .run();
    const bool wasStuck = archiverStuck();
    db_.prepare("DELETE FROM sim_pending_archive WHERE sequence = ?").bind(1, sequence).run();
    if (wasStuck) refreshViews();
    return true;
}

std::vector<std::string> OracleDatabase::notArchivedLines(std::int64_t sequence) {
    // ARCHIVE LOG CURRENT or ALL that could not archive a log: the statement fails, naming the
    // log and, as its secondary error, the archive that could not be created.
    Statement group = db_.prepare("SELECT \"GROUP#\" FROM v_log WHERE \"SEQUENCE#\" = ? LIMIT 1");
    group.bind(1, sequence);
    const std::int64_t number = group.step() ? group.integer(0) : 0;
    std::vector<std::string> lines{"ORA-16038: log " + std::to_string(number) + " sequence# " +
                                   std::to_string(sequence) + " cannot be archived"};
    const auto dests = validArchiveDests();
    if (!dests.empty()) {
        const std::string name = archiveName(sequence, dests.front().second);
        lines.push_back("ORA-19504: failed to create file \"" + name + "\"");
        std::error_code taken;
        if (std::filesystem::exists(hostPath(name), taken))
            lines.push_back("ORA-27038: created file already exists");
    }
    Statement member =
        db_.prepare("SELECT MEMBER FROM v_logfile WHERE \"GROUP#\" = ? ORDER BY rowid LIMIT 1");
    member.bind(1, number);
    if (member.step())
        lines.push_back("ORA-00312: online log " + std::to_string(number) + " thread 1: '" +
                        member.text(0) + "'");
    return lines;
}

std::optional<std::int64_t> OracleDatabase::firstNotArchived() {
    Statement pending =
        db_.prepare("SELECT sequence FROM sim_pending_archive ORDER BY sequence LIMIT 1");
    if (!pending.step()) return std::nullopt;
    return pending.integer(0);
}

bool OracleDatabase::archivedTo(std::int64_t sequence, int destId) {
    return db_
        .prepare(
            "SELECT 1 FROM v_archived_log WHERE \"SEQUENCE#\" = ? AND DEST_ID = ? AND "
            "\"RESETLOGS_CHANGE#\" = (SELECT resetlogs_change FROM sim_instance)")
        .bind(1, sequence)
        .bind(2, destId)
        .step();
}

bool OracleDatabase::archiverStuck() {
    return db_.prepare("SELECT 1 FROM sim_pending_archive WHERE refused = 1").step();
}

Reply OracleDatabase::switchLocked(bool archiveNow) {
    if (auto notOpen = needsLevel(InstanceStatus::Open)) return *notOpen;
    if (db_.scalar("SELECT open_mode FROM sim_instance").value_or("") == "READ ONLY") {
        return Reply::fail({"ORA-16000: database open for read-only access"});
    }
    Statement current =
        db_.prepare("SELECT \"GROUP#\", \"SEQUENCE#\" FROM v_log WHERE STATUS = 'CURRENT' LIMIT 1");
    if (!current.step()) return Reply::fail({"ORA-00312: online log 1 thread 1"});
    std::int64_t group = current.integer(0);
    std::int64_t sequence = current.integer(1);
    Statement ng = db_.prepare(
        "SELECT IFNULL((SELECT MIN(\"GROUP#\") FROM v_log WHERE \"GROUP#\" > ?), "
        "(SELECT MIN(\"GROUP#\") FROM v_log))");
    ng.bind(1, group).step();
    std::int64_t nextGroup = ng.integer(0);
    bool archivelog = db_.scalar("SELECT log_mode FROM sim_instance").value_or("") == "ARCHIVELOG";
    if (archivelog) {
        // A log the archiver could not write before (its name taken, a delay) may go now.
        materializeDueArchives();
        // ARCHIVE LOG CURRENT archives by hand whatever still waits, so its switch waits only
        // when that fails too; any other switch waits while the log it would reuse is not
        // archived (no archiver, a stuck one, a slow one).
        if (archiveNow) archivePending();
        // The manual archive itself failed: the statement says so rather than wait.
        if (archiveNow && nextLogNeedsArchiving(nextGroup)) {
            if (const std::optional<std::int64_t> waiting = firstNotArchived())
                return Reply::fail(notArchivedLines(*waiting));
        }
        if (nextLogNeedsArchiving(nextGroup)) {
            Reply waits = Reply::fail({"log switch waits: all online logs need archiving"});
            waits.waitsForArchival = true;
            return waits;
        }
    }
    const std::int64_t scn = advanceScn(kChangesPerLog);
    std::string t = now();
    Statement old =
        db_.prepare("SELECT \"FIRST_CHANGE#\", FIRST_TIME FROM v_log WHERE \"GROUP#\" = ?");
    old.bind(1, group).step();
    db_.prepare(
           "INSERT INTO v_log_history VALUES ((SELECT IFNULL(MAX(RECID), 0) + 1 FROM "
           "v_log_history), "
           "?, 1, ?, ?, ?, ?, (SELECT resetlogs_change FROM sim_instance))")
        .bind(1, nextStamp())
        .bind(2, sequence)
        .bind(3, old.integer(0))
        .bind(4, old.optText(1))
        .bind(5, scn)
        .run();
    db_.prepare("UPDATE v_log SET STATUS = 'INACTIVE', ARCHIVED = 'NO' WHERE \"GROUP#\" = ?")
        .bind(1, group)
        .run();
    db_.prepare(
           "UPDATE v_log SET STATUS = 'CURRENT', ARCHIVED = 'NO', \"SEQUENCE#\" = ?, "
           "\"FIRST_CHANGE#\" = ?, "
           "FIRST_TIME = ? WHERE \"GROUP#\" = ?")
        .bind(1, sequence + 1)
        .bind(2, scn)
        .bind(3, t)
        .bind(4, nextGroup)
        .run();
    RedoHeader online{db_.scalar("SELECT db_name FROM sim_instance").value_or(""),
                      db_.scalarInt("SELECT dbid FROM sim_instance"),
                      1,
                      sequence + 1,
                      db_.scalarInt("SELECT incarnation FROM sim_instance", 1),
                      scn,
                      0,
                      t,
                      ""};
    std::string firstMember;
    Statement members =
        db_.prepare("SELECT MEMBER FROM v_logfile WHERE \"GROUP#\" = ? ORDER BY rowid");
    members.bind(1, nextGroup);
    while (members.step()) {
        if (firstMember.empty()) firstMember = members.text(0);
        try {
            writeRedoFile(hostPath(members.text(0)), online, {}, &access_);
        } catch (const std::exception&) {
            appendAlertLines({"ORA-00313: open failed for members of log group " +
                                  std::to_string(nextGroup) + " of thread 1",
                              "ORA-00312: online log " + std::to_string(nextGroup) +
                                  " thread 1: '" + members.text(0) + "'"});
        }
    }
    checkpointDatafiles(sequence, t, scn);
    appendAlertLines(
        {"Thread 1 advanced to log sequence " + std::to_string(sequence + 1) + " (LGWR switch)",
         "  Current log# " + std::to_string(nextGroup) + " seq# " + std::to_string(sequence + 1) +
             " mem# 0: " + firstMember});
    if (archivelog && !archiveNow && !archivesAutomatically()) {
        // No archiver runs: the log waits until someone archives it or starts the archiver.
        db_.prepare("INSERT OR REPLACE INTO sim_pending_archive(sequence, due) VALUES (?, NULL)")
            .bind(1, sequence)
            .run();
    } else if (archivelog) {
        auto delay = knob("archive_delay");
        if (delay && !archiveNow) {
            // Slow archiving: the archive appears once its due time has passed (never
            // for "never"), checked whenever the database is next used.
            std::optional<std::string> due;
            if (auto seconds = parseDouble(*delay)) {
                due = toCanonical(addSeconds(*parseCanonical(t), static_cast<long long>(*seconds)));
            }
            db_.prepare("INSERT OR REPLACE INTO sim_pending_archive(sequence, due) VALUES (?, ?)")
                .bind(1, sequence)
                .bind(2, due)
                .run();
        } else {
            // The archiver works in sequence order: behind a log it could not archive, the
            // next one waits too.
            db_.prepare("INSERT OR REPLACE INTO sim_pending_archive(sequence, due) VALUES (?, ?)")
                .bind(1, sequence)
                .bind(2, t)
                .run();
            if (archiveNow)
                archivePending();
            else
                materializeDueArchives();
        }
    }
    writeControlFiles();
    // ARCHIVE LOG CURRENT succeeds only when the log it switched out of is archived.
    if (archivelog && archiveNow) {
        const std::optional<std::int64_t> waiting = firstNotArchived();
        if (waiting && *waiting <= sequence) return Reply::fail(notArchivedLines(*waiting));
    }
    return Reply::ok("System altered.");
}

bool OracleDatabase::archivesAutomatically() {
    return majorVersion() >= 10 || db_.scalarInt("SELECT archiver_started FROM sim_instance") != 0;
}

bool OracleDatabase::nextLogNeedsArchiving(std::int64_t nextGroup) {
    return db_
        .prepare(
            "SELECT 1 FROM sim_pending_archive p JOIN v_log l ON l.\"SEQUENCE#\" = p.sequence "
            "WHERE l.\"GROUP#\" = ?")
        .bind(1, nextGroup)
        .step();
}

void OracleDatabase::noteArchivalRequired() {
    Transaction tx(db_);
    const std::int64_t next = db_.scalarInt(
        "SELECT IFNULL(MAX(\"SEQUENCE#\"), 0) + 1 FROM v_log WHERE STATUS = 'CURRENT'");
    appendAlertLines(
        {"ORACLE Instance " + entry_.sid + " - Can not allocate log, archival required",
         "Thread 1 cannot allocate new log, sequence " + std::to_string(next),
         "All online logs needed archiving"});
    tx.commit();
}

void OracleDatabase::archivePending() {
    std::vector<std::int64_t> pending;
    Statement s = db_.prepare("SELECT sequence FROM sim_pending_archive ORDER BY sequence");
    while (s.step()) pending.push_back(s.integer(0));
    // In sequence order, up to the first log whose archive cannot be created.
    for (std::int64_t sequence : pending)
        if (!archiveSequence(sequence)) break;
    if (!pending.empty()) writeControlFiles();
}

void OracleDatabase::materializeDueArchives() {
    if (!archivesAutomatically()) return;
    bool slow = knob("archive_delay").has_value();
    std::string t = now();
    std::vector<std::int64_t> due;
    Statement pending =
        db_.prepare("SELECT sequence, due FROM sim_pending_archive ORDER BY sequence");
    while (pending.step()) {
        auto when = pending.optText(1);
        if (!slow || (when && *when <= t)) due.push_back(pending.integer(0));
    }
    // In sequence order, up to the first log whose archive cannot be created.
    for (std::int64_t sequence : due)
        if (!archiveSequence(sequence)) break;
    if (!due.empty()) writeControlFiles();
}

std::optional<OracleDatabase::FoundArchive> OracleDatabase::findArchive(std::int64_t sequence) {
    std::string dbName = db_.scalar("SELECT db_name FROM sim_instance").value_or("");
    std::int64_t incarnation = db_.scalarInt("SELECT incarnation FROM sim_instance", 1);
    for (const auto& dest : validArchiveDests()) {
        std::string name = archiveName(sequence, dest.second);
        auto header = readRedoHeader(hostPath(name), &access_);
        if (header && iequals(header->db, dbName) && header->resetlogs == incarnation &&
            header->sequence == sequence)
            return FoundArchive{name, *header};
    }
    return std::nullopt;
}

std::optional<std::vector<std::string>> OracleDatabase::addDatafiles(
    const std::vector<RedoEvent>& events, std::int64_t sequence, const std::string& archive) {
    for (const RedoEvent& event : events) {
        if (event.kind != "add_datafile") continue;
        std::vector<std::string> f = split(event.detail, '|');
        if (f.size() < 5) continue;
        std::int64_t number = parseInt(f[0]).value_or(0);
        if (db_.prepare("SELECT 1 FROM v_datafile WHERE \"FILE#\" = ?").bind(1, number).step())
            continue;
        const std::string& path = f[4];
        bool automatic = iequals(parameter("standby_file_management").value_or("MANUAL"), "AUTO");
        if (automatic) {
            try {
                DatafileHeader header{
                    number,       f[1], db_.scalar("SELECT db_name FROM sim_instance").value_or(""),
                    sequence - 1, 0,    ""};
                header.resetlogs = db_.scalarInt("SELECT incarnation FROM sim_instance", 1);
                writeDatafile(hostPath(path), header, &access_);
                registerDatafile(number, f[1], parseInt(f[2]).value_or(0),
                                 parseInt(f[3]).value_or(0), path);
                appendAlertLines({"Successfully added datafile " + f[0] + " to media recovery",
                                  "Datafile #" + f[0] + ": '" + path + "'"});
                continue;
            } catch (const std::exception&) {
                // Creating it failed (its folder is missing): named as MANUAL names it.
            }
        }
        std::string home = db_.scalar("SELECT oracle_home FROM sim_instance").value_or("");
        std::string unnamed = home + "/dbs/UNNAMED" + zeroPad(number, 5);
        registerDatafile(number, f[1], parseInt(f[2]).value_or(0), parseInt(f[3]).value_or(0),
                         unnamed);
        writeControlFiles();
        std::string cannotAdd =
            "ORA-01274: cannot add datafile '" + path + "' - file could not be created";
        appendAlertLines({"File #" + f[0] + " added to control file as 'UNNAMED" +
                              zeroPad(number, 5) + "' because",
                          automatic ? "the file could not be created"
                                    : "the parameter STANDBY_FILE_MANAGEMENT is set to MANUAL",
                          "The file should be manually created to continue.",
                          "Errors with log " + archive, cannotAdd});
        return std::vector<std::string>{"ORA-00283: recovery session canceled due to errors",
                                        cannotAdd};
    }
    return std::nullopt;
}

void OracleDatabase::endBackups(const std::vector<RedoEvent>& events) {
    for (const RedoEvent& event : events) {
        if (event.kind != "end_backup") continue;
        Statement file = db_.prepare("SELECT NAME FROM v_datafile WHERE \"FILE#\" = ?");
        file.bind(1, parseInt(event.detail).value_or(0));
        if (!file.step()) continue;
        std::filesystem::path path = hostPath(file.text(0));
        auto header = readDatafileHeader(path);
        if (!header || !header->backupFuzzy) continue;
        header->backupFuzzy = false;
        writeDatafile(path, *header);
    }
}

OracleDatabase::ApplyOutcome OracleDatabase::applyPresent(
    const std::optional<std::string>& untilTime, bool apply) {
    ApplyOutcome out;
    // Only datafiles of the control file's incarnation are recovered with its logs.
    if (auto other = otherIncarnationDatafile()) {
        out.failure = {"ORA-00283: recovery session canceled due to errors"};
        out.failure.insert(out.failure.end(), other->begin(), other->end());
        return out;
    }
    // Recovery starts after the oldest checkpoint among the datafiles.
    std::optional<std::int64_t> oldest;
    Statement files = db_.prepare("SELECT NAME FROM v_datafile");
    while (files.step()) {
        auto header = readDatafileHeader(hostPath(files.text(0)));
        if (!header) continue;
        if (!oldest || header->checkpointSequence < *oldest) {
            oldest = header->checkpointSequence;
            out.checkpointChange = header->checkpointChange;
            out.checkpointTime = header->checkpointTime;
        }
    }
    out.next = oldest.value_or(0) + 1;
    if (!apply) return out;
    // Each next archive is looked for by the name the standby's parameters give it.
    while (std::optional<FoundArchive> archive = findArchive(out.next)) {
        const std::string& name = archive->name;
        const RedoHeader& header = archive->header;
        if (untilTime && header.nextTime > *untilTime) {
            out.stoppedByTime = true;
            break;
        }
        std::vector<RedoEvent> events = readRedoEvents(hostPath(name), &access_);
        if (auto failed = addDatafiles(events, out.next, name)) {
            out.failure = *failed;
            break;
        }
        checkpointDatafiles(out.next, header.nextTime, header.nextChange);
        endBackups(events);
        // The database's SCN follows the redo applied (an activation begins there).
        db_.prepare("UPDATE sim_instance SET current_scn = MAX(current_scn, ?)")
            .bind(1, header.nextChange + 1)
            .run();
        out.checkpointChange = header.nextChange;
        out.checkpointTime = header.nextTime;
        // The history holds every incarnation's logs: only a record of this one counts.
        bool known = db_.prepare(
                            "SELECT 1 FROM v_log_history WHERE \"SEQUENCE#\" = ? AND "
                            "\"RESETLOGS_CHANGE#\" = (SELECT resetlogs_change FROM sim_instance)")
                         .bind(1, out.next)
                         .step();
        if (!known) {
            db_.prepare(
                   "INSERT INTO v_log_history VALUES ((SELECT IFNULL(MAX(RECID), 0) + 1 FROM "
                   "v_log_history), "
                   "?, 1, ?, ?, ?, ?, (SELECT resetlogs_change FROM sim_instance))")
                .bind(1, nextStamp())
                .bind(2, out.next)
                .bind(3, header.firstChange)
                .bind(4, header.firstTime)
                .bind(5, header.nextChange)
                .run();
        }
        // A record the control file holds of this archive (one it was made with) shows it
        // applied. Recovery adds none: the control file gets a record only when a log is
        // archived or cleared, restored or copied by RMAN, or registered (by RFS, or by hand),
        // none of which a copy by hand and a manual recovery do. A name of an earlier
        // incarnation's record may be the same (a format without %r).
        const std::string ofThisIncarnation =
            " AND \"RESETLOGS_CHANGE#\" = (SELECT resetlogs_change FROM sim_instance)";
        db_.prepare("UPDATE v_archived_log SET APPLIED = 'YES' WHERE NAME = ?" + ofThisIncarnation)
            .bind(1, name)
            .run();
        appendAlertLines({"Media Recovery Log " + name});
        out.lastApplied = name;
        ++out.applied;
        ++out.next;
    }
    if (out.applied > 0) writeControlFiles();
    return out;
}

void OracleDatabase::appendMissingArchive(const ApplyOutcome& out, const std::string& expected,
                                          std::vector<std::string>& lines) {
    if (!out.lastApplied.empty()) {
        lines.push_back("ORA-00278: log file '" + out.lastApplied +
                        "' no longer needed for this recovery");
    }
    lines.push_back("ORA-00308: cannot open archived log '" + expected + "'");
    // Missing, or there but not readable by the instance's owner (an archive copied in as
    // another user).
    const FileAccessResult opened =
        expected.empty() ? FileAccessResult::Missing : access_.open(hostPath(expected), kRead);
    for (const std::string& line :
         osErrorLines(opened == FileAccessResult::Ok ? FileAccessResult::Missing : opened))
        lines.push_back(line);
    appendAlertLines({"Media Recovery Waiting for thread 1 sequence " + std::to_string(out.next)});
}

Reply OracleDatabase::applyArchives(const RecoveryOptions& o, SessionState& session) {
    // A statement cannot prompt: without AUTOMATIC or LOGFILE it names the first log the
    // recovery needs and applies nothing, and the recovery waits for the next statement (a
    // LOGFILE, CONTINUE or CANCEL). The SQL*Plus RECOVER command prompts instead; it is taken
    // here as answered with AUTO.
    const bool prompts = !o.sqlplusCommand && !o.automatic && !o.logfile;
    ApplyOutcome out = applyPresent(o.untilTime, !prompts);
    db_.exec("DELETE FROM temp.v_recovery_log");
    if (out.stoppedByTime) {
        session.recoveryInProgress = false;
        return Reply::ok(o.sqlplusCommand ? "Media recovery complete." : "Database altered.");
    }
    if (!out.failure.empty()) {
        session.recoveryInProgress = false;
        return Reply::fail(out.failure);
    }
    auto dests = validArchiveDests();
    std::string expected = dests.empty() ? "" : archiveName(out.next, dests.front().second);
    std::string change = std::to_string(out.checkpointChange);
    std::vector<std::string> lines = {"ORA-00279: change " + change + " generated at " +
                                          recoveryTime(out.checkpointTime) + " needed for thread 1",
                                      "ORA-00289: suggestion : " + expected,
                                      "ORA-00280: change " + change +
                                          " for thread 1 is in sequence #" +
                                          std::to_string(out.next)};
    if (!prompts) appendMissingArchive(out, expected, lines);
    session.recoveryInProgress = true;
    // Only this session, the one recovering, sees the log it waits for in V$RECOVERY_LOG.
    db_.prepare("INSERT INTO temp.v_recovery_log VALUES (1, ?, ?, ?)")
        .bind(1, out.next)
        .bind(2, now())
        .bind(3, expected)
        .run();
    return Reply::fail(lines);
}

Reply OracleDatabase::recoverLocked(const RecoveryOptions& o, SessionState& session) {
    if (!session.sysdba) return Reply::fail({"ORA-01031: insufficient privileges"});
    bool managedActive = db_.scalarInt("SELECT managed_recovery FROM sim_instance") != 0;
    if (o.cancel && !o.managed) {
        if (!session.recoveryInProgress)
            return Reply::fail({"ORA-01112: media recovery not started"});
        session.recoveryInProgress = false;
        db_.exec("DELETE FROM temp.v_recovery_log");
        // A database recovery ended before a datafile became consistent: the cancel succeeds,
        // with the warning that the open would be refused.
        if (controlfileType() != "STANDBY") {
            if (auto inconsistent = inconsistentDatafile()) {
                std::vector<std::string> lines = {
                    "ORA-01547: warning: RECOVER succeeded but OPEN RESETLOGS would get error "
                    "below"};
                lines.insert(lines.end(), inconsistent->begin(), inconsistent->end());
                return Reply::fail(lines);
            }
        }
        return Reply::ok(o.sqlplusCommand ? "Media recovery cancelled." : "Database altered.");
    }
    InstanceStatus st = status();
    if (st == InstanceStatus::Down) {
        return Reply::fail(notAvailableLines(majorVersion()));
    }
    if (st == InstanceStatus::Started) return Reply::fail({"ORA-01507: database not mounted"});
    bool standbyControl = controlfileType() == "STANDBY";
    // From 11g on, managed recovery also runs on a standby open read only (real-time query).
    bool applyWhileOpen = o.managed && standbyControl && majorVersion() >= 11;
    if (st == InstanceStatus::Open && !applyWhileOpen) {
        return Reply::fail(
            {"ORA-01126: database must be mounted in this instance and not open in any instance"});
    }
    std::string done = o.sqlplusCommand ? "Media recovery complete." : "Database altered.";
    if (o.managed) {
        if (o.cancel) {
            if (!managedActive)
                return Reply::fail({"ORA-16136: Managed Standby Recovery not active"});
            db_.exec("UPDATE sim_instance SET managed_recovery = 0");
            refreshViews();
            return Reply::ok(done);
        }
        if (!standbyControl)
            return Reply::fail({"ORA-01665: control file is not a standby control file"});
        if (managedActive)
            return Reply::fail({"ORA-01153: an incompatible media recovery is active"});
        if (auto missing = missingDatafile()) return *missing;
        if (auto other = otherIncarnationDatafile()) return Reply::fail(*other);
        // Recovery without DISCONNECT would hold the session until cancelled from
        // another one; the simulator runs it in the background either way.
        db_.exec("UPDATE sim_instance SET managed_recovery = 1");
        refreshViews();
        applyPresent(std::nullopt);
        return Reply::ok(done);
    }
    if (managedActive || session.recoveryInProgress) {
        return Reply::fail({"ORA-01153: an incompatible media recovery is active"});
    }
    if (o.standby && !standbyControl)
        return Reply::fail({"ORA-01665: control file is not a standby control file"});
    // A standby is recovered only with the standby option.
    if (!o.standby && standbyControl)
        return Reply::fail({"ORA-01666: control file is for a standby database"});
    if (auto missing = missingDatafile()) return *missing;
    // A control file taken as a backup is recovered only as one; a current one older than the
    // datafiles is recovered as one when the statement says so.
    if (!standbyControl && o.backupControlfile) {
        takeAsBackupControlFile();
    } else if (!standbyControl && backupControlFile()) {
        return Reply::fail(
            {"ORA-00283: recovery session canceled due to errors",
             "ORA-01610: recovery using the BACKUP CONTROLFILE option must be done"});
    }
    if (auto old = oldControlFile()) {
        std::vector<std::string> lines = {"ORA-00283: recovery session canceled due to errors"};
        lines.insert(lines.end(), old->begin(), old->end());
        return Reply::fail(lines);
    }
    if (!o.standby && !standbyControl) db_.exec("UPDATE sim_instance SET needs_resetlogs = 1");
    return applyArchives(o, session);
}

Reply OracleDatabase::recover(const RecoveryOptions& o, SessionState& session) {
    Transaction tx(db_);
    Reply reply = recoverLocked(o, session);
    tx.commit();
    return reply;
}

void OracleDatabase::backgroundWork() {
    Transaction tx(db_);
    InstanceStatus st = status();
    if (st == InstanceStatus::Open && controlfileType() == "CURRENT") materializeDueArchives();
    if ((st == InstanceStatus::Mounted || st == InstanceStatus::Open) &&
        controlfileType() == "STANDBY" &&
        db_.scalarInt("SELECT managed_recovery FROM sim_instance") != 0) {
        applyPresent(std::nullopt);
    }
    tx.commit();
}

}  // namespace sim
