// Archive destinations: parameters that cannot go together, and archives in the recovery area
// under the names Oracle generates for them.
#include <fstream>
#include <regex>

#include "sim_fixture.h"

namespace {

bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

class ArchiveDestinationTest : public simtest::SimTest {
  protected:
    // A script as a DBA runs it on the primary, its output spooled.
    std::string onPrimary(const std::string& statements) {
        return sqlplus("spool " + spoolPath().string() + "\nconnect sys/sys@PRIM_TNS as sysdba\n" +
                       statements + "exit\n");
    }
    std::string onStandby(const std::string& statements) {
        return sqlplus("spool " + spoolPath().string() + "\nconnect sys/sys as sysdba\n" +
                       statements + "exit\n");
    }
    // The primary restarted from a server parameter file, as the archive-log script expects.
    void primaryOnSpfile() {
        std::string out = onPrimary(
            "create spfile from pfile;\nshutdown immediate;\nstartup;\n"
            "select '@' || VALUE as spfile from v$parameter where NAME = 'spfile';\n");
        ASSERT_TRUE(has(out, "@" SIM_ORACLE_HOME "/dbs/spfileORCL.ora")) << out;
    }
};

// What SQL*Plus shows after the restart that meets the conflicting parameters, and the
// instance stays idle.
TEST_F(ArchiveDestinationTest, RestartRefusesIncompatibleDestinations) {
    const struct {
        const char* name;
        const char* settings;
        const char* refusal;  // nullptr: the restart goes through
    } cases[] = {
        {"LOG_ARCHIVE_DEST beside LOG_ARCHIVE_DEST_1",
         "alter system set log_archive_dest = '/u01/arch2' scope=SPFILE;\n",
         "ORA-16019: cannot use LOG_ARCHIVE_DEST_1 with LOG_ARCHIVE_DEST or "
         "LOG_ARCHIVE_DUPLEX_DEST"},
        {"LOG_ARCHIVE_DEST beside a recovery area",
         "alter system set log_archive_dest_1 = '' scope=SPFILE;\n"
         "alter system set db_recovery_file_dest = '/u01/fra' scope=SPFILE;\n"
         "alter system set log_archive_dest = '/u01/arch2' scope=SPFILE;\n",
         "ORA-16019: cannot use db_recovery_file_dest with LOG_ARCHIVE_DEST or "
         "LOG_ARCHIVE_DUPLEX_DEST"},
        {"LOG_ARCHIVE_DEST alone, the recovery area cleared",
         "alter system set log_archive_dest_1 = '' scope=SPFILE;\n"
         "alter system set log_archive_dest = '/u01/arch2' scope=SPFILE;\n"
         "ALTER SYSTEM SET DB_RECOVERY_FILE_DEST = ''  scope=SPFILE;\n",
         nullptr},
        {"LOG_ARCHIVE_DEST_1 set to another folder",
         "alter system set log_archive_dest_1 = 'LOCATION=/u01/arch2' scope=SPFILE;\n", nullptr},
    };
    primaryOnSpfile();
    const std::string spfile = host("10.0.0.1", SIM_ORACLE_HOME "/dbs/spfileORCL.ora").string();
    const std::string original = simtest::readFile(spfile);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        {
            std::ofstream restore(spfile, std::ios::trunc);
            restore << original;
        }
        std::string set = onPrimary(c.settings);
        EXPECT_FALSE(has(set, "ORA-")) << set;
        std::string restart = onPrimary("shutdown immediate;\nstartup mount;\n");
        if (c.refusal) {
            EXPECT_TRUE(
                has(restart, "ORACLE instance shut down.\n" + std::string(c.refusal) + "\n"))
                << restart;
            EXPECT_FALSE(has(restart, "ORACLE instance started.")) << restart;
            EXPECT_EQ(show("PRIM", "status"), "DOWN");
        } else {
            EXPECT_TRUE(has(restart, "Database mounted.")) << restart;
        }
        simctl({"fault", "PRIM", "static-registration"});
        onPrimary("shutdown abort;\n");
        {
            std::ofstream restore(spfile, std::ios::trunc);
            restore << original;
        }
        EXPECT_TRUE(has(onPrimary("startup;\n"), "Database opened."));
        simctl({"clear", "PRIM", "static-registration"});
    }
}

// Changed in memory, a destination that cannot go with the others is refused at once.
TEST_F(ArchiveDestinationTest, MemoryChangeRefusesIncompatibleDestination) {
    std::string plain = onPrimary("alter system set log_archive_dest = '/u01/arch2';\n");
    EXPECT_TRUE(has(plain,
                    "ERROR at line 1:\n"
                    "ORA-02097: parameter cannot be modified because specified value is invalid\n"
                    "ORA-16018: cannot use LOG_ARCHIVE_DEST with LOG_ARCHIVE_DEST_n or "
                    "DB_RECOVERY_FILE_DEST\n"))
        << plain;
    std::string swapped = onPrimary(
        "alter system set log_archive_dest_1 = '';\n"
        "alter system set log_archive_dest = '/u01/arch2';\n"
        "alter system set log_archive_dest_2 = 'LOCATION=/u01/arch3';\n"
        "set heading off\nset linesize 300\nset trimspool on\n"
        "select DEST_ID || ':' || DESTINATION from v$archive_dest where STATUS = 'VALID';\n");
    EXPECT_TRUE(has(swapped,
                    "ORA-16019: cannot use LOG_ARCHIVE_DEST_2 with LOG_ARCHIVE_DEST or "
                    "LOG_ARCHIVE_DUPLEX_DEST"))
        << swapped;
    EXPECT_TRUE(has(swapped, "\n1:/u01/arch2\n")) << swapped;
}

// Without a local destination of its own a database with a recovery area archives there,
// under names it generates in a folder per day; recovery looking for the next archive by name
// cannot know those names.
TEST_F(ArchiveDestinationTest, RecoveryAreaArchivesHaveGeneratedNamesInDatedFolders) {
    std::filesystem::create_directories(host("10.0.0.1", "/u01/fra"));
    std::string configured = onPrimary(
        "alter system set db_recovery_file_dest = '/u01/fra';\n"
        "alter system set log_archive_dest_1 = '';\n"
        "set heading off\nset linesize 300\nset trimspool on\n"
        "select DEST_ID || ':' || DESTINATION from v$archive_dest where STATUS = 'VALID';\n");
    EXPECT_TRUE(has(configured, "\n10:USE_DB_RECOVERY_FILE_DEST\n")) << configured;

    simctl({"clock", "PRIM", "2024-05-17 14:10:00"});
    ASSERT_EQ(simctl({"switch", "PRIM"}).exitCode, 0);
    std::string names = onPrimary(
        "set heading off\nset linesize 300\nset trimspool on\n"
        "select NAME from v$archived_log where SEQUENCE# = 10;\n");
    std::smatch found;
    ASSERT_TRUE(std::regex_search(
        names, found,
        std::regex("/u01/fra/ORCL/archivelog/2024_05_17/o1_mf_1_10_[0-9a-z]{8}_\\.arc")))
        << names;
    const std::string name = found.str();
    EXPECT_TRUE(std::filesystem::exists(host("10.0.0.1", name)));
    EXPECT_FALSE(std::filesystem::exists(host("10.0.0.1", "/u01/fra/1_10_600000001.dbf")));

    // The standby, set up the same way, holds a copy under the very same name and still does
    // not find it.
    std::filesystem::create_directories(host("10.0.0.2", name).parent_path());
    std::filesystem::copy_file(host("10.0.0.1", name), host("10.0.0.2", name));
    std::string recovery = onStandby(
        "alter system set db_recovery_file_dest = '/u01/fra';\n"
        "alter system set log_archive_dest_1 = '';\n"
        "alter database recover automatic standby database until cancel;\n");
    EXPECT_TRUE(has(recovery,
                    "ORA-00308: cannot open archived log "
                    "'/u01/fra/ORCL/archivelog/2024_05_17/o1_mf_1_10_%u_.arc'"))
        << recovery;
}

// A recovery area whose folder is missing cannot take the archive: the archiver reports it.
TEST_F(ArchiveDestinationTest, MissingRecoveryAreaFolderFailsTheArchive) {
    onPrimary(
        "alter system set db_recovery_file_dest = '/u01/fra';\n"
        "alter system set log_archive_dest_1 = '';\n");
    simctl({"clock", "PRIM", "2024-05-17 14:10:00"});
    ASSERT_EQ(simctl({"switch", "PRIM"}).exitCode, 0);
    EXPECT_TRUE(has(simtest::readFile(host("10.0.0.1", "/u01/admin/ORCL/bdump/alert_ORCL.log")),
                    "ORA-19504: failed to create file \"/u01/fra/ORCL/archivelog/2024_05_17/"
                    "o1_mf_1_10_"));
}

}  // namespace
