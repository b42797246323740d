// The instance runs as its database's owner: it opens its files with that user's rights and the
// files it creates are that user's. Both databases here belong to 4321:4321, a user that owns no
// account; the tests run as root and hand files to root to take them from the instance.
#include <sys/stat.h>
#include <unistd.h>

#include "sim_fixture.h"

namespace {

constexpr uid_t kOwner = 4321;

bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

struct Attributes {
    uid_t uid = 0;
    gid_t gid = 0;
    mode_t mode = 0;
};

Attributes attributesOf(const std::filesystem::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return {static_cast<uid_t>(-1), 0, 0};
    return {st.st_uid, st.st_gid, st.st_mode & 07777};
}

// A file as the program's copy running as root would leave it without keeping its owner.
void giveToRoot(const std::filesystem::path& path, mode_t mode) {
    ASSERT_EQ(::chown(path.c_str(), 0, 0), 0) << path;
    ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;
}

void giveToOwner(const std::filesystem::path& path) {
    ASSERT_EQ(::chown(path.c_str(), kOwner, kOwner), 0) << path;
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0) << path;
}

class OwnerTest : public simtest::SimTest {
  protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "needs root: the files are given to another user";
        SimTest::SetUp();
    }
    std::vector<std::string> pairOptions() const override { return {"--owner", "4321:4321"}; }

    std::string onStandby(const std::string& connect, const std::string& statements) {
        return sqlplus("spool " + spoolPath().string() + "\n" + connect + "\n" + statements +
                       "exit;\n");
    }
    std::string recover() {
        return onStandby("connect sys/sys as sysdba;",
                         "alter database recover automatic standby database until cancel;\n"
                         "alter database recover cancel;\n");
    }
    std::string alertLog() {
        return simtest::readFile(host("10.0.0.2", "/u01/admin/ORCL/bdump/alert_ORCL.log"));
    }
    std::filesystem::path standbyFile(const std::string& path) { return host("10.0.0.2", path); }
    std::string archive(int sequence) {
        return "/u01/arch/ORCL/1_" + std::to_string(sequence) + "_600000001.dbf";
    }
};

}  // namespace

TEST_F(OwnerTest, FilesAndFoldersTheDatabaseMakesAreItsOwners) {
    EXPECT_EQ(show("PRIM", "owner"), "4321:4321");
    ASSERT_EQ(simctl({"switch", "PRIM"}).exitCode, 0);
    for (const std::string& path : {archive(10), std::string("/u01/oradata/ORCL/system01.dbf"),
                                    std::string("/u01/oradata/ORCL/control01.ctl"),
                                    std::string("/u01/oradata/ORCL/redo02.log")}) {
        const Attributes file = attributesOf(host("10.0.0.1", path));
        EXPECT_EQ(file.uid, kOwner) << path;
        EXPECT_EQ(file.gid, kOwner) << path;
        EXPECT_EQ(file.mode, 0640u) << path;
    }
    const Attributes folder = attributesOf(host("10.0.0.1", "/u01/arch/ORCL"));
    EXPECT_EQ(folder.uid, kOwner);
    EXPECT_EQ(folder.mode, 0755u);
    // The standby's copies, made by its DBA, are its own owner's too.
    EXPECT_EQ(attributesOf(standbyFile("/u01/oradata/ORCL/users01.dbf")).uid, kOwner);
}

TEST_F(OwnerTest, RecoveryCannotOpenAnArchiveCopiedInAsRoot) {
    ASSERT_EQ(simctl({"switch", "PRIM"}).exitCode, 0);
    const std::filesystem::path copy = standbyFile(archive(10));
    std::filesystem::copy_file(host("10.0.0.1", archive(10)), copy);
    giveToRoot(copy, 0640);

    const std::string refused = recover();
    EXPECT_TRUE(has(refused, "ORA-00308: cannot open archived log '" + archive(10) +
                                 "'\n"
                                 "ORA-27041: unable to open file\n"
                                 "Linux-x86_64 Error: 13: Permission denied\n"
                                 "Additional information: 3"))
        << refused;
    EXPECT_EQ(show("STBY", "last_applied"), "9");

    // The same archive with its owner's rights is applied.
    giveToOwner(copy);
    EXPECT_FALSE(has(recover(), "ORA-27041")) << alertLog();
    EXPECT_EQ(show("STBY", "last_applied"), "10");
}

// Each of the instance's files taken from its owner: what the instance answers when it needs it.
TEST_F(OwnerTest, EachFileTheInstanceOpensIsRefusedWithoutItsOwnersRights) {
    const std::string home = SIM_ORACLE_HOME;
    struct Case {
        const char* what;
        std::string file;
        mode_t mode;  // as root leaves it
        std::string connect;
        std::string statements;
        std::vector<std::string> answer;
        std::vector<std::string> alert;
    };
    const std::vector<Case> cases = {
        {"the password file at a password logon",
         home + "/dbs/orapwORCL",
         0600,
         "connect sys/sys@STBY_TNS as sysdba;",
         "",
         {"ORA-01031: insufficient privileges"},
         {}},
        {"a datafile at recovery",
         "/u01/oradata/ORCL/users01.dbf",
         0644,
         "connect sys/sys as sysdba;",
         "alter database recover automatic standby database until cancel;\n",
         {"ORA-01157: cannot identify/lock data file 4 - see DBWR trace file",
          "ORA-01110: data file 4: '/u01/oradata/ORCL/users01.dbf'"},
         {"ORA-27041: unable to open file", "Linux-x86_64 Error: 13: Permission denied"}},
        {"a control file at mount",
         "/u01/oradata/ORCL/control02.ctl",
         0640,
         "connect sys/sys as sysdba;",
         "shutdown abort;\nstartup nomount;\nalter database mount standby database;\n",
         {"ORA-00205: error in identifying control file, check alert log for more info"},
         {"ORA-00202: control file: '/u01/oradata/ORCL/control02.ctl'",
          "ORA-27041: unable to open file", "Linux-x86_64 Error: 13: Permission denied"}},
        {"the parameter file at a start without PFILE",
         home + "/dbs/initORCL.ora",
         0600,
         "connect sys/sys as sysdba;",
         "shutdown abort;\nstartup nomount;\nalter database mount standby database;\n",
         {"ORA-01078: failure in processing system parameters",
          "LRM-00109: could not open parameter file '" + home + "/dbs/initORCL.ora'"},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::filesystem::path file = standbyFile(c.file);
        giveToRoot(file, c.mode);
        const std::string answer = onStandby(c.connect, c.statements);
        for (const std::string& line : c.answer) EXPECT_TRUE(has(answer, line + "\n")) << answer;
        for (const std::string& line : c.alert) EXPECT_TRUE(has(alertLog(), line)) << alertLog();
        // With its owner's rights again the same work goes through.
        giveToOwner(file);
        const std::string again = onStandby(c.connect, c.statements);
        for (const std::string& line : c.answer) EXPECT_FALSE(has(again, line)) << again;
    }
}

TEST_F(OwnerTest, ServerParameterFileIsReadAsTheOwnerButPfileByTheClient) {
    const std::string home = SIM_ORACLE_HOME;
    const std::filesystem::path pfile = standbyFile(home + "/dbs/initORCL.ora");
    ASSERT_TRUE(has(onStandby("connect sys/sys as sysdba;", "create spfile from pfile;\n"),
                    "File created."));
    const std::filesystem::path spfile = standbyFile(home + "/dbs/spfileORCL.ora");
    EXPECT_EQ(attributesOf(spfile).uid, kOwner);
    giveToRoot(spfile, 0600);
    const std::string refused = onStandby("connect sys/sys as sysdba;", "startup force nomount;\n");
    EXPECT_TRUE(has(refused,
                    "ORA-01078: failure in processing system parameters\n"
                    "ORA-01565: error in identifying file '" +
                        home +
                        "/dbs/spfileORCL.ora'\n"
                        "ORA-27041: unable to open file\n"))
        << refused;
    // PFILE= is read by SQL*Plus, as the user who runs it (root here), not by the instance.
    giveToRoot(pfile, 0600);
    const std::string started = onStandby("connect sys/sys as sysdba;",
                                          "startup force nomount pfile=" + pfile.string() + ";\n");
    EXPECT_TRUE(has(started, "ORACLE instance started.")) << started;
}

TEST_F(OwnerTest, ArchivingStopsAtAFolderTheOwnerCannotWrite) {
    const std::filesystem::path folder = host("10.0.0.1", "/u01/arch/ORCL");
    ASSERT_EQ(::chown(folder.c_str(), 0, 0), 0);
    ASSERT_EQ(simctl({"switch", "PRIM"}).exitCode, 0);
    EXPECT_FALSE(std::filesystem::exists(host("10.0.0.1", archive(10))));
    EXPECT_TRUE(has(simtest::readFile(host("10.0.0.1", "/u01/admin/ORCL/bdump/alert_ORCL.log")),
                    "ORA-19504: failed to create file \"" + archive(10) + "\""));
}
