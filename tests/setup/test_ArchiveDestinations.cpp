// What a start makes of the archive destinations: the statement for a new folder, the
// combinations that stop the start or leave archives the mirror cannot find, and the values a
// parameter file and a script give.

#include <gtest/gtest.h>

#include "setup/ArchiveDestinations.h"

namespace {

ArchiveDestinations with(std::initializer_list<std::pair<const char*, const char*>> values) {
    ArchiveDestinations d;
    for (const auto& [name, value] : values) d.set(name, value);
    return d;
}

TEST(ArchiveDestinations, FolderStatementLeavesOtherDestinationsAlone) {
    const struct {
        const char* name;
        ArchiveDestinations destinations;
        const char* statement;
    } cases[] = {
        {"nothing numbered", with({{"log_archive_dest_1", "null"}}),
         "alter system set log_archive_dest = '/u02/arc' scope=SPFILE;"},
        {"a local folder in the second",
         with({{"LOG_ARCHIVE_DEST_1", "SERVICE=stby"},
               {"log_archive_dest_2", "LOCATION=/u01/arch"}}),
         "alter system set log_archive_dest_2 = 'LOCATION=/u02/arc' scope=SPFILE;"},
        {"only a standby destination", with({{"log_archive_dest_1", "SERVICE=stby"}}),
         "alter system set log_archive_dest_2 = 'LOCATION=/u02/arc' scope=SPFILE;"},
        {"the recovery area named",
         with({{"log_archive_dest_1", "LOCATION=USE_DB_RECOVERY_FILE_DEST"}}),
         "alter system set log_archive_dest_2 = 'LOCATION=/u02/arc' scope=SPFILE;"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.destinations.folderStatement("/u02/arc"), c.statement) << c.name;
    EXPECT_EQ(ArchiveDestinations().folderStatement("/u02/o'brien"),
              "alter system set log_archive_dest = '/u02/o''brien' scope=SPFILE;");
}

TEST(ArchiveDestinations, ProblemsOfAStart) {
    const struct {
        const char* name;
        ArchiveDestinations destinations;
        const char* starts;  // the problem's beginning; "" for none
    } cases[] = {
        {"plain beside numbered",
         with({{"log_archive_dest", "/a"}, {"log_archive_dest_3", "LOCATION=/b"}}),
         "LOG_ARCHIVE_DEST cannot be used together with LOG_ARCHIVE_DEST_3:"},
        {"duplex beside the recovery area",
         with({{"log_archive_duplex_dest", "/a"}, {"db_recovery_file_dest", "/fra"}}),
         "LOG_ARCHIVE_DUPLEX_DEST cannot be used together with the recovery area"},
        {"recovery area alone", with({{"db_recovery_file_dest", "/fra"}}),
         "The archives would go to the fast recovery area (/fra)"},
        {"recovery area named as the only location",
         with({{"log_archive_dest_1", "LOCATION=USE_DB_RECOVERY_FILE_DEST"}}),
         "The archives would go to the fast recovery area,"},
        {"a folder beside the recovery area",
         with({{"log_archive_dest_1", "LOCATION=/a"}, {"db_recovery_file_dest", "/fra"}}), ""},
        {"plain alone", with({{"log_archive_dest", "/a"}, {"db_recovery_file_dest", " "}}), ""},
    };
    for (const auto& c : cases) {
        const QString problem = c.destinations.problem();
        if (QString(c.starts).isEmpty())
            EXPECT_TRUE(problem.isEmpty()) << c.name << ": " << problem.toStdString();
        else
            EXPECT_TRUE(problem.startsWith(c.starts)) << c.name << ": " << problem.toStdString();
    }
}

// A parameter file as "create pfile" writes it, then a script: only what reaches the server
// parameter file counts at the next start.
TEST(ArchiveDestinations, ParameterFileAndScript) {
    const ArchiveDestinations file = ArchiveDestinations::fromParameterFile(
        "# kept before the restart\n"
        "*.log_archive_dest_1='LOCATION=/u01/arch/ORCL'\n"
        "orcl.db_recovery_file_dest='/u01/fra'\n"
        "*.log_archive_dest=''\n");
    EXPECT_EQ(file.value("log_archive_dest_1"), "LOCATION=/u01/arch/ORCL");
    EXPECT_TRUE(file.inUse("db_recovery_file_dest"));
    EXPECT_FALSE(file.inUse("log_archive_dest"));

    bool writes = true;
    file.afterScript(
        "connect sys/x@A as sysdba\nalter system set log_archive_dest='/x' "
        "scope=memory;\n",
        &writes);
    EXPECT_FALSE(writes);
    const ArchiveDestinations after = file.afterScript(
        "ALTER SYSTEM SET log_archive_dest = '/u02/it''s' SCOPE=SPFILE SID='*';\n"
        "alter system set log_archive_dest_2='LOCATION=/b';\n"
        "alter system reset log_archive_dest_1 scope=spfile sid='*';\n"
        "ALTER SYSTEM SET DB_RECOVERY_FILE_DEST = ''  scope=SPFILE;\n",
        &writes);
    EXPECT_TRUE(writes);
    EXPECT_EQ(after.value("log_archive_dest"), "/u02/it's");
    EXPECT_EQ(after.value("log_archive_dest_2"), "LOCATION=/b");
    EXPECT_FALSE(after.inUse("log_archive_dest_1"));
    EXPECT_FALSE(after.inUse("db_recovery_file_dest"));
    EXPECT_EQ(after.lowestNumbered(), 2);
}

}  // namespace
