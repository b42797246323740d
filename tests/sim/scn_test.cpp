// The SCN moves on with every statement that writes redo, as Oracle's does: an open read write
// (with RESETLOGS too), a checkpoint, a backup's begin and end, a log switch and an activation.
// Whatever the statement, no datafile's checkpoint lies past the SCN, and a database's SCN lies
// past the start of its incarnation.
#include <utility>

#include "sim_fixture.h"

namespace {

bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

constexpr const char* kPrimaryHost = "10.0.0.1";
constexpr const char* kStandbyHost = "10.0.0.2";

// The row of a "select to_char(a) as COL1, to_char(b) as COL2 ..." in a folded spool, as numbers;
// {-1, -1} without one.
std::pair<long long, long long> numbers(const std::string& folded) {
    const std::size_t separator = folded.find(" |x|");
    if (separator == std::string::npos) return {-1, -1};
    const std::size_t start = folded.rfind('\n', separator);
    const std::size_t end = folded.find('\n', separator);
    const std::string first =
        folded.substr(start == std::string::npos ? 0 : start + 1,
                      separator - (start == std::string::npos ? 0 : start + 1));
    const std::string second = folded.substr(separator + 4, end - separator - 4);
    try {
        return {std::stoll(first), std::stoll(second)};
    } catch (const std::exception&) {
        return {-1, -1};
    }
}

struct ScnCase {
    const char* name;
    const char* db;
    const char* address;
    const char* before;  // statements that lead up to the one the row is about
    const char* statement;
};

void PrintTo(const ScnCase& c, std::ostream* os) { *os << c.name; }

const ScnCase kCases[] = {
    {"Open", "PRIM", kPrimaryHost, "shutdown immediate;\nstartup mount;\n",
     "alter database open;\n"},
    {"OpenResetlogs", "PRIM", kPrimaryHost,
     "shutdown immediate;\nstartup mount;\nalter database recover database until cancel;\n"
     "alter database recover cancel;\n",
     "alter database open resetlogs;\n"},
    {"Checkpoint", "PRIM", kPrimaryHost, "", "alter system checkpoint;\n"},
    {"BeginBackup", "PRIM", kPrimaryHost, "", "alter tablespace USERS begin backup;\n"},
    {"EndBackup", "PRIM", kPrimaryHost, "alter tablespace USERS begin backup;\n",
     "alter tablespace USERS end backup;\n"},
    {"SwitchLogfile", "PRIM", kPrimaryHost, "", "alter system switch logfile;\n"},
    {"ArchiveLogCurrent", "PRIM", kPrimaryHost, "", "alter system archive log current;\n"},
    {"Activation", "STBY", kStandbyHost, "", "alter database activate standby database;\n"},
};

class ScnTest : public simtest::SimTest, public ::testing::WithParamInterface<ScnCase> {
  protected:
    long long scn() { return std::stoll(show(GetParam().db, "current_scn")); }
    std::string on(const std::string& statements) {
        return sysdbaOn(GetParam().address, statements);
    }
};

TEST_P(ScnTest, TheStatementMovesTheScnOn) {
    const ScnCase& c = GetParam();
    on(c.before);
    const long long before = scn();
    const std::string out = on(c.statement);
    EXPECT_FALSE(has(out, "ORA-")) << out;
    const long long after = scn();
    EXPECT_GT(after, before) << out;
    // The database shows it, past the start of its incarnation and every datafile's checkpoint.
    const auto [current, resetlogs] =
        numbers(on("select to_char(CURRENT_SCN) as COL1, to_char(RESETLOGS_CHANGE#) as COL2 from "
                   "v$database;\n"));
    EXPECT_EQ(current, after);
    EXPECT_GT(current, resetlogs);
    const auto [newest, files] = numbers(
        on("select to_char(max(CHECKPOINT_CHANGE#)) as COL1, to_char(count(*)) as COL2 from "
           "v$datafile;\n"));
    EXPECT_EQ(files, 4);
    EXPECT_LT(newest, after);
}

INSTANTIATE_TEST_SUITE_P(Statements, ScnTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A checkpoint and a backup's begin checkpoint the files at an SCN between the database's before
// and after the statement; the files of a tablespace in backup mode keep their headers
// meanwhile, and the backup's end brings them up to the database's checkpoint, never back.
class CheckpointTest : public simtest::SimTest {
  protected:
    // The checkpoints of USERS and SYSTEM.
    std::pair<long long, long long> checkpoints() {
        return numbers(
            sysdbaOn(kPrimaryHost,
                     "select to_char(max(decode(FILE#, 4, CHECKPOINT_CHANGE#))) as COL1, "
                     "to_char(max(decode(FILE#, 1, CHECKPOINT_CHANGE#))) as COL2 from "
                     "v$datafile;\n"));
    }
    long long scn() { return std::stoll(show("PRIM", "current_scn")); }
    // The SCN past which `statement` moves the database: between the SCN before and after it.
    long long run(const std::string& statement) {
        const long long before = scn();
        sysdbaOn(kPrimaryHost, statement);
        after_ = scn();
        return before;
    }
    long long after_ = 0;
};

TEST_F(CheckpointTest, FilesAreCheckpointedAtTheScnTheStatementMovesTo) {
    const long long beforeBegin = run("alter tablespace USERS begin backup;\n");
    const long long begun = checkpoints().first;
    EXPECT_GT(begun, beforeBegin);
    EXPECT_LT(begun, after_);
    EXPECT_EQ(numbers(sysdbaOn(kPrimaryHost,
                               "select to_char(CHANGE#) as COL1, to_char(decode(STATUS, 'ACTIVE', "
                               "1, 0)) as COL2 from v$backup where FILE# = 4;\n")),
              std::make_pair(begun, 1LL));

    const long long beforeCheckpoint = run("alter system checkpoint;\n");
    const auto [users, system] = checkpoints();
    EXPECT_EQ(users, begun);
    EXPECT_GT(system, beforeCheckpoint);
    EXPECT_LT(system, after_);

    run("alter tablespace USERS end backup;\n");
    EXPECT_EQ(checkpoints(), std::make_pair(system, system));

    // A backup begun after the database's checkpoint ends at its own start.
    run("alter tablespace USERS begin backup;\n");
    const long long again = checkpoints().first;
    EXPECT_GT(again, system);
    run("alter tablespace USERS end backup;\n");
    EXPECT_EQ(checkpoints(), std::make_pair(again, system));
}

// V$DATABASE.CHECKPOINT_CHANGE# is the database's last checkpoint, not its SCN: the redo of a
// backup's begin moves the SCN on and leaves it; a checkpoint and a log switch move it.
TEST_F(CheckpointTest, TheDatabaseShowsItsLastCheckpointWhileTheScnMovesOn) {
    const auto database = [] {
        return "select to_char(CHECKPOINT_CHANGE#) as COL1, to_char(CURRENT_SCN) as COL2 from "
               "v$database;\n";
    };
    run("alter system checkpoint;\n");
    const auto [checkpointed, scn] = numbers(sysdbaOn(kPrimaryHost, database()));
    EXPECT_EQ(checkpointed, checkpoints().second);
    EXPECT_LT(checkpointed, scn);

    run("alter tablespace USERS begin backup;\n");
    const auto [during, later] = numbers(sysdbaOn(kPrimaryHost, database()));
    EXPECT_EQ(during, checkpointed);
    EXPECT_GT(later, scn);

    run("alter system switch logfile;\n");
    const auto [switched, last] = numbers(sysdbaOn(kPrimaryHost, database()));
    EXPECT_GT(switched, later);
    EXPECT_LT(switched, last);
}

// Without a mounted database there is nothing to checkpoint: the statement is refused.
TEST_F(CheckpointTest, RefusedWithoutAMountedDatabase) {
    EXPECT_NE(sysdbaOn(kPrimaryHost,
                       "shutdown immediate;\nstartup nomount;\n"
                       "alter system checkpoint;\n")
                  .find("ORA-01507"),
              std::string::npos);
    EXPECT_NE(
        sysdbaOn(kPrimaryHost, "shutdown abort;\nalter system checkpoint;\n").find("ORA-01034"),
        std::string::npos);
}

}  // namespace
