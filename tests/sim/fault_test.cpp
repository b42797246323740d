// Faults set through simctl, the orapwd fake, and concurrent sqlplus runs.
#include <cstdlib>
#include <fstream>

#include "sim_fixture.h"

namespace {

bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

class FaultTest : public simtest::SimTest {
  protected:
    std::string logon(const std::string& connectLine) {
        return sqlplus("spool " + spoolPath().string() + "\n" + connectLine +
                       "\nselect '@OPEN_MODE' VAR, OPEN_MODE from v$database;\nexit;\n");
    }
    std::string lastArchived() {
        return sqlplus(simtest::doSelectHeader(spoolPath().string()) +
                       "connect sys/sys@PRIM_TNS as sysdba;\n"
                       "select max(SEQUENCE#) as COL_number, 'DUMMY' as COL2 from v$log where "
                       "archived = 'YES';\nexit;\n");
    }
};

TEST_F(FaultTest, HangingLogonLastsUntilTheProcessIsKilled) {
    ASSERT_EQ(simctl({"fault", "PRIM", "hang"}).exitCode, 0);
    std::filesystem::path script = dir_ / "hang.sql";
    std::ofstream(script) << "spool " << spoolPath().string()
                          << "\nconnect sys/sys@PRIM_TNS as sysdba;\nexit;\n";
    simtest::Child child(
        {SIM_ORACLE_HOME "/bin/sqlplus", "-s", "/nolog", simtest::scriptArgument(script)});
    ASSERT_TRUE(child.waitForStderr("hangs"));
    EXPECT_TRUE(child.running());
    child.kill();
    EXPECT_FALSE(child.running());
    EXPECT_EQ(simtest::readFile(spoolPath()), "");  // nothing came back
    simctl({"clear", "PRIM", "hang"});
    EXPECT_TRUE(has(logon("connect sys/sys@PRIM_TNS as sysdba;"), "@OPEN_MODE READ WRITE"));
}

TEST_F(FaultTest, RefusedLogonsSpareOperatingSystemAuthentication) {
    simctl({"fault", "STBY", "refuse-logon"});
    EXPECT_TRUE(has(logon("connect sys/sys@STBY_TNS as sysdba;"),
                    "ORA-01017: invalid username/password; logon denied"));
    EXPECT_TRUE(has(logon("connect sys/sys as sysdba;"), "@OPEN_MODE MOUNTED"));
    simctl({"clear", "STBY"});
    EXPECT_TRUE(has(logon("connect sys/sys@STBY_TNS as sysdba;"), "@OPEN_MODE MOUNTED"));
}

// Without the dba group a local SYSDBA logon is no longer authenticated by the operating system:
// "/ as sysdba" is refused, a password is checked against the password file, whether the
// instance runs or not. Only a logon that passes learns that no instance is there.
TEST_F(FaultTest, WithoutTheDbaGroupLocalSysdbaLogonsNeedThePasswordFile) {
    simctl({"fault", "STBY", "refuse-sysdba"});
    EXPECT_TRUE(has(logon("connect / as sysdba"), "ORA-01031: insufficient privileges"));
    EXPECT_TRUE(has(logon("connect sys/sys as sysdba;"), "@OPEN_MODE MOUNTED"));
    simctl({"fault", "STBY", "refuse-logon"});
    EXPECT_TRUE(has(logon("connect sys/sys as sysdba;"),
                    "ERROR:\nORA-01017: invalid username/password; logon denied\n\n\n"
                    "SP2-0640: Not connected\n"));
    simctl({"clear", "STBY", "refuse-logon"});
    // A password file that holds another password.
    ASSERT_EQ(simtest::run({SIM_ORACLE_HOME "/bin/orapwd", "file=" SIM_ORACLE_HOME "/dbs/orapwORCL",
                            "password=other", "force=y"})
                  .exitCode,
              0);
    EXPECT_TRUE(has(logon("connect sys/sys as sysdba;"), "ORA-01017"));

    simctl({"fault", "STBY", "down"});
    const std::string refused = logon("connect sys/sys as sysdba;");
    EXPECT_TRUE(has(refused, "ORA-01017"));
    EXPECT_FALSE(has(refused, "ORA-01034"));
    EXPECT_TRUE(has(logon("connect sys/\"other\" as sysdba;"),
                    "Connected to an idle instance.\nselect '@OPEN_MODE' VAR, OPEN_MODE from "
                    "v$database\n*\nERROR at line 1:\nORA-01034: ORACLE not available\n"));
    simctl({"clear", "STBY", "refuse-sysdba"});
    EXPECT_TRUE(has(logon("connect / as sysdba"), "ORA-01034: ORACLE not available"));
}

TEST_F(FaultTest, ListenerAndInstanceDown) {
    simctl({"fault", "PRIM", "listener-down"});
    EXPECT_TRUE(has(logon("connect system/manager@PRIM_TNS;"),
                    "ERROR:\nORA-12541: TNS:no listener\n\n\nSP2-0640: Not connected\n"));
    simctl({"clear", "PRIM", "listener-down"});
    simctl({"fault", "PRIM", "down"});
    EXPECT_TRUE(has(logon("connect system/manager@PRIM_TNS;"), "ORA-12514"));
    simctl({"fault", "PRIM", "static-registration"});
    EXPECT_TRUE(has(logon("connect system/manager@PRIM_TNS;"), "ORA-01034: ORACLE not available"));
    EXPECT_TRUE(
        has(logon("connect sys/sys@PRIM_TNS as sysdba;"), "Connected to an idle instance."));
}

// Nothing answers from a cut-off host: the client gives up with ORA-12170 only once its connect
// time-out has passed (60 s unless the configuration says otherwise), not at once.
TEST_F(FaultTest, CutOffHostAnswersOnlyAfterTheConnectTimeout) {
    simctl({"fault", "PRIM", "cut-off"});
    std::filesystem::path script = dir_ / "cut.sql";
    std::ofstream(script) << "spool " << spoolPath().string()
                          << "\nconnect system/manager@PRIM_TNS;\nexit;\n";
    {
        simtest::Child child(
            {SIM_ORACLE_HOME "/bin/sqlplus", "-s", "/nolog", simtest::scriptArgument(script)});
        ASSERT_TRUE(child.waitForStderr("connect time-out after 60 s"));
        EXPECT_TRUE(child.running());
        child.kill();
        EXPECT_EQ(simtest::readFile(spoolPath()), "");  // nothing came back meanwhile
    }
    ASSERT_EQ(simctl({"connect-timeout", "1200"}).exitCode, 0);
    simtest::Child child(
        {SIM_ORACLE_HOME "/bin/sqlplus", "-s", "/nolog", simtest::scriptArgument(script)});
    ASSERT_TRUE(child.waitForStderr("connect time-out after 1200 s"));
    child.kill();
    // The time-out passed, the client says so.
    ASSERT_EQ(simctl({"connect-timeout", "0"}).exitCode, 0);
    EXPECT_TRUE(
        has(logon("connect system/manager@PRIM_TNS;"), "ORA-12170: TNS:Connect timeout occurred"));
}

// A cut stops the traffic between the cut-off host and every other host both ways, whichever
// side the client is on; each host still reaches its own database through its alias, and the
// cut's undo gives every logon back.
TEST_F(FaultTest, CutOffHostNeitherReachesNorIsReachedByAnotherHost) {
    ASSERT_EQ(simctl({"connect-timeout", "0"}).exitCode, 0);
    const std::string timeout = "ORA-12170: TNS:Connect timeout occurred";
    struct Case {
        std::vector<std::string> cut;
        std::string clientHost;
        bool reachesPrimary;
        bool reachesStandby;
    };
    // PRIM lives on 10.0.0.1, STBY on 10.0.0.2.
    const Case cases[] = {
        {{}, "10.0.0.1", true, true},
        {{}, "10.0.0.2", true, true},
        {{"PRIM"}, "10.0.0.1", true, false},
        {{"PRIM"}, "10.0.0.2", false, true},
        {{"STBY"}, "10.0.0.1", true, false},
        {{"STBY"}, "10.0.0.2", false, true},
        {{"PRIM", "STBY"}, "10.0.0.1", true, false},
        {{"PRIM", "STBY"}, "10.0.0.2", false, true},
    };
    for (const Case& c : cases) {
        std::string cut;
        for (const std::string& db : c.cut) {
            ASSERT_EQ(simctl({"fault", db, "cut-off"}).exitCode, 0);
            cut += db + " ";
        }
        setenv("DUPLANEXIS_SIM_HOST", c.clientHost.c_str(), 1);
        SCOPED_TRACE("cut off: " + cut + "client on " + c.clientHost);
        const std::string primary = logon("connect system/manager@PRIM_TNS;");
        const std::string standby = logon("connect sys/sys@STBY_TNS as sysdba;");
        EXPECT_EQ(has(primary, "@OPEN_MODE READ WRITE"), c.reachesPrimary) << primary;
        EXPECT_EQ(has(primary, timeout), !c.reachesPrimary) << primary;
        EXPECT_EQ(has(standby, "@OPEN_MODE MOUNTED"), c.reachesStandby) << standby;
        EXPECT_EQ(has(standby, timeout), !c.reachesStandby) << standby;
        for (const std::string& db : c.cut) ASSERT_EQ(simctl({"clear", db, "cut-off"}).exitCode, 0);
        EXPECT_TRUE(has(logon("connect system/manager@PRIM_TNS;"), "@OPEN_MODE READ WRITE"));
        EXPECT_TRUE(has(logon("connect sys/sys@STBY_TNS as sysdba;"), "@OPEN_MODE MOUNTED"));
    }
}

// Nothing of a cut-off host answers, not even a refusal: its listener being down shows only
// once the cut is undone.
TEST_F(FaultTest, CutOffHostGivesNoListenerAnswer) {
    ASSERT_EQ(simctl({"connect-timeout", "0"}).exitCode, 0);
    simctl({"fault", "PRIM", "listener-down"});
    simctl({"fault", "PRIM", "cut-off"});
    EXPECT_TRUE(
        has(logon("connect system/manager@PRIM_TNS;"), "ORA-12170: TNS:Connect timeout occurred"));
    simctl({"clear", "PRIM", "cut-off"});
    EXPECT_TRUE(has(logon("connect system/manager@PRIM_TNS;"), "ORA-12541: TNS:no listener"));
}

TEST_F(FaultTest, SlowArchivingFollowsTheDatabaseClock) {
    simctl({"fault", "PRIM", "slow-archive", "30"});
    simctl({"switch", "PRIM"});
    std::filesystem::path archive = host("10.0.0.1", "/u01/arch/ORCL/1_10_600000001.dbf");
    EXPECT_TRUE(has(lastArchived(), "         9|x|DUMMY"));
    EXPECT_FALSE(std::filesystem::exists(archive));
    simctl({"clock", "PRIM", "+29"});
    EXPECT_TRUE(has(lastArchived(), "         9|x|DUMMY"));
    simctl({"clock", "PRIM", "+2"});
    EXPECT_TRUE(has(lastArchived(), "        10|x|DUMMY"));
    EXPECT_TRUE(std::filesystem::exists(archive));

    simctl({"fault", "PRIM", "slow-archive", "never"});
    simctl({"switch", "PRIM"});
    simctl({"clock", "PRIM", "+86400"});
    EXPECT_TRUE(has(lastArchived(), "        10|x|DUMMY"));
    simctl({"clear", "PRIM", "slow-archive"});
    EXPECT_TRUE(has(lastArchived(), "        11|x|DUMMY"));
}

TEST_F(FaultTest, SysdateFollowsTheDatabaseClock) {
    auto sysdate = [&] {
        return sqlplus(simtest::doSelectHeader(spoolPath().string()) +
                       "connect sys/sys@PRIM_TNS as sysdba;\n"
                       "select to_char(sysdate, 'DD.MM.YYYY hh24:mi:ss') as COL1, 'DUMMY' as COL2 "
                       "from dual;\nexit;\n");
    };
    EXPECT_TRUE(has(sysdate(), "17.05.2024 14:00:00")) << sysdate();
    simctl({"clock", "PRIM", "+90"});
    EXPECT_TRUE(has(sysdate(), "17.05.2024 14:01:30"));
    simctl({"clock", "PRIM", "2031-01-02 03:04:05"});
    EXPECT_TRUE(has(sysdate(), "02.01.2031 03:04:05"));
}

// A statement against an instance that is not started: 10g answers ORA-01034 alone, 11g adds
// the process and session lines.
TEST_F(FaultTest, NotAvailableIsWordedAsTheRelease10) {
    simctl({"fault", "STBY", "down"});
    std::string out = logon("connect / as sysdba");
    EXPECT_TRUE(has(out,
                    "Connected to an idle instance.\nselect '@OPEN_MODE' VAR, OPEN_MODE from "
                    "v$database\n*\nERROR at line 1:\nORA-01034: ORACLE not available\n\n\n"))
        << out;
    EXPECT_FALSE(has(out, "Process ID"));
}

class Release11FaultTest : public FaultTest {
  protected:
    std::vector<std::string> pairOptions() const override { return {"--version", "11.2.0.4.0"}; }
};

TEST_F(Release11FaultTest, NotAvailableIsWordedAsTheRelease11) {
    simctl({"fault", "STBY", "down"});
    EXPECT_TRUE(has(logon("connect / as sysdba"),
                    "ERROR at line 1:\nORA-01034: ORACLE not available\nProcess ID: 0\n"
                    "Session ID: 0 Serial number: 0\n\n\n"));
}

TEST_F(FaultTest, OrapwdWritesThePasswordFileOfThisHost) {
    // orapwd is given the Oracle home's path, as on the database host itself.
    std::string file = SIM_ORACLE_HOME "/dbs/orapwORCL";
    simtest::RunResult refused =
        simtest::run({SIM_ORACLE_HOME "/bin/orapwd", "file=" + file, "password=new"});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_TRUE(has(refused.out, "OPW-00005"));
    std::filesystem::remove(host("10.0.0.2", file));
    EXPECT_TRUE(
        has(logon("connect sys/sys@STBY_TNS as sysdba;"), "ORA-01031: insufficient privileges"));
    EXPECT_EQ(
        simtest::run({SIM_ORACLE_HOME "/bin/orapwd", "file=" + file, "password=n3w"}).exitCode, 0);
    EXPECT_TRUE(has(logon("connect sys/sys@STBY_TNS as sysdba;"), "ORA-01017"));
    EXPECT_TRUE(has(logon("connect sys/\"n3w\"@STBY_TNS as sysdba;"), "@OPEN_MODE MOUNTED"));
}

// orapwd is of the Oracle home's release (here the standby's, the database of ORACLE_SID on this
// host): up to 10g the password is mandatory on its command line, and without it orapwd prints
// its usage and leaves the file as it was; from 11g on it prompts for the password.
TEST_F(FaultTest, OrapwdPromptsForThePasswordFromRelease11On) {
    const std::string file = SIM_ORACLE_HOME "/dbs/orapwORCL";
    const std::filesystem::path typed = dir_ / "typed.txt";
    std::ofstream(typed) << "typed\n";
    struct Case {
        const char* version;
        bool prompts;
    };
    for (const Case& c :
         {Case{"10.2.0.4.0", false}, Case{"11.1.0.7.0", true}, Case{"11.2.0.4.0", true}}) {
        SCOPED_TRACE(c.version);
        simctl(
            {"sql", "STBY", std::string("UPDATE sim_instance SET version = '") + c.version + "'"});
        ASSERT_EQ(
            simtest::run({SIM_ORACLE_HOME "/bin/orapwd", "file=" + file, "password=sys", "force=y"})
                .exitCode,
            0);
        simtest::RunResult r =
            simtest::run({SIM_ORACLE_HOME "/bin/orapwd", "file=" + file, "force=y"}, typed);
        EXPECT_EQ(r.exitCode, c.prompts ? 0 : 1);
        EXPECT_EQ(has(r.out, "Enter password for SYS: "), c.prompts) << r.out;
        EXPECT_EQ(has(r.out, "password - password for SYS (mand),"), !c.prompts) << r.out;
        EXPECT_TRUE(has(logon(c.prompts ? "connect sys/typed@STBY_TNS as sysdba;"
                                        : "connect sys/sys@STBY_TNS as sysdba;"),
                        "@OPEN_MODE MOUNTED"));
    }
}

TEST_F(FaultTest, ConcurrentRunsOnOneDatabaseBothComplete) {
    std::string switches;
    std::string queries;
    for (int i = 0; i < 15; ++i) {
        switches += "alter system switch logfile;\n";
        queries +=
            "select max(SEQUENCE#) as COL_number, 'DUMMY' as COL2 from v$log where archived = "
            "'YES';\n";
    }
    std::filesystem::path a = dir_ / "a.sql";
    std::filesystem::path b = dir_ / "b.sql";
    std::ofstream(a) << simtest::doSelectHeader((dir_ / "a.log").string())
                     << "connect sys/sys@PRIM_TNS as sysdba;\n"
                     << switches << "exit;\n";
    std::ofstream(b) << simtest::doSelectHeader((dir_ / "b.log").string())
                     << "connect sys/sys@PRIM_TNS as sysdba;\n"
                     << queries << "exit;\n";
    {
        simtest::Child first(
            {SIM_ORACLE_HOME "/bin/sqlplus", "-s", "/nolog", simtest::scriptArgument(a)});
        simtest::Child second(
            {SIM_ORACLE_HOME "/bin/sqlplus", "-s", "/nolog", simtest::scriptArgument(b)});
        EXPECT_EQ(first.wait(), 0);
        EXPECT_EQ(second.wait(), 0);
    }
    std::string switched = simtest::readFile(dir_ / "a.log");
    std::string queried = simtest::readFile(dir_ / "b.log");
    std::size_t altered = 0;
    for (std::size_t at = switched.find("System altered."); at != std::string::npos;
         at = switched.find("System altered.", at + 1))
        ++altered;
    EXPECT_EQ(altered, 15u) << switched;
    EXPECT_FALSE(has(switched + queried, "ORA-"));
    EXPECT_EQ(show("PRIM", "current_sequence"), "25");
    for (int s = 10; s < 25; ++s) {
        EXPECT_TRUE(std::filesystem::exists(
            host("10.0.0.1", "/u01/arch/ORCL/1_" + std::to_string(s) + "_600000001.dbf")))
            << s;
    }
}

}  // namespace
