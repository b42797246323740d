#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QTimer>

#include "shared_state/Globals.h"
#include "shared_state/frm_MAIN_State.h"
#include "startup_config/modLOG.h"
#include "statement_services/DB_FUNC.h"
#include "tests/support/SimPair.h"

// The runner against the Oracle simulator: real sqlplus processes, real spools.
namespace {

class RunnerTest : public ::testing::Test {
  protected:
    void TearDown() override { DB_FUNC::pollLimits = DB_FUNC::PollLimits(); }

    QStringList workFiles() const {
        return QDir(pair.folder.path() + "/WORK").entryList(QDir::Files | QDir::Hidden);
    }
    // A killed run's script and spool stay for inspection: owner only, the password masked.
    void expectKeptWithoutPasswords(const QStringList& names) const {
        EXPECT_EQ(workFiles(), names);
        for (const QString& name : workFiles()) {
            SCOPED_TRACE(name.toStdString());
            const QString path = pair.folder.path() + "/WORK/" + name;
            const QString text = TestProgramFolder::readFile(path);
            EXPECT_FALSE(text.contains(SimPair::kSysPassword));
            EXPECT_FALSE(text.contains("manager"));
            struct stat info {};
            ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
            EXPECT_EQ(info.st_mode & 0777, 0600u);
            if (name.endsWith(".sql")) {
                EXPECT_TRUE(text.contains("/\"********\"@PRIM_TNS"));
            }
        }
    }
    // Error-log lines of the file removal: a run that removes only what it made writes none.
    static QStringList removalErrors() {
        return TestProgramFolder::readLogLines(modLOG::errorLogPath()).filter("TryKill");
    }

    SimPair pair;
    std::shared_ptr<ResultTable> table;
};

}  // namespace

TEST_F(RunnerTest, QueriesBothDatabases) {
    QString statement = "select OPEN_MODE as COL1, 'DUMMY' as COL2 from v$database";
    ASSERT_NE(DB_FUNC::DoSelect(statement, "LOCAL", "SYS", table, "mom"), nullptr);
    EXPECT_EQ(table->field("COL1"), "MOUNTED");
    EXPECT_EQ(table->field("COL2"), "DUMMY");
    ASSERT_NE(DB_FUNC::DoSelect(statement, "REMOTE", "SYS", table, "pom"), nullptr);
    EXPECT_EQ(table->field("COL1"), "READ WRITE");

    QString nothing =
        "select NAME as COL1, SEQUENCE# as COLn2 from V$ARCHIVED_LOG where SEQUENCE# > 100000;";
    EXPECT_EQ(DB_FUNC::DoSelect(nothing, "REMOTE", "SYS", table, "none"), nullptr);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->recordCount(), 0);
    EXPECT_TRUE(QDir(pair.folder.path() + "/WORK").entryList(QDir::Files).isEmpty());
}

// Each failed logon says why: the Oracle or network error line, or that no answer came in time.
TEST_F(RunnerTest, ConnectionTestUpDownRefusedCutOffHanging) {
    QString reason = "untouched";
    EXPECT_EQ(DB_FUNC::DoConnect("REMOTE", "SYSTEM", &reason), std::optional<bool>(true));
    EXPECT_EQ(reason, "untouched");
    EXPECT_EQ(DB_FUNC::DoConnect("LOCAL", "SYS"), std::optional<bool>(true));

    const struct {
        const char* fault;
        const char* reason;
    } failures[] = {
        {"refuse-logon", "ORA-01017: invalid username/password; logon denied"},
        {"down", "ORA-12514: "},
        {"cut-off", "ORA-12170: TNS:Connect timeout occurred"},
    };
    for (const auto& failure : failures) {
        SCOPED_TRACE(failure.fault);
        ASSERT_FALSE(pair.simctl({"fault", "PRIM", failure.fault}).startsWith("FAILED"));
        EXPECT_EQ(DB_FUNC::DoConnect("REMOTE", "SYSTEM", &reason), std::optional<bool>(false));
        EXPECT_TRUE(reason.startsWith(failure.reason)) << reason.toStdString();
        EXPECT_LE(reason.size(), DB_FUNC::kReasonLength);
        pair.simctl({"clear", "PRIM", "all"});
    }

    ASSERT_FALSE(pair.simctl({"fault", "PRIM", "hang", "forever"}).startsWith("FAILED"));
    DB_FUNC::pollLimits.doConnect = 2;
    EXPECT_EQ(DB_FUNC::DoConnect("REMOTE", "SYSTEM", &reason), std::nullopt);
    EXPECT_EQ(reason, "no answer within the time limit");
    expectKeptWithoutPasswords({"DoConnect_1.log", "DoConnect_1.sql"});
    EXPECT_TRUE(removalErrors().isEmpty()) << removalErrors().join('\n').toStdString();
}

TEST_F(RunnerTest, HangingQueryTimesOutAndTheProcessIsGone) {
    ASSERT_FALSE(pair.simctl({"fault", "PRIM", "hang", "forever"}).startsWith("FAILED"));
    DB_FUNC::pollLimits.doSelect = 2;
    table = std::make_shared<ResultTable>();
    const auto passed = table;
    QString statement = "select 1 as COL1, 'DUMMY' as COL2 from dual";
    EXPECT_EQ(DB_FUNC::DoSelect(statement, "REMOTE", "SYS", table, "hang"), nullptr);
    EXPECT_EQ(table, passed);
    expectKeptWithoutPasswords({"hang_1.log", "hang_1.sql"});
    EXPECT_TRUE(removalErrors().isEmpty()) << removalErrors().join('\n').toStdString();
}

TEST_F(RunnerTest, NestedRunsGetTheirOwnFiles) {
    // A timer fires while the outer run waits for sqlplus and runs a query of its own with the
    // same tag; each must read its own spool.
    std::shared_ptr<ResultTable> inner;
    QString innerStatement = "select 'inner' as COL1, 'DUMMY' as COL2 from dual";
    bool innerRan = false;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        DB_FUNC::DoSelect(innerStatement, "LOCAL", "SYS", inner, "same");
        innerRan = true;
    });
    timer.start(0);
    QString outer = "select 'outer' as COL1, 'DUMMY' as COL2 from dual";
    DB_FUNC::DoSelect(outer, "REMOTE", "SYS", table, "same");
    ASSERT_TRUE(innerRan);
    ASSERT_NE(table, nullptr);
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(table->field("COL1"), "outer");
    EXPECT_EQ(inner->field("COL1"), "inner");
}
