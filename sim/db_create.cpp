// Creation of simulated databases: a primary with a plausible layout, and a standby made
// from it the way a DBA makes one (copied datafiles plus a standby control file).
#include <fstream>

#include "sim/oracle_db.h"
#include "sim/text.h"

namespace sim {

namespace {

std::int64_t dbidFor(const std::string& name) {
    std::uint64_t hash = 1469598103934665603ULL;
    for (unsigned char c : toUpper(name)) {
        hash ^= c;
        hash *= 1099511628211ULL;
    }
    return static_cast<std::int64_t>(hash % 4000000000ULL) + 100000000;
}

struct Layout {
    std::string oradata;
    std::string admin;
    std::vector<std::string> archiveDests;
};

Layout layoutFor(const CreateOptions& o) {
    const std::string& sid = o.entry.sid;
    Layout l{o.base + "/oradata/" + sid, o.base + "/admin/" + sid, {}};
    for (int i = 1; i <= o.archiveDests; ++i) {
        l.archiveDests.push_back(o.base + "/arch" + (i == 1 ? "" : std::to_string(i)) + "/" + sid);
    }
    return l;
}

Parameters parametersFor(const CreateOptions& o, const Layout& l) {
    const int release = static_cast<int>(parseInt(split(o.version, '.')[0]).value_or(10));
    Parameters p = {
        {"db_name", "'" + o.entry.sid + "'"},
        {"db_block_size", "8192"},
        {"compatible",
         "'" + (o.compatible.empty() ? defaultCompatible(release) : o.compatible) + "'"},
        {"control_files", "'" + l.oradata + "/control01.ctl','" + l.oradata + "/control02.ctl'"},
        {"log_archive_format",
         "'" + (o.archiveFormat.empty() ? defaultArchiveFormat(release) : o.archiveFormat) + "'"},
        {"background_dump_dest", "'" + l.admin + "/bdump'"},
        {"user_dump_dest", "'" + l.admin + "/udump'"},
        {"core_dump_dest", "'" + l.admin + "/cdump'"},
        {"remote_login_passwordfile", "'EXCLUSIVE'"},
        {"undo_management", "'AUTO'"},
        {"undo_tablespace", "'UNDOTBS1'"},
    };
    // Before 10g a database archives by itself only with its archiver started at each start,
    // as every DBA of such a database sets it.
    if (release < 10) p.emplace_back("log_archive_start", "TRUE");
    for (std::size_t i = 0; i < l.archiveDests.size(); ++i) {
        p.emplace_back("log_archive_dest_" + std::to_string(i + 1),
                       "'LOCATION=" + l.archiveDests[i] + "'");
    }
    return p;
}

// The folders a DBA makes for the database, as its owner.
void makeDirs(const HostFs& fs, const FileAccess& access, const std::vector<std::string>& dirs) {
    for (const std::string& d : dirs) access.makeFolders(fs.path(d));
}

void initialiseState(const CreateOptions& o, const std::string& controlfileType) {
    std::filesystem::create_directories(o.entry.state);
    std::filesystem::remove(o.entry.state / "state.db");
    std::filesystem::remove(o.entry.state / "state.db-wal");
    std::filesystem::remove(o.entry.state / "state.db-shm");
    Database db(o.entry.state / "state.db", true);
    createStateSchema(db);
    std::string created = o.clock.value_or(localNowCanonical());
    db.prepare(
          "UPDATE sim_instance SET db_name = ?, sid = ?, dbid = ?, host = ?, oracle_home = ?, "
          "version = ?, created = ?, controlfile_type = ?")
        .bind(1, toUpper(o.entry.sid))
        .bind(2, o.entry.sid)
        .bind(3, dbidFor(o.entry.sid))
        .bind(4, o.entry.host)
        .bind(5, o.oracleHome)
        .bind(6, o.version)
        .bind(7, created)
        .bind(8, controlfileType)
        .run();
    db.prepare("INSERT INTO sim_user VALUES ('SYS', ?), ('SYSTEM', ?)")
        .bind(1, o.sysPassword)
        .bind(2, o.systemPassword)
        .run();
    if (o.clock) db.prepare("INSERT INTO sim_knob VALUES ('clock', ?)").bind(1, *o.clock).run();
}

// A copy the DBA makes for the new database: its owner's, in a folder made for it.
void copyFile(const std::filesystem::path& from, const std::filesystem::path& to,
              const FileAccess& access) {
    access.makeFolders(to.parent_path());
    std::optional<std::string> content = readSmallFile(from);
    if (!content) throw std::runtime_error("cannot read " + from.string());
    writeWholeFile(to, *content, &access);
}

}  // namespace

void OracleDatabase::archiveHistory() {
    Transaction tx(db_);
    std::vector<std::int64_t> missing;
    Statement s = db_.prepare(
        "SELECT \"SEQUENCE#\" FROM v_log_history h WHERE NOT EXISTS "
        "(SELECT 1 FROM v_archived_log a WHERE a.\"SEQUENCE#\" = h.\"SEQUENCE#\") ORDER BY 1");
    while (s.step()) missing.push_back(s.integer(0));
    for (std::int64_t seq : missing) archiveSequence(seq);
    writeControlFiles();
    tx.commit();
}

void createPrimary(const CreateOptions& o, const std::string& thisHost) {
    initialiseState(o, "CURRENT");
    HostFs fs(o.entry.host, thisHost);
    const FileAccess access(ownerOf(o.entry), fs.top());
    Layout l = layoutFor(o);
    std::vector<std::string> dirs = {l.oradata,          l.admin + "/bdump", l.admin + "/udump",
                                     l.admin + "/cdump", l.admin + "/pfile", o.oracleHome + "/dbs"};
    for (const std::string& d : l.archiveDests) dirs.push_back(d);
    makeDirs(fs, access, dirs);
    writeParameterFile(fs.path(o.oracleHome + "/dbs/init" + o.entry.sid + ".ora"),
                       parametersFor(o, l), &access);
    writePasswordFile(fs.path(o.oracleHome + "/dbs/orapw" + o.entry.sid), o.sysPassword, &access);

    std::string t = o.clock.value_or(localNowCanonical());
    std::string dbName = toUpper(o.entry.sid);
    std::int64_t seq = std::max<std::int64_t>(o.sequence, 2);
    std::int64_t change = 100000 + seq * 1000;
    ControlFile c;
    c.type = "CURRENT";
    c.dbName = dbName;
    c.dbid = dbidFor(o.entry.sid);
    c.resetlogs = 1;
    c.logMode = "ARCHIVELOG";
    const std::int64_t mb = 1024 * 1024;
    c.datafiles = {{1, "SYSTEM", 0, 500 * mb, l.oradata + "/system01.dbf"},
                   {2, "UNDOTBS1", 1, 200 * mb, l.oradata + "/undotbs01.dbf"},
                   {3, "SYSAUX", 2, 300 * mb, l.oradata + "/sysaux01.dbf"},
                   {4, "USERS", 4, 100 * mb, l.oradata + "/users01.dbf"}};
    c.tempfiles = {{1, "TEMP", 3, 50 * mb, l.oradata + "/temp01.dbf"}};
    for (std::int64_t g = 1; g <= 3; ++g) {
        // Group 1 holds the current sequence, groups 2 and 3 the two before it.
        std::int64_t groupSeq = g == 1 ? seq : g == 2 ? seq - 2 : seq - 1;
        c.groups.push_back({g,
                            std::max<std::int64_t>(groupSeq, 0),
                            50 * mb,
                            g == 1 ? "CURRENT" : "INACTIVE",
                            g == 1 ? "NO" : "YES",
                            change - (seq - groupSeq) * 1000,
                            t,
                            {l.oradata + "/redo0" + std::to_string(g) + ".log"}});
    }
    std::int64_t stamp = 700000000;
    for (std::int64_t s = std::max<std::int64_t>(1, seq - 5); s < seq; ++s) {
        c.history.push_back(
            {s, change - (seq - s) * 1000, change - (seq - s - 1) * 1000, stamp++, t, t});
    }
    for (const auto& f : c.datafiles) {
        DatafileHeader header{f.number, f.tablespace, dbName, seq - 1, change, t};
        header.resetlogs = c.resetlogs;
        writeDatafile(fs.path(f.name), header, &access);
    }
    for (const auto& f : c.tempfiles)
        writeDatafile(fs.path(f.name), DatafileHeader{f.number, f.tablespace, dbName, 0, 0, ""},
                      &access);
    for (const auto& g : c.groups) {
        for (const auto& m : g.members)
            writeRedoFile(fs.path(m),
                          RedoHeader{dbName, c.dbid, 1, g.sequence, 1, g.firstChange, 0, t, ""}, {},
                          &access);
    }
    for (const char* ctl : {"/control01.ctl", "/control02.ctl"})
        writeControlFile(fs.path(l.oradata + ctl), c, &access);

    OracleDatabase db(o.entry, thisHost);
    {
        Transaction tx(db.db());
        db.db().prepare("UPDATE sim_instance SET current_scn = ?").bind(1, change + 1).run();
        db.db().exec(
            "INSERT INTO dba_recyclebin VALUES "
            "('SCOTT', 'BIN$AAAAAAAAAAAAAAAAAAAAAA==$0', 'EMP_OLD', 'DROP', 'TABLE', 'USERS', "
            "'2024-01-01:10:00:00', '2024-01-02:10:00:00', 1000, 'YES', 'YES', 8), "
            "('SYSTEM', 'BIN$BBBBBBBBBBBBBBBBBBBBBB==$0', 'TMP_LOAD', 'DROP', 'TABLE', 'USERS', "
            "'2024-01-01:10:00:00', '2024-01-02:10:00:00', 1001, 'YES', 'YES', 8)");
        tx.commit();
    }
    SessionState session;
    session.sysdba = true;
    Reply started = db.startup(StartupOptions{}, session);
    if (started.lines.empty() || started.lines.back() != "Database opened.") {
        throw std::runtime_error("new primary did not open: " + join(started.lines, " / "));
    }
    db.archiveHistory();
}

void createStandby(const CreateOptions& o, OracleDatabase& primary, bool withFiles,
                   const std::string& stage, const std::string& thisHost) {
    initialiseState(o, "STANDBY");
    HostFs fs(o.entry.host, thisHost);
    const FileAccess access(ownerOf(o.entry), fs.top());
    makeDirs(fs, access, {o.oracleHome + "/dbs"});
    if (!withFiles) return;
    std::string pfile = "/dbs/init" + o.entry.sid + ".ora";
    Database& p = primary.db();
    Parameters params;
    std::vector<std::string> datafiles;
    std::vector<std::string> dirs;
    {
        Transaction tx(p);
        params =
            readParameterFile(primary.hostPath(primary.defaultPfilePath())).value_or(Parameters{});
        Statement s = p.prepare("SELECT NAME FROM v_datafile");
        while (s.step()) datafiles.push_back(s.text(0));
        for (const char* name : {"background_dump_dest", "user_dump_dest", "core_dump_dest"}) {
            if (auto v = primary.parameter(name)) dirs.push_back(*v);
        }
        Statement d = p.prepare(
            "SELECT DESTINATION FROM v_archive_dest WHERE STATUS = 'VALID' AND TARGET = 'PRIMARY'");
        while (d.step()) dirs.push_back(d.text(0));
        for (const std::string& f : datafiles) copyFile(primary.hostPath(f), fs.path(f), access);
        ControlFile standby = primary.controlFileFromState("STANDBY");
        for (const std::string& ctl : primary.controlFilePaths()) {
            access.makeFolders(fs.path(ctl).parent_path());
            writeControlFile(fs.path(ctl), standby, &access);
        }
        tx.commit();
    }
    makeDirs(fs, access, dirs);
    writeParameterFile(fs.path(o.oracleHome + pfile), params, &access);
    copyFile(primary.hostPath(primary.passwordFilePath()),
             fs.path(o.oracleHome + "/dbs/orapw" + o.entry.sid), access);
    if (stage == "down") return;
    OracleDatabase db(o.entry, thisHost);
    SessionState session;
    session.sysdba = true;
    StartupOptions options;
    options.stage =
        stage == "nomount" ? StartupOptions::Stage::Nomount : StartupOptions::Stage::Mount;
    options.standbyMount = true;
    Reply started = db.startup(options, session);
    if (started.error || (stage != "nomount" && started.lines.back() != "Database mounted.")) {
        throw std::runtime_error("new standby did not start: " + join(started.lines, " / "));
    }
}

}  // namespace sim
