// The state file's schema. Tables named v_<x> and dba_<x> model the dictionary views
// the program reads, declared with Oracle's column types so that SQL*Plus widths come
// out as on a real database; sim_* tables hold the simulator's own state.
#include <algorithm>

#include "sim/oracle_db.h"

namespace sim {

namespace {

constexpr const char* kSchema = R"sql(
PRAGMA journal_mode=WAL;
CREATE TABLE sim_instance(
  id INTEGER PRIMARY KEY CHECK (id = 1),
  db_name TEXT, sid TEXT, dbid INTEGER, host TEXT, oracle_home TEXT, version TEXT,
  status TEXT NOT NULL DEFAULT 'DOWN',
  open_mode TEXT,
  controlfile_type TEXT,
  log_mode TEXT NOT NULL DEFAULT 'ARCHIVELOG',
  current_scn INTEGER NOT NULL DEFAULT 100000,
  incarnation INTEGER NOT NULL DEFAULT 1,
  resetlogs_change INTEGER NOT NULL DEFAULT 1,
  resetlogs_time TEXT,
  prior_resetlogs_change INTEGER NOT NULL DEFAULT 0,
  prior_resetlogs_time TEXT,
  next_stamp INTEGER NOT NULL DEFAULT 700000000,
  managed_recovery INTEGER NOT NULL DEFAULT 0,
  needs_resetlogs INTEGER NOT NULL DEFAULT 0,
  backup_controlfile INTEGER NOT NULL DEFAULT 0,
  clean_shutdown INTEGER NOT NULL DEFAULT 1,
  spfile_in_use TEXT,
  archiver_started INTEGER NOT NULL DEFAULT 0,
  startup_time TEXT,
  created TEXT
);
CREATE TABLE sim_knob(name TEXT PRIMARY KEY, value TEXT);
CREATE TABLE sim_user(name TEXT PRIMARY KEY, password TEXT);
CREATE TABLE sim_pending_archive(sequence INTEGER PRIMARY KEY, due TEXT,
  refused INTEGER NOT NULL DEFAULT 0);
CREATE TABLE sim_redo_event(sequence INTEGER, kind TEXT, detail TEXT);
CREATE TABLE dual(DUMMY VARCHAR2(1));
INSERT INTO dual VALUES ('X');
CREATE TABLE v_database(DBID NUMBER, NAME VARCHAR2(9), CREATED DATE, "RESETLOGS_CHANGE#" NUMBER,
  RESETLOGS_TIME DATE, "PRIOR_RESETLOGS_CHANGE#" NUMBER, PRIOR_RESETLOGS_TIME DATE,
  LOG_MODE VARCHAR2(12), "CHECKPOINT_CHANGE#" NUMBER,
  CONTROLFILE_TYPE VARCHAR2(7), OPEN_MODE VARCHAR2(20), PROTECTION_MODE VARCHAR2(20),
  DATABASE_ROLE VARCHAR2(16), SWITCHOVER_STATUS VARCHAR2(20), DB_UNIQUE_NAME VARCHAR2(30),
  CURRENT_SCN NUMBER, FORCE_LOGGING VARCHAR2(3), FLASHBACK_ON VARCHAR2(18),
  PLATFORM_NAME VARCHAR2(101));
CREATE TABLE v_instance(INSTANCE_NUMBER NUMBER, INSTANCE_NAME VARCHAR2(16),
  HOST_NAME VARCHAR2(64), VERSION VARCHAR2(17), STARTUP_TIME DATE, STATUS VARCHAR2(12),
  PARALLEL VARCHAR2(3), "THREAD#" NUMBER, ARCHIVER VARCHAR2(7), LOGINS VARCHAR2(10),
  SHUTDOWN_PENDING VARCHAR2(3), DATABASE_STATUS VARCHAR2(17), INSTANCE_ROLE VARCHAR2(18),
  ACTIVE_STATE VARCHAR2(9));
CREATE TABLE v_version(BANNER VARCHAR2(80));
CREATE TABLE v_parameter(NUM NUMBER, NAME VARCHAR2(80), TYPE NUMBER, VALUE VARCHAR2(512),
  DISPLAY_VALUE VARCHAR2(512), ISDEFAULT VARCHAR2(9), ISSES_MODIFIABLE VARCHAR2(5),
  ISSYS_MODIFIABLE VARCHAR2(9), DESCRIPTION VARCHAR2(255));
CREATE TABLE v_controlfile(STATUS VARCHAR2(7), NAME VARCHAR2(513),
  IS_RECOVERY_DEST_FILE VARCHAR2(3), BLOCK_SIZE NUMBER, FILE_SIZE_BLKS NUMBER);
CREATE TABLE v_tablespace("TS#" NUMBER, NAME VARCHAR2(30), INCLUDED_IN_DATABASE_BACKUP VARCHAR2(3),
  BIGFILE VARCHAR2(3), FLASHBACK_ON VARCHAR2(3), ENCRYPT_IN_BACKUP VARCHAR2(3));
CREATE TABLE v_datafile("FILE#" NUMBER, "CREATION_CHANGE#" NUMBER, CREATION_TIME DATE, "TS#" NUMBER,
  "RFILE#" NUMBER, STATUS VARCHAR2(7), ENABLED VARCHAR2(10), "CHECKPOINT_CHANGE#" NUMBER,
  CHECKPOINT_TIME DATE, BYTES NUMBER, BLOCKS NUMBER, CREATE_BYTES NUMBER, BLOCK_SIZE NUMBER,
  NAME VARCHAR2(513));
CREATE TABLE v_tempfile("FILE#" NUMBER, "CREATION_CHANGE#" NUMBER, CREATION_TIME DATE, "TS#" NUMBER,
  "RFILE#" NUMBER, STATUS VARCHAR2(7), ENABLED VARCHAR2(10), BYTES NUMBER, BLOCKS NUMBER,
  CREATE_BYTES NUMBER, BLOCK_SIZE NUMBER, NAME VARCHAR2(513));
CREATE TABLE v_log("GROUP#" NUMBER, "THREAD#" NUMBER, "SEQUENCE#" NUMBER, BYTES NUMBER, MEMBERS NUMBER,
  ARCHIVED VARCHAR2(3), STATUS VARCHAR2(16), "FIRST_CHANGE#" NUMBER, FIRST_TIME DATE);
CREATE TABLE v_logfile("GROUP#" NUMBER, STATUS VARCHAR2(7), TYPE VARCHAR2(7), MEMBER VARCHAR2(513),
  IS_RECOVERY_DEST_FILE VARCHAR2(3));
CREATE TABLE v_archived_log(RECID NUMBER, STAMP NUMBER, NAME VARCHAR2(513), DEST_ID NUMBER,
  "THREAD#" NUMBER, "SEQUENCE#" NUMBER, "RESETLOGS_CHANGE#" NUMBER, "FIRST_CHANGE#" NUMBER,
  FIRST_TIME DATE, "NEXT_CHANGE#" NUMBER, NEXT_TIME DATE, BLOCKS NUMBER, BLOCK_SIZE NUMBER,
  CREATOR VARCHAR2(7), REGISTRAR VARCHAR2(7), STANDBY_DEST VARCHAR2(3), ARCHIVED VARCHAR2(3),
  APPLIED VARCHAR2(3), DELETED VARCHAR2(3), STATUS VARCHAR2(1), COMPLETION_TIME DATE,
  RESETLOGS_ID NUMBER);
CREATE TABLE v_log_history(RECID NUMBER, STAMP NUMBER, "THREAD#" NUMBER, "SEQUENCE#" NUMBER,
  "FIRST_CHANGE#" NUMBER, FIRST_TIME DATE, "NEXT_CHANGE#" NUMBER, "RESETLOGS_CHANGE#" NUMBER);
CREATE TABLE v_archive_dest(DEST_ID NUMBER, DEST_NAME VARCHAR2(256), STATUS VARCHAR2(9),
  BINDING VARCHAR2(9), TARGET VARCHAR2(7), ARCHIVER VARCHAR2(10), DESTINATION VARCHAR2(256),
  LOG_SEQUENCE NUMBER, ERROR VARCHAR2(256));
CREATE TABLE v_recovery_log("THREAD#" NUMBER, "SEQUENCE#" NUMBER, TIME DATE, ARCHIVE_NAME VARCHAR2(513));
CREATE TABLE v_backup("FILE#" NUMBER, STATUS VARCHAR2(18), "CHANGE#" NUMBER, TIME DATE);
CREATE TABLE dba_free_space(TABLESPACE_NAME VARCHAR2(30), FILE_ID NUMBER, BLOCK_ID NUMBER,
  BYTES NUMBER, BLOCKS NUMBER, RELATIVE_FNO NUMBER);
CREATE TABLE dba_recyclebin(OWNER VARCHAR2(30), OBJECT_NAME VARCHAR2(30),
  ORIGINAL_NAME VARCHAR2(32), OPERATION VARCHAR2(9), TYPE VARCHAR2(25), TS_NAME VARCHAR2(30),
  CREATETIME VARCHAR2(19), DROPTIME VARCHAR2(19), DROPSCN NUMBER, CAN_UNDROP VARCHAR2(3),
  CAN_PURGE VARCHAR2(3), SPACE NUMBER);
CREATE VIEW user_recyclebin AS SELECT OBJECT_NAME, ORIGINAL_NAME, OPERATION, TYPE, TS_NAME,
  CREATETIME, DROPTIME, DROPSCN, CAN_UNDROP, CAN_PURGE, SPACE FROM dba_recyclebin
  WHERE OWNER = sim_user();
CREATE VIEW recyclebin AS SELECT * FROM user_recyclebin;
CREATE VIEW dba_data_files AS SELECT f.NAME AS FILE_NAME, f."FILE#" AS FILE_ID,
  t.NAME AS TABLESPACE_NAME, f.BYTES AS BYTES, f.BLOCKS AS BLOCKS, 'AVAILABLE' AS STATUS,
  f."RFILE#" AS RELATIVE_FNO, 'NO' AS AUTOEXTENSIBLE, f.BYTES AS USER_BYTES,
  'ONLINE' AS ONLINE_STATUS FROM v_datafile f JOIN v_tablespace t ON f."TS#" = t."TS#";
CREATE VIEW dba_temp_files AS SELECT f.NAME AS FILE_NAME, f."FILE#" AS FILE_ID,
  t.NAME AS TABLESPACE_NAME, f.BYTES AS BYTES, f.BLOCKS AS BLOCKS, 'ONLINE' AS STATUS,
  f."RFILE#" AS RELATIVE_FNO, 'NO' AS AUTOEXTENSIBLE
  FROM v_tempfile f JOIN v_tablespace t ON f."TS#" = t."TS#";
CREATE VIEW dba_tablespaces AS SELECT t.NAME AS TABLESPACE_NAME, 8192 AS BLOCK_SIZE,
  'ONLINE' AS STATUS,
  CASE WHEN EXISTS (SELECT 1 FROM v_tempfile f WHERE f."TS#" = t."TS#") THEN 'TEMPORARY'
       WHEN t.NAME LIKE 'UNDO%' THEN 'UNDO' ELSE 'PERMANENT' END AS CONTENTS,
  'LOGGING' AS LOGGING, 'LOCAL' AS EXTENT_MANAGEMENT, 'SYSTEM' AS ALLOCATION_TYPE,
  t.BIGFILE AS BIGFILE FROM v_tablespace t;
CREATE VIEW v_temp_space_header AS SELECT t.NAME AS TABLESPACE_NAME, f."FILE#" AS FILE_ID,
  MIN(f.BYTES, 1048576) AS BYTES_USED, MIN(f.BLOCKS, 128) AS BLOCKS_USED,
  MAX(f.BYTES - 1048576, 0) AS BYTES_FREE, MAX(f.BLOCKS - 128, 0) AS BLOCKS_FREE,
  f."RFILE#" AS RELATIVE_FNO FROM v_tempfile f JOIN v_tablespace t ON f."TS#" = t."TS#";
INSERT INTO sim_instance(id) VALUES (1);
)sql";

// A column of a modelled view that came with a later release than the earliest one modelled
// (9.2), as the releases' references list the view's columns.
struct LaterColumn {
    const char* table;
    const char* column;
    int since;  // the first major release that has it
};

constexpr LaterColumn kLaterColumns[] = {
    {"v_database", "DB_UNIQUE_NAME", 10},      {"v_database", "CURRENT_SCN", 10},
    {"v_database", "FLASHBACK_ON", 10},        {"v_database", "PLATFORM_NAME", 10},
    {"v_parameter", "DISPLAY_VALUE", 10},      {"v_controlfile", "IS_RECOVERY_DEST_FILE", 10},
    {"v_controlfile", "BLOCK_SIZE", 11},       {"v_controlfile", "FILE_SIZE_BLKS", 11},
    {"v_tablespace", "BIGFILE", 10},           {"v_tablespace", "FLASHBACK_ON", 10},
    {"v_tablespace", "ENCRYPT_IN_BACKUP", 10}, {"v_logfile", "IS_RECOVERY_DEST_FILE", 10},
    {"v_archived_log", "RESETLOGS_ID", 10},    {"v_log_history", "RESETLOGS_CHANGE#", 10},
    {"dba_data_files", "ONLINE_STATUS", 10},
};

// Modelled views that came with a later release: before it their names are unknown.
struct LaterView {
    const char* table;
    int since;
};

constexpr LaterView kLaterViews[] = {
    {"dba_recyclebin", 10},
    {"user_recyclebin", 10},
    {"recyclebin", 10},
};

// The earliest release modelled: a view's columns are those it has from here on.
constexpr int kEarliestRelease = 9;

// The table that answers for `table` on `release`: v_database on 9.2 is v9_database.
std::string releaseTable(const std::string& table, int release) {
    const bool fixedView = table.rfind("v_", 0) == 0;
    return "v" + std::to_string(release) + "_" + (fixedView ? table.substr(2) : table);
}

bool lacksColumn(const std::string& table, const std::string& column, int release) {
    for (const LaterColumn& later : kLaterColumns) {
        if (later.table == table && later.column == column && release < later.since) return true;
    }
    return false;
}

// For every release before the newest column's, the view of each table without the columns
// that release lacks, its columns (with their declared types) in the table's order.
void createReleaseViews(Database& db) {
    int newest = kEarliestRelease;
    for (const LaterColumn& later : kLaterColumns) newest = std::max(newest, later.since);
    for (int release = kEarliestRelease; release < newest; ++release) {
        for (const auto& [table, view] : releaseViews(release)) {
            std::string columns;
            Statement info = db.prepare("PRAGMA table_info(" + table + ")");
            while (info.step()) {
                const std::string column = info.text(1);
                if (lacksColumn(table, column, release)) continue;
                columns += (columns.empty() ? "\"" : ", \"") + column + "\"";
            }
            db.exec("CREATE VIEW " + view + " AS SELECT " + columns + " FROM " + table);
        }
    }
}

}  // namespace

std::map<std::string, std::string> releaseViews(int majorVersion) {
    const int release = std::max(majorVersion, kEarliestRelease);
    std::map<std::string, std::string> views;
    for (const LaterColumn& later : kLaterColumns) {
        if (release < later.since) views[later.table] = releaseTable(later.table, release);
    }
    return views;
}

bool releaseHasView(const std::string& table, int majorVersion) {
    for (const LaterView& later : kLaterViews) {
        if (later.table == table && majorVersion < later.since) return false;
    }
    return true;
}

void createStateSchema(Database& db) {
    db.exec(kSchema);
    createReleaseViews(db);
}

}  // namespace sim
