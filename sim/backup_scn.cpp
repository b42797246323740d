// Backup mode, checkpoints and the SCN: BEGIN and END BACKUP, ALTER SYSTEM CHECKPOINT, the
// database's checkpoint as the datafiles' headers hold it, and the SCN a mounted instance
// takes up from its files.
#include <tuple>

#include "sim/oracle_db.h"
#include "sim/text.h"

namespace sim {

Reply OracleDatabase::backupMode(const std::string& tablespace, bool begin) {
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
    if (db_.scalar("SELECT log_mode FROM sim_instance").value_or("") != "ARCHIVELOG") {
        return Reply::fail({"ORA-01123: cannot start online backup; media recovery not enabled"});
    }
    if (begin) {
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
        for (const auto& entry : list)
            recordRedoEvent("end_backup", std::to_string(std::get<0>(entry)));
        // The header catches up with the database's checkpoint once backup mode ends (it never
        // goes back: the backup's own start may be the later one), and is out of backup mode.
        const std::optional<DatafileHeader> checkpoint = databaseCheckpoint();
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
    writeControlFiles();
    return Reply::ok("Tablespace altered.");
}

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

std::int64_t OracleDatabase::appliedSequence() {
    // The history holds every incarnation's logs, so the count is taken from the current log.
    return db_.scalarInt("SELECT IFNULL(MAX(\"SEQUENCE#\"), 1) FROM v_log WHERE STATUS = 'CURRENT'",
                         1) -
           1;
}

Reply OracleDatabase::checkpoint() {
    // An instance with no database mounted has no files to checkpoint.
    if (auto notMounted = needsLevel(InstanceStatus::Mounted)) return *notMounted;
    const bool writes =
        status() == InstanceStatus::Open && controlfileType() == "CURRENT" &&
        db_.scalar("SELECT open_mode FROM sim_instance").value_or("") == "READ WRITE";
    if (!writes) return Reply::ok("System altered.");
    const std::int64_t scn = advanceScn(kStatementChanges);
    checkpointDatafiles(appliedSequence(), now(), scn);
    writeControlFiles();
    return Reply::ok("System altered.");
}

}  // namespace sim
