// Incarnations: a RESETLOGS (an activation, an open with RESETLOGS) starts the log sequences at 1
// again and moves every datafile into the new incarnation, so that a standby built from the
// database afterwards needs the new incarnation's logs and applies nothing of another.
#include <cstdlib>
#include <fstream>

#include "sim_fixture.h"

namespace {

bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

constexpr const char* kPrimaryHost = "10.0.0.1";
constexpr const char* kStandbyHost = "10.0.0.2";
const std::vector<std::string> kDatafiles = {
    "/u01/oradata/ORCL/system01.dbf", "/u01/oradata/ORCL/undotbs01.dbf",
    "/u01/oradata/ORCL/sysaux01.dbf", "/u01/oradata/ORCL/users01.dbf"};
const std::vector<std::string> kControlFiles = {"/u01/oradata/ORCL/control01.ctl",
                                                "/u01/oradata/ORCL/control02.ctl"};

// An archive as the release's default LOG_ARCHIVE_FORMAT names it: from 10g on with the
// incarnation's RESETLOGS_ID ("%t_%s_%r.dbf"), before 10g without ("%t_%s.dbf"), so that each
// incarnation takes the names of the one before again.
std::string archive(const std::string& version, int sequence, int incarnation) {
    const std::string name = "/u01/arch/ORCL/1_" + std::to_string(sequence);
    if (version.rfind("9.", 0) == 0) return name + ".dbf";
    return name + "_60000000" + std::to_string(incarnation) + ".dbf";
}

// One way a database begins a new incarnation, on the host `from`; the database on `rebuilt`
// is then made a standby of it.
struct Boundary {
    const char* name;
    const char* version;
    const char* from;
    const char* rebuilt;
    const char* fromName;
    // The statements after the standby's recovery (activation) or on the primary (RESETLOGS);
    // "<pfile>" stands for the database's parameter file.
    const char* statements;
};

const Boundary kBoundaries[] = {
    {"ActivationOn10g", "10.2.0.4.0", kStandbyHost, kPrimaryHost, "STBY",
     "alter database activate standby database;\nshutdown immediate;\nstartup pfile=<pfile>;\n"},
    {"ActivationOn9i", "9.2.0.8.0", kStandbyHost, kPrimaryHost, "STBY",
     "alter database activate standby database;\nshutdown immediate;\nstartup pfile=<pfile>;\n"},
    {"OpenResetlogs", "10.2.0.4.0", kPrimaryHost, kStandbyHost, "PRIM",
     "shutdown immediate;\nstartup mount pfile=<pfile>;\nalter database recover database until "
     "cancel;\nalter database recover cancel;\nalter database open resetlogs;\n"},
};

void PrintTo(const Boundary& boundary, std::ostream* out) { *out << boundary.name; }

class IncarnationTest : public simtest::SimTest, public ::testing::WithParamInterface<Boundary> {
  protected:
    std::vector<std::string> pairOptions() const override {
        return {"--version", GetParam().version};
    }

    std::string on(const std::string& address, const std::string& statements) {
        return sysdbaOn(address, statements);
    }
    std::string pfile(const std::string& address) {
        return host(address, SIM_ORACLE_HOME "/dbs/initORCL.ora").string();
    }
    std::string recover(const std::string& address) {
        return on(address,
                  "alter database recover automatic standby database until cancel parallel 20;\n"
                  "alter database recover cancel;\n");
    }
    // The program's reading of the last applied sequence: the newest history record.
    std::string lastApplied(const std::string& address) {
        return on(address,
                  "select SEQUENCE# COLn1, 'DUMMY' as COL2 from v$log_history where STAMP = "
                  "(select MAX(STAMP) from v$log_history);\n");
    }
    std::string archive(int sequence, int incarnation) const {
        return ::archive(GetParam().version, sequence, incarnation);
    }
    void copy(const std::string& from, const std::string& to, const std::string& path) {
        std::filesystem::copy_file(host(from, path), host(to, path),
                                   std::filesystem::copy_options::overwrite_existing);
    }
    // The primary archives 10 to 12 and the standby applies them.
    void standbyAppliesThreeArchives() {
        ASSERT_EQ(simctl({"switch", "PRIM", "3"}).exitCode, 0);
        for (int sequence = 10; sequence <= 12; ++sequence)
            copy(kPrimaryHost, kStandbyHost, archive(sequence, 1));
        recover(kStandbyHost);
        ASSERT_EQ(show("STBY", "last_applied"), "12");
    }
    void crossBoundary() {
        std::string statements = GetParam().statements;
        const std::string marker = "<pfile>";
        for (std::size_t at = statements.find(marker); at != std::string::npos;
             at = statements.find(marker))
            statements.replace(at, marker.size(), pfile(GetParam().from));
        const std::string out = on(GetParam().from, statements);
        ASSERT_EQ(show(GetParam().fromName, "incarnation"), "2") << out;
        ASSERT_EQ(show(GetParam().fromName, "open_mode"), "READ WRITE") << out;
    }
    // The standby creation from the running database, as the program makes it: the rebuilt
    // host's instance stopped, every datafile copied in backup mode, a standby control file of
    // the running database in place of each control file, then mounted as a standby. With
    // `ownDatafiles` the rebuilt host keeps its own datafiles.
    void rebuildFrom(bool ownDatafiles = false) {
        const std::string from = GetParam().from;
        const std::string rebuilt = GetParam().rebuilt;
        on(rebuilt, "shutdown abort;\n");
        if (!ownDatafiles) {
            for (const char* tablespace : {"SYSTEM", "UNDOTBS1", "SYSAUX", "USERS"})
                on(from, std::string("alter tablespace ") + tablespace + " begin backup;\n");
            for (const std::string& file : kDatafiles) copy(from, rebuilt, file);
            for (const char* tablespace : {"SYSTEM", "UNDOTBS1", "SYSAUX", "USERS"})
                on(from, std::string("alter tablespace ") + tablespace + " end backup;\n");
        }
        on(from, "alter database create standby controlfile as '/u01/stby.ctl' reuse;\n");
        for (const std::string& control : kControlFiles)
            std::filesystem::copy_file(host(from, "/u01/stby.ctl"), host(rebuilt, control),
                                       std::filesystem::copy_options::overwrite_existing);
        const std::string out = on(rebuilt, "startup nomount pfile=" + pfile(rebuilt) +
                                                ";\nalter database mount standby database;\n");
        ASSERT_TRUE(has(out, "Database altered.")) << out;
    }
    // The new incarnation's archives 1 to `last` shipped to the rebuilt host.
    void ship(int last) {
        for (int sequence = 1; sequence <= last; ++sequence)
            copy(GetParam().from, GetParam().rebuilt, archive(sequence, 2));
    }
};

// The rebuilt standby needs the new incarnation's logs from the one the copies' checkpoint lies
// in, applies them, and its log history then names the last one applied: as the running database,
// it is in the second incarnation.
TEST_P(IncarnationTest, AStandbyBuiltAfterTheBoundaryAppliesTheNewIncarnationsLogs) {
    standbyAppliesThreeArchives();
    crossBoundary();
    ASSERT_EQ(simctl({"switch", GetParam().fromName, "2"}).exitCode, 0);
    rebuildFrom();
    ASSERT_EQ(simctl({"switch", GetParam().fromName, "2"}).exitCode, 0);
    ship(4);
    const std::string rebuilt = GetParam().rebuilt;
    const std::string out = recover(rebuilt);
    EXPECT_TRUE(has(out, "for thread 1 is in sequence #5")) << out;
    EXPECT_TRUE(has(out, "ORA-00308: cannot open archived log '" + archive(5, 2) + "'")) << out;
    EXPECT_TRUE(has(lastApplied(rebuilt), "         4|x|DUMMY")) << lastApplied(rebuilt);
    // The control file and the views are of the running database's incarnation.
    const std::string resetlogs =
        "select RESETLOGS_CHANGE# as COLn1, to_char(RESETLOGS_TIME, "
        "'YYYY-MM-DD HH24:MI:SS') as COL2 from v$database;\n";
    EXPECT_EQ(on(rebuilt, resetlogs), on(GetParam().from, resetlogs));
    const std::string rebuiltName = GetParam().fromName == std::string("STBY") ? "PRIM" : "STBY";
    EXPECT_EQ(show(rebuiltName, "incarnation"), "2");
    EXPECT_EQ(show(rebuiltName, "last_applied"), "4");
    // Its history keeps each incarnation's records with their own RESETLOGS SCN (the state's
    // own table: before 10g the view shows no RESETLOGS_CHANGE#).
    const std::string history =
        simctl({"sql", rebuiltName,
                "SELECT count(*) FROM v_log_history WHERE (\"SEQUENCE#\" = 1 AND "
                "\"RESETLOGS_CHANGE#\" = (SELECT resetlogs_change FROM sim_instance)) OR "
                "(\"SEQUENCE#\" = 12 AND \"RESETLOGS_CHANGE#\" = 1)"})
            .out;
    EXPECT_EQ(history, "2\n") << history;

    // Built once more later, after the running database's backups ended and it switched on:
    // the new copies are checkpointed in this incarnation's current log too.
    ASSERT_EQ(simctl({"switch", GetParam().fromName, "2"}).exitCode, 0);
    rebuildFrom();
    ASSERT_EQ(simctl({"switch", GetParam().fromName}).exitCode, 0);
    ship(7);
    const std::string again = recover(rebuilt);
    EXPECT_TRUE(has(again, "for thread 1 is in sequence #8")) << again;
    EXPECT_TRUE(has(lastApplied(rebuilt), "         7|x|DUMMY")) << lastApplied(rebuilt);
}

// A new incarnation begins past the checkpoints of the files it starts from and past the one it
// ends, and the database's SCN goes on past it. So does the next one, begun by a standby rebuilt
// from the running database while nothing was written there but the backups: its copies are
// checkpointed at the backups' start, past the running database's incarnation.
TEST_P(IncarnationTest, EachIncarnationBeginsPastItsFilesAndTheOneItEnds) {
    auto number = [](const std::string& text) {
        try {
            return std::stoll(text);
        } catch (const std::exception&) {
            return -1LL;
        }
    };
    // The newest checkpoint of a database's datafiles, as its control file records it.
    auto newestCheckpoint = [&](const std::string& address) {
        const std::string out = on(address,
                                   "select to_char(max(CHECKPOINT_CHANGE#)) as COL1, 'DUMMY' as "
                                   "COL2 from v$datafile;\n");
        const std::size_t end = out.find(" |x|DUMMY");
        const std::size_t start = out.rfind('\n', end);
        return end == std::string::npos ? -1LL : number(out.substr(start + 1, end - start - 1));
    };
    const std::string from = GetParam().from;
    const std::string fromName = GetParam().fromName;
    const std::string rebuilt = GetParam().rebuilt;
    const std::string rebuiltName = fromName == "STBY" ? "PRIM" : "STBY";
    standbyAppliesThreeArchives();
    const long long first = number(show(fromName, "resetlogs_change"));
    const long long fromFiles = newestCheckpoint(from);
    crossBoundary();
    const long long second = number(show(fromName, "resetlogs_change"));
    EXPECT_GT(second, first);
    EXPECT_GT(second, fromFiles);
    EXPECT_GT(number(show(fromName, "current_scn")), second);

    rebuildFrom();
    const long long copies = newestCheckpoint(rebuilt);
    EXPECT_GT(copies, second);
    const std::string activated = on(rebuilt, "alter database activate standby database;\n");
    ASSERT_TRUE(has(activated, "Database altered.")) << activated;
    const long long third = number(show(rebuiltName, "resetlogs_change"));
    EXPECT_GT(third, copies);
    EXPECT_EQ(number(show(rebuiltName, "prior_resetlogs_change")), second);
}

// Each boundary makes the incarnation it ends the database's prior one, as V$DATABASE shows it
// (PRIOR_RESETLOGS_CHANGE# and PRIOR_RESETLOGS_TIME); the control file keeps both, so they
// survive a restart, and a standby built afterwards shows the running database's.
TEST_P(IncarnationTest, TheEndedIncarnationIsThePriorOne) {
    auto incarnation = [](const std::string& which) {
        return "select to_char(" + which + "RESETLOGS_CHANGE#) as COL1, to_char(" + which +
               "RESETLOGS_TIME, 'YYYY-MM-DD HH24:MI:SS') as COL2 from v$database;\n";
    };
    const std::string from = GetParam().from;
    const std::string before = on(from, incarnation(""));
    const std::string first = on(from, incarnation("PRIOR_"));
    EXPECT_TRUE(has(first, "\n0 |x|null\n")) << first;
    const std::string ended = show(GetParam().fromName, "resetlogs_change");
    crossBoundary();
    EXPECT_EQ(show(GetParam().fromName, "prior_resetlogs_change"), ended);
    const std::string prior = on(from, incarnation("PRIOR_"));
    EXPECT_EQ(prior, before);
    const std::string current = on(from, incarnation(""));
    EXPECT_NE(current, before);
    on(from, "shutdown immediate;\nstartup pfile=" + pfile(from) + ";\n");
    EXPECT_EQ(on(from, incarnation("PRIOR_")), prior);
    rebuildFrom();
    EXPECT_EQ(on(GetParam().rebuilt, incarnation("PRIOR_")), prior);
    EXPECT_EQ(on(GetParam().rebuilt, incarnation("")), current);
}

// Datafiles that went on in the old incarnation past the point where the new one began (the
// old primary's own, which wrote redo its standby never got) cannot be recovered with the new
// incarnation's logs: recovery, open and activation refuse them, and nothing is applied.
using ActivationTest = IncarnationTest;

TEST_P(ActivationTest, DatafilesOfAnotherIncarnationAreRefused) {
    standbyAppliesThreeArchives();
    ASSERT_EQ(simctl({"switch", "PRIM", "2"}).exitCode, 0);  // never shipped
    crossBoundary();
    ASSERT_EQ(simctl({"switch", "STBY", "2"}).exitCode, 0);
    rebuildFrom(true);
    ship(2);
    const std::string refused =
        "ORA-01190: control file or data file 1 is from before the last RESETLOGS\n"
        "ORA-01110: data file 1: '/u01/oradata/ORCL/system01.dbf'\n";
    const std::string recovered = recover(kPrimaryHost);
    EXPECT_TRUE(has(recovered, "ORA-00283: recovery session canceled due to errors\n" + refused))
        << recovered;
    EXPECT_FALSE(has(simtest::readFile(host(kPrimaryHost, "/u01/admin/ORCL/bdump/alert_ORCL.log")),
                     "Media Recovery Log " + archive(1, 2)));
    const std::string opened = on(kPrimaryHost, "alter database open read only;\n");
    EXPECT_TRUE(has(opened, refused)) << opened;
    const std::string activated = on(kPrimaryHost, "alter database activate standby database;\n");
    EXPECT_TRUE(has(activated, refused)) << activated;
    EXPECT_EQ(show("PRIM", "controlfile_type"), "STANDBY");
}

// Each release names its archives with its default LOG_ARCHIVE_FORMAT: 10g with the RESETLOGS_ID,
// so an activation's new incarnation names its archives apart; 9.2 (COMPATIBLE 9.2, no %r) with
// the names of the earlier incarnation's archives. The archiver never writes over a file: on 9.2
// it stops at the first name taken (ORA-19504 with ORA-27038 in the alert log), the database
// hangs once its online logs are full, and archiving goes on once the name is free. A header
// carries, as text, its sequence but no incarnation. A 9.2 instance does not start on a format
// with a variable of 10g.
TEST_P(ActivationTest, ArchivesAreNamedByTheReleasesFormatAndATakenNameStopsTheArchiver) {
    const bool release9 = GetParam().version == std::string("9.2.0.8.0");
    standbyAppliesThreeArchives();
    const std::string before = simtest::readFile(host(kStandbyHost, archive(10, 1)));
    const std::string before11 = simtest::readFile(host(kStandbyHost, archive(11, 1)));
    crossBoundary();
    const simtest::RunResult switched = simctl({"switch", "STBY", "12"});
    const std::string parameters =
        on(kStandbyHost,
           "select NAME as COL1, VALUE as COL2 from v$parameter where NAME in ('compatible', "
           "'log_archive_format') order by NAME;\n");
    EXPECT_TRUE(has(parameters, release9 ? "compatible |x|9.2.0.0.0" : "compatible |x|10.2.0.1.0"))
        << parameters;
    EXPECT_TRUE(has(parameters, release9 ? "log_archive_format |x|%t_%s.dbf"
                                         : "log_archive_format |x|%t_%s_%r.dbf"))
        << parameters;
    // The earlier incarnation's archive stays as it was, whatever the release.
    EXPECT_EQ(simtest::readFile(host(kStandbyHost, archive(10, 1))), before);
    EXPECT_FALSE(has(before, "Rlc# ")) << before;
    EXPECT_TRUE(has(before, "Seq# 0000000010")) << before;
    const std::string alert =
        simtest::readFile(host(kStandbyHost, "/u01/admin/ORCL/bdump/alert_ORCL.log"));
    const std::string refused = "ORA-19504: failed to create file \"" + archive(10, 2) +
                                "\"\nORA-27038: created file already exists";
    EXPECT_EQ(has(alert, refused), release9) << alert;
    EXPECT_EQ(switched.exitCode == 0, !release9);
    if (release9) {
        // Stopped at sequence 10: the next name, taken too, is not reached.
        EXPECT_EQ(simtest::readFile(host(kStandbyHost, archive(11, 2))), before11);
        // The name freed, the archiver goes on in order, and the database switches again.
        for (int sequence = 10; sequence <= 12; ++sequence)
            std::filesystem::remove(host(kStandbyHost, archive(sequence, 1)));
        EXPECT_EQ(simctl({"switch", "STBY"}).exitCode, 0);
        EXPECT_TRUE(std::filesystem::exists(host(kStandbyHost, archive(11, 2))));
    }
    EXPECT_TRUE(has(simtest::readFile(host(kStandbyHost, archive(10, 2))), "Seq# 0000000010"));

    const std::string parameterFile = simtest::readFile(pfile(kStandbyHost));
    {
        std::ofstream out(dir_ / "init_r.ora");
        out << parameterFile << "log_archive_format = 'arch_%t_%s_%r.arc'\n";
    }
    const std::string started =
        on(kStandbyHost,
           "shutdown immediate;\nstartup pfile=" + (dir_ / "init_r.ora").string() + ";\n");
    EXPECT_EQ(has(started, "ORA-00294: invalid archivelog format specifier 'r'"), release9)
        << started;
    EXPECT_EQ(show("STBY", "status"), release9 ? "DOWN" : "OPEN");
}

// Only an incomplete recovery (or one with a backup control file) opens with RESETLOGS: after a
// clean shutdown Oracle refuses it and the database stays mounted in its incarnation.
TEST_P(ActivationTest, OpenResetlogsAfterACleanShutdownIsRefused) {
    const std::string out =
        on(kPrimaryHost, "shutdown immediate;\nstartup mount pfile=" + pfile(kPrimaryHost) +
                             ";\nalter database open resetlogs;\n");
    EXPECT_TRUE(has(out,
                    "ORA-01139: RESETLOGS option only valid after an incomplete database "
                    "recovery"))
        << out;
    EXPECT_EQ(show("PRIM", "status"), "MOUNTED");
    on(kPrimaryHost, "alter database open;\n");
    EXPECT_EQ(show("PRIM", "open_mode"), "READ WRITE");
    EXPECT_EQ(show("PRIM", "incarnation"), "1");
}

std::string nameOf(const ::testing::TestParamInfo<Boundary>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Boundaries, IncarnationTest, ::testing::ValuesIn(kBoundaries), nameOf);
INSTANTIATE_TEST_SUITE_P(Activations, ActivationTest,
                         ::testing::Values(kBoundaries[0], kBoundaries[1]), nameOf);

}  // namespace
