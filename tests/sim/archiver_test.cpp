// The archiver by release: before 10g a database in ARCHIVELOG mode archives by itself only
// while its archiver runs (LOG_ARCHIVE_START, ARCHIVE LOG START), and stops once its online
// logs are full; the recovery area's parameters exist from 10g on only.
#include <fstream>
#include <sstream>

#include "sim_fixture.h"

namespace {

bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

struct ArchiverCase {
    const char* name;
    const char* version;
    const char* logArchiveStart;  // the pfile's line; nullptr: none
    bool archivesBySwitch;
};

void PrintTo(const ArchiverCase& c, std::ostream* os) { *os << c.name; }

class ArchiverTest : public simtest::SimTest, public ::testing::WithParamInterface<ArchiverCase> {
  protected:
    std::vector<std::string> pairOptions() const override {
        return {"--version", GetParam().version};
    }
    std::string onPrimary(const std::string& statements) {
        return sqlplus("spool " + spoolPath().string() + "\nconnect sys/sys@PRIM_TNS as sysdba\n" +
                       statements + "exit\n");
    }
    std::filesystem::path pfile() { return host("10.0.0.1", SIM_ORACLE_HOME "/dbs/initORCL.ora"); }
    // The primary's parameter file with `line` in place of its LOG_ARCHIVE_START (none: no
    // line), then the primary restarted on it.
    void restartWith(const char* line) {
        std::ifstream in(pfile());
        std::string kept;
        for (std::string l; std::getline(in, l);)
            if (!has(l, "log_archive_start")) kept += l + "\n";
        in.close();
        std::ofstream(pfile()) << kept << (line ? std::string(line) + "\n" : "");
        const std::string out = onPrimary("shutdown immediate\nstartup\n");
        ASSERT_TRUE(has(out, "Database opened.")) << out;
    }
    std::size_t archives() {
        std::size_t n = 0;
        for (const auto& e :
             std::filesystem::directory_iterator(host("10.0.0.1", "/u01/arch/ORCL")))
            n += e.is_regular_file() ? 1 : 0;
        return n;
    }
    std::string archiver() { return onPrimary("select '@' || ARCHIVER as a from v$instance;\n"); }
};

// Every state the archiver can be in at a switch: started by the parameter, by ARCHIVE LOG
// START, or not at all; and from 10g on always. A database that archives nothing stops at the
// switch that would reuse an unarchived log and goes on once the log is archived.
TEST_P(ArchiverTest, SwitchArchivesOnlyWhileTheArchiverRuns) {
    const ArchiverCase& c = GetParam();
    restartWith(c.logArchiveStart);
    EXPECT_TRUE(has(archiver(), c.archivesBySwitch ? "@STARTED" : "@STOPPED")) << archiver();
    const std::size_t before = archives();
    ASSERT_EQ(simctl({"switch", "PRIM", "2"}).exitCode, 0);
    EXPECT_EQ(archives(), before + (c.archivesBySwitch ? 2 : 0));
    if (c.archivesBySwitch) {
        // Three online logs, every one archived in time: switching never stops.
        EXPECT_EQ(simctl({"switch", "PRIM", "4"}).exitCode, 0);
        EXPECT_EQ(archives(), before + 6);
        return;
    }
    // The next log holds sequence 10, not archived: the switch cannot reuse it.
    const simtest::RunResult refused = simctl({"switch", "PRIM"});
    EXPECT_NE(refused.exitCode, 0);
    EXPECT_TRUE(has(simtest::readFile(host("10.0.0.1", "/u01/admin/ORCL/bdump/alert_ORCL.log")),
                    "ORACLE Instance ORCL - Can not allocate log, archival required"));
    EXPECT_TRUE(has(onPrimary("select '@' || SEQUENCE# as s from v$log where STATUS = "
                              "'CURRENT';\n"),
                    "@12"));
    // A session's switch waits, and goes through once another session starts the archiver.
    const std::filesystem::path script = dir_ / "switch.sql";
    std::ofstream(script) << "spool " << (dir_ / "switch.log").string()
                          << "\nconnect sys/sys@PRIM_TNS as sysdba\nalter system switch "
                             "logfile;\nexit\n";
    simtest::Child waiting(
        {SIM_ORACLE_HOME "/bin/sqlplus", "-s", "/nolog", simtest::scriptArgument(script)});
    ASSERT_TRUE(waiting.waitForStderr("archival required"));
    EXPECT_TRUE(waiting.running());
    EXPECT_TRUE(has(onPrimary("alter system archive log start;\n"), "System altered."));
    EXPECT_EQ(waiting.wait(), 0);
    EXPECT_TRUE(has(simtest::readFile(dir_ / "switch.log"), "System altered."));
    EXPECT_EQ(archives(), before + 3);  // 10 and 11 by the archiver, 12 at the switch
    EXPECT_TRUE(has(archiver(), "@STARTED"));
    // The archiver started by hand lasts until the instance stops.
    restartWith(c.logArchiveStart);
    EXPECT_TRUE(has(archiver(), "@STOPPED"));
    ASSERT_EQ(simctl({"switch", "PRIM"}).exitCode, 0);
    EXPECT_EQ(archives(), before + 3);
    // Archived by hand: the waiting log, then the current one with its switch.
    EXPECT_TRUE(has(onPrimary("alter system archive log all;\n"), "System altered."));
    EXPECT_EQ(archives(), before + 4);
    EXPECT_TRUE(has(onPrimary("alter system archive log all;\n"),
                    "ORA-00271: there are no logs that need archiving"));
    EXPECT_TRUE(has(onPrimary("alter system archive log current;\n"), "System altered."));
    EXPECT_EQ(archives(), before + 5);
}

INSTANTIATE_TEST_SUITE_P(
    Releases, ArchiverTest,
    ::testing::Values(
        ArchiverCase{"Release9WithArchiverStarted", "9.2.0.8.0", "*.log_archive_start=TRUE", true},
        ArchiverCase{"Release9WithoutTheParameter", "9.2.0.8.0", nullptr, false},
        ArchiverCase{"Release9WithArchiverOff", "9.2.0.8.0", "*.log_archive_start=FALSE", false},
        ArchiverCase{"Release10WithoutTheParameter", "10.2.0.4.0", nullptr, true},
        ArchiverCase{"Release11WithoutTheParameter", "11.2.0.4.0", nullptr, true}),
    [](const auto& info) { return std::string(info.param.name); });

struct ReleaseCase {
    const char* name;
    const char* version;
    bool knowsRecoveryArea;
};

void PrintTo(const ReleaseCase& c, std::ostream* os) { *os << c.name; }

class RecoveryAreaParameterTest : public simtest::SimTest,
                                  public ::testing::WithParamInterface<ReleaseCase> {
  protected:
    std::vector<std::string> pairOptions() const override {
        return {"--version", GetParam().version};
    }
    std::string onPrimary(const std::string& statements) {
        // On the primary's own host: a logon that reaches the instance while it is down too.
        setenv("DUPLANEXIS_SIM_HOST", "10.0.0.1", 1);
        const std::string out = sqlplus("spool " + spoolPath().string() +
                                        "\nconnect sys/sys as sysdba\n" + statements + "exit\n");
        setenv("DUPLANEXIS_SIM_HOST", "10.0.0.2", 1);
        return out;
    }
};

// DB_RECOVERY_FILE_DEST came with 10g: before, the parameter parser does not know the name in
// either parameter file, and ALTER SYSTEM knows no such option in any scope.
TEST_P(RecoveryAreaParameterTest, ParameterExistsFrom10gOn) {
    const ReleaseCase& c = GetParam();
    std::filesystem::create_directories(host("10.0.0.1", "/u01/fra"));
    const std::string unknownName =
        "ORA-01078: failure in processing system parameters\n"
        "LRM-00101: unknown parameter name 'db_recovery_file_dest'";
    ASSERT_TRUE(has(onPrimary("create spfile from pfile;\nshutdown immediate;\nstartup\n"),
                    "Database opened."));
    for (const char* scope : {"memory", "spfile", "both"}) {
        SCOPED_TRACE(scope);
        const std::string out = onPrimary(
            "alter system set db_recovery_file_dest = '/u01/fra' "
            "scope=" +
            std::string(scope) + ";\n");
        EXPECT_EQ(has(out, "ORA-02065: illegal option for ALTER SYSTEM"), !c.knowsRecoveryArea)
            << out;
        EXPECT_EQ(has(out, "System altered."), c.knowsRecoveryArea) << out;
    }
    // Written into the server parameter file (by hand, or by a 10g tool), then into the plain
    // one: the start stops before the instance exists.
    const std::filesystem::path spfile = host("10.0.0.1", SIM_ORACLE_HOME "/dbs/spfileORCL.ora");
    const std::filesystem::path pfile = host("10.0.0.1", SIM_ORACLE_HOME "/dbs/initORCL.ora");
    for (const auto& file : {spfile, pfile}) {
        SCOPED_TRACE(file.filename().string());
        if (file == pfile) std::filesystem::remove(spfile);
        std::ofstream(file, std::ios::app) << "*.db_recovery_file_dest='/u01/fra'\n";
        const std::string out = onPrimary("shutdown immediate\nstartup\n");
        EXPECT_EQ(has(out, unknownName), !c.knowsRecoveryArea) << out;
        EXPECT_EQ(show("PRIM", "status"), c.knowsRecoveryArea ? "OPEN" : "DOWN");
    }
}

INSTANTIATE_TEST_SUITE_P(Releases, RecoveryAreaParameterTest,
                         ::testing::Values(ReleaseCase{"Release9", "9.2.0.8.0", false},
                                           ReleaseCase{"Release10", "10.2.0.4.0", true},
                                           ReleaseCase{"Release11", "11.2.0.4.0", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// LOG_ARCHIVE_FORMAT at the start, by release and COMPATIBLE: 9.2 knows no %r; with COMPATIBLE
// 10.0 or higher (10g's default 10.0.0, the 10.2.0.1.0 a new 10.2 database is created with, and
// the least 11g allows) a format set in the parameter file must hold %s, %t and %r (ORA-19905);
// a 10.2 database kept at COMPATIBLE 9.2 takes a format without them.
struct FormatCase {
    const char* name;
    const char* version;
    const char* format;
    // COMPATIBLE in the parameter file: kCreated keeps the one the database was created with,
    // kUnset takes it out (the release's default).
    const char* compatible;
    const char* refusal;  // nullptr: the database opens
    const char* shown;    // COMPATIBLE as V$PARAMETER shows it once open
};

const char* const kCreated = "created";
const char* const kUnset = "unset";

void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.name; }

class ArchiveFormatTest : public simtest::SimTest,
                          public ::testing::WithParamInterface<FormatCase> {
  protected:
    std::vector<std::string> pairOptions() const override {
        return {"--version", GetParam().version};
    }
};

TEST_P(ArchiveFormatTest, StartTakesOnlyAFormatTheReleaseAllows) {
    const FormatCase& c = GetParam();
    const std::filesystem::path pfile = host("10.0.0.1", SIM_ORACLE_HOME "/dbs/initORCL.ora");
    std::ifstream in(pfile);
    const bool ownCompatible = c.compatible != std::string(kCreated);
    std::string kept;
    for (std::string line; std::getline(in, line);)
        if (!has(line, "log_archive_format") && !(ownCompatible && has(line, "compatible")))
            kept += line + "\n";
    in.close();
    std::ofstream written(pfile);
    written << kept << "*.log_archive_format='" << c.format << "'\n";
    if (ownCompatible && c.compatible != std::string(kUnset))
        written << "*.compatible='" << c.compatible << "'\n";
    written.close();
    setenv("DUPLANEXIS_SIM_HOST", "10.0.0.1", 1);
    const std::string out = sqlplus("spool " + spoolPath().string() +
                                    "\nconnect sys/sys as sysdba\nshutdown immediate\nstartup\n"
                                    "select '@' || VALUE as v from v$parameter where NAME = "
                                    "'compatible';\nexit\n");
    setenv("DUPLANEXIS_SIM_HOST", "10.0.0.2", 1);
    if (c.refusal) {
        EXPECT_TRUE(has(out, c.refusal)) << out;
        EXPECT_EQ(show("PRIM", "status"), "DOWN");
    } else {
        EXPECT_TRUE(has(out, "Database opened.")) << out;
        EXPECT_TRUE(has(out, "@" + std::string(c.shown) + " ")) << out;
    }
}

const char* const kNo19905 = nullptr;
const char* const k19905 = "ORA-19905: log_archive_format must contain %s, %t and %r";
const char* const kRefused = nullptr;

INSTANTIATE_TEST_SUITE_P(
    Releases, ArchiveFormatTest,
    ::testing::Values(
        FormatCase{"Release9_Default", "9.2.0.8.0", "%t_%s.dbf", kCreated, kNo19905, "9.2.0.0.0"},
        FormatCase{"Release9_DefaultCompatible", "9.2.0.8.0", "%t_%s.dbf", kUnset, kNo19905,
                   "8.1.0"},
        FormatCase{"Release9_WithR", "9.2.0.8.0", "%t_%s_%r.dbf", kCreated,
                   "ORA-00294: invalid archivelog format specifier 'r'", kRefused},
        FormatCase{"Release10_Default", "10.2.0.4.0", "%t_%s_%r.dbf", kCreated, kNo19905,
                   "10.2.0.1.0"},
        FormatCase{"Release10_WithoutR", "10.2.0.4.0", "%t_%s.dbf", kCreated, k19905, kRefused},
        FormatCase{"Release10_WithoutThread", "10.2.0.4.0", "arc%s_%R.dbf", kCreated, k19905,
                   kRefused},
        FormatCase{"Release10_DefaultCompatible", "10.2.0.4.0", "arc%s_%R.%T", kUnset, kNo19905,
                   "10.0.0"},
        FormatCase{"Release10_DefaultCompatibleWithoutR", "10.2.0.4.0", "%t_%s.dbf", kUnset, k19905,
                   kRefused},
        FormatCase{"Release10_Compatible92WithoutR", "10.2.0.4.0", "%t_%s.dbf", "9.2.0", kNo19905,
                   "9.2.0"},
        FormatCase{"Release10_Compatible92WithoutThread", "10.2.0.4.0", "arc%s_%R.dbf", "9.2.0",
                   kNo19905, "9.2.0"},
        // simctl writes 10.2.0.1.0 for every release from 10g on, as an upgraded 11g keeps it.
        FormatCase{"Release11_Default", "11.2.0.4.0", "%t_%s_%r.dbf", kCreated, kNo19905,
                   "10.2.0.1.0"},
        FormatCase{"Release11_DefaultCompatible", "11.2.0.4.0", "arc%S_%R.%T", kUnset, kNo19905,
                   "11.2.0"},
        FormatCase{"Release11_WithoutR", "11.2.0.4.0", "%t_%s.dbf", kCreated, k19905, kRefused},
        FormatCase{"Release11_WithoutThread", "11.2.0.4.0", "arc%s_%r.dbf", "10.0.0", k19905,
                   kRefused}),
    [](const auto& info) { return std::string(info.param.name); });

// An archive that cannot be created (its name taken) on each release: the archiver shows
// FAILED, logons but SYSDBA's get ORA-00257, and a manual archive fails naming the log and the
// file; once the name is free the archiver and the logons are back. Before 10g V$LOG_HISTORY has
// no RESETLOGS_CHANGE#.
class StuckArchiverTest : public simtest::SimTest,
                          public ::testing::WithParamInterface<const char*> {
  protected:
    std::vector<std::string> pairOptions() const override { return {"--version", GetParam()}; }
    std::string on(const std::string& logon, const std::string& statements) {
        return sqlplus("spool " + spoolPath().string() + "\nconnect " + logon + "\n" + statements +
                       "exit\n");
    }
    std::string asSys(const std::string& statements) {
        return on("sys/sys@PRIM_TNS as sysdba", statements);
    }
    std::string asSystem() {
        return on("system/manager@PRIM_TNS", "select '@' || 'logged on' as a from dual;\n");
    }
};

TEST_P(StuckArchiverTest, ArchiverFailedRefusesOrdinaryLogonsAndManualArchives) {
    const bool release9 = std::string(GetParam()).rfind("9.", 0) == 0;
    const std::string archive =
        release9 ? "/u01/arch/ORCL/1_10.dbf" : "/u01/arch/ORCL/1_10_600000001.dbf";
    const std::filesystem::path taken = host("10.0.0.1", archive);
    std::ofstream(taken) << "a file under the name of the next archive";
    ASSERT_EQ(simctl({"switch", "PRIM"}).exitCode, 0);
    EXPECT_TRUE(has(asSys("select '@' || ARCHIVER as a from v$instance;\n"), "@FAILED"));
    EXPECT_TRUE(has(asSystem(), "ORA-00257: archiver error. Connect internal only, until freed."))
        << asSystem();
    const std::string manual = asSys("alter system archive log current;\n");
    EXPECT_TRUE(has(manual, "ORA-16038: log ")) << manual;
    EXPECT_TRUE(has(manual, " sequence# 10 cannot be archived")) << manual;
    EXPECT_TRUE(has(manual, "ORA-19504: failed to create file \"" + archive + "\"")) << manual;
    EXPECT_TRUE(has(manual, "ORA-27038: created file already exists")) << manual;
    EXPECT_TRUE(has(manual, "ORA-00312: online log ")) << manual;
    EXPECT_FALSE(has(manual, "System altered.")) << manual;

    std::filesystem::remove(taken);
    EXPECT_TRUE(has(asSys("alter system archive log current;\n"), "System altered."));
    EXPECT_TRUE(has(asSys("select '@' || ARCHIVER as a from v$instance;\n"), "@STARTED"));
    EXPECT_TRUE(has(asSystem(), "@logged on")) << asSystem();

    const std::string history =
        asSys("select RESETLOGS_CHANGE# as r from v$log_history where SEQUENCE# = 10;\n");
    EXPECT_EQ(has(history, "ORA-00904"), release9) << history;
}

INSTANTIATE_TEST_SUITE_P(Releases, StuckArchiverTest,
                         ::testing::Values("9.2.0.8.0", "10.2.0.4.0", "11.2.0.4.0"),
                         [](const auto& info) {
                             return std::string(info.param[0] == '9'   ? "Release9"
                                                : info.param[1] == '0' ? "Release10"
                                                                       : "Release11");
                         });

}  // namespace
