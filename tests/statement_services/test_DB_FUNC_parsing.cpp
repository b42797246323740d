#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include "shared_state/Globals.h"
#include "shared_state/frm_MAIN_State.h"
#include "startup_config/modLOG.h"
#include "statement_services/DB_FUNC.h"
#include "tests/support/FakeClock.h"
#include "tests/support/FakeProcesses.h"
#include "tests/support/TestProgramFolder.h"

// The runner against a scripted sqlplus: each start writes the spool the test gives, so the
// parsing rules can be shown line by line.
namespace {

class ParsingTest : public ::testing::Test {
  protected:
    void SetUp() override {
        g::Config.LOCAL_TNS = "STBY_TNS";
        g::Config.REMOTE_TNS = "PRIM_TNS";
        g::Config.SYS_USER = "sys";
        g::Config.SYS_PASS = "pw";
        g::Config.SYSTEM_USER = "system";
        g::Config.SYSTEM_PASS = "manager";
        processes.onStart = [this](const platform::ProcessSpec& spec) {
            const QString script = spec.arguments.value(1).mid(1);
            scripts << TestProgramFolder::readFile(script);
            QString spool;
            for (const QString& line : TestProgramFolder::readLines(script))
                if (line.startsWith("spool ")) spool = line.mid(6);
            const QStringList lines = spools.isEmpty() ? QStringList() : spools.takeFirst();
            if (!makesSpool) return;
            QFile file(spool);
            if (!file.open(QIODevice::WriteOnly)) return;
            for (const QString& line : lines) file.write(line.toUtf8() + "\n");
        };
    }

    std::shared_ptr<ResultTable> select(const QStringList& spool, const QString& side = "LOCAL") {
        spools << spool;
        QString statement = "select 1 as COL1, 'DUMMY' as COL2 from dual";
        return DB_FUNC::DoSelect(statement, side, "SYS", table, "t");
    }
    std::vector<QStringList> rows() const {
        std::vector<QStringList> out;
        for (table->moveFirst(); !table->eof(); table->moveNext()) {
            QStringList row;
            for (int c = 1; c <= 5; ++c) row << (table->hasValue(c) ? table->field(c) : "<none>");
            out.push_back(row);
        }
        return out;
    }

    TestProgramFolder folder;
    FakeClock clock;
    FakeProcesses processes;
    QList<QStringList> spools;
    // Whether sqlplus writes its spool when it runs.
    bool makesSpool = true;
    QStringList scripts;
    std::shared_ptr<ResultTable> table;
};

}  // namespace

TEST_F(ParsingTest, SpoolLinesBecomeRows) {
    const auto result = select({
        "Connected.",
        " a |x| b ",
        "1|x|2|x|3|x|4|x|5",
        "1|x|2|x|3|x|4|x|5|x|6",
        "no separator here",
        "",
        "   ",
        "DUMMY|x|null",
        "val Connected.|x|ORA-01157: cannot identify/lock data file 5",
    });
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(rows(), (std::vector<QStringList>{
                          {"a", "b", "x", "x", "x"},
                          {"1", "2", "3", "4", "5"},
                          {"<none>", "<none>", "<none>", "<none>", "<none>"},
                          {"DUMMY", "null", "x", "x", "x"},
                          {"val", "ORA-01157: cannot identify/lock data file 5", "x", "x", "x"},
                      }));
    EXPECT_TRUE(DB_FUNC::StructureChanged);
    DB_FUNC::StructureChanged = false;
    EXPECT_TRUE(mainState().Text1.text().contains("Detected change of structure on PRIMARY"));

    // The SQL view shows the statement without its aliases and every output line but the
    // empty ones, each after a row marker; the caret stands before the last marker.
    const QString view = mainState().txt_sql.text();
    EXPECT_TRUE(view.contains(" SQL> select 1   from dual"));
    EXPECT_TRUE(view.contains(QString(QChar(29)) + "     a\tb"));
    EXPECT_TRUE(view.contains(QString(QChar(29)) + "     null"));
    EXPECT_TRUE(view.endsWith(QString(QChar(29)) +
                              "     val\tORA-01157: cannot identify/lock data file 5"));
    EXPECT_EQ(view.count(QChar(29)), 7);
    EXPECT_EQ(mainState().txt_sql.selStart(), view.lastIndexOf(QChar(29)));
    // Files are gone after a completed run.
    EXPECT_FALSE(QFile::exists(folder.path() + "/WORK/t_1.sql"));
    EXPECT_FALSE(QFile::exists(folder.path() + "/WORK/t_1.log"));
}

// A field holds a value of up to 513 characters whole (the longest file name a dictionary view
// gives); one that filled its 514-character column was cut by SQL*Plus: it holds no value, and
// the error log says so. The SQL view shows the fields without their padding.
TEST_F(ParsingTest, LongValuesAreReadWholeOrReportedAsCut) {
    const QString whole = "/u01/arch/" + QString(499, 'a') + ".dbf";
    const QString cut = "/u01/arch/" + QString(504, 'b');
    ASSERT_EQ(whole.size(), 513);
    ASSERT_EQ(cut.size(), 514);
    select({whole + " |x|         9", cut + "|x|        10", QString(300, 'c') + "|x|DUMMY"});
    EXPECT_EQ(rows(), (std::vector<QStringList>{
                          {whole, "9", "x", "x", "x"},
                          {"<none>", "10", "x", "x", "x"},
                          {QString(300, 'c'), "DUMMY", "x", "x", "x"},
                      }));
    const QStringList errors =
        TestProgramFolder::readLines(modLOG::errorLogPath()).filter("DB_FUNC.DoSelect()");
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].contains(
        "DB_FUNC.DoSelect() -  - 5:COL1 longer than 513 characters, not used: /u01/arch/bbb"));
    EXPECT_TRUE(mainState().txt_sql.text().contains(QString(QChar(29)) + "     " + whole + "\t9"));
}

TEST_F(ParsingTest, ScriptLinesAndSemicolonRule) {
    spools << QStringList{"7|x|DUMMY"};
    QString statement = "select a\nfrom b\n";
    DB_FUNC::DoSelect(statement, "REMOTE", "SYSTEM", table);
    EXPECT_EQ(statement, "select a\nfrom b\n;");
    ASSERT_EQ(scripts.size(), 1);
    const QStringList lines = scripts[0].split('\n');
    EXPECT_EQ(lines.mid(0, 12),
              QStringList({"set verify off", "set HEADING OFF", "set TRIMSPOOL ON",
                           "set COLSEP '|x|'", "set NULL null", "set linesize 32767",
                           "set pagesize 1000", "COL COL1 FORMAT A514 TRUNCATED",
                           "COL COL2 FORMAT A514 TRUNCATED", "COL COL3 FORMAT A514 TRUNCATED",
                           "COL COL4 FORMAT A514 TRUNCATED", "COL COL5 FORMAT A514 TRUNCATED"}));
    EXPECT_EQ(lines[12], "spool " + folder.path() + "/WORK/DoSelect_1.log");
    EXPECT_EQ(lines[13], "connect system/\"manager\"@PRIM_TNS;");
    EXPECT_EQ(lines.mid(14), QStringList({"select a", "from b", ";", "exit;", ""}));

    QString ended = "select 1 from dual;";
    DB_FUNC::DoSelect2(ended, "LOCAL", "SYS", table);
    EXPECT_EQ(ended, "select 1 from dual;");
    EXPECT_TRUE(scripts[1].contains("connect sys/\"pw\"@STBY_TNS as sysdba;\n"));
    EXPECT_TRUE(scripts[1].contains("spool " + folder.path() + "/WORK/DoSelect2_1.log\n"));
}

TEST_F(ParsingTest, RefusedLogonIsRetriedOnceWithoutAliasOnThisHostOnly) {
    const QStringList refusedSpool = {"ERROR:", "ORA-01031: insufficient privileges",
                                      "SP2-0640: Not connected"};
    spools << refusedSpool << refusedSpool;
    EXPECT_EQ(select({}, "LOCAL"), nullptr);
    ASSERT_EQ(processes.started.size(), 2u);
    EXPECT_TRUE(scripts[0].contains("@STBY_TNS as sysdba;"));
    EXPECT_TRUE(scripts[1].contains("connect sys/\"pw\" as sysdba;\n"));
    EXPECT_TRUE(processes.started[1].arguments[1].endsWith("/WORK/t_1_2.sql"));
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->recordCount(), 0);

    // For the other host's database a retry would run the statement here: none.
    spools.clear();
    spools << refusedSpool;
    processes.started.clear();
    select({}, "REMOTE");
    EXPECT_EQ(processes.started.size(), 1u);
}

TEST_F(ParsingTest, FullViewIsClearedAndPasswordsThatBreakTheLogonAreRefused) {
    mainState().txt_sql.setText(QString(64999, 'a'));
    select({"1|x|2"});
    EXPECT_TRUE(mainState().txt_sql.text().startsWith(QString(64999, 'a')));
    mainState().txt_sql.setText(QString(65000, 'a'));
    select({"1|x|2"});
    EXPECT_FALSE(mainState().txt_sql.text().contains("aaaa"));

    g::Config.SYS_PASS = "pw\"@OTHER";
    processes.started.clear();
    EXPECT_EQ(select({"1|x|2"}), nullptr);
    EXPECT_TRUE(processes.started.empty());
    EXPECT_TRUE(
        TestProgramFolder::readFile(modLOG::errorLogPath()).contains("DB_FUNC.DoSelect() -  - 5:"));
}

// A timed-out run keeps its script and spool for inspection, owner only, the script without any
// password; the detail log names them.
TEST_F(ParsingTest, TimeOutLeavesTheTableAndKeepsTheFilesWithoutThePassword) {
    DB_FUNC::pollLimits.doSelect = 2;
    g::DetailLog = true;
    mainState().chk_SqlLog.setValue(1);
    processes.defaultOutcome = {FakeProcesses::Runs::UntilTold, 0};
    spools << QStringList({"partial|x|output"});
    table = std::make_shared<ResultTable>();
    const auto before = table;
    // A statement that quotes the other password the way a logon does loses it too.
    QString statement = "select x from y -- system/\"manager\"";
    EXPECT_EQ(DB_FUNC::DoSelect(statement, "LOCAL", "SYS", table, "slow"), nullptr);
    DB_FUNC::pollLimits = DB_FUNC::PollLimits();
    EXPECT_EQ(table, before);
    EXPECT_EQ(processes.killed.size(), 1u);

    const QString script = folder.path() + "/WORK/slow_1.sql";
    const QString spool = folder.path() + "/WORK/slow_1.log";
    const QStringList kept = TestProgramFolder::readLines(script);
    ASSERT_EQ(kept.size(), 16);
    EXPECT_EQ(kept[13], "connect sys/\"********\"@STBY_TNS as sysdba;");
    EXPECT_EQ(kept[14], "select x from y -- system/\"********\";");
    EXPECT_EQ(kept[12], "spool " + spool);
    EXPECT_FALSE(TestProgramFolder::readFile(script).contains("\"pw\""));
    EXPECT_FALSE(TestProgramFolder::readFile(script).contains("manager"));
    EXPECT_EQ(TestProgramFolder::readLines(spool), QStringList({"partial|x|output"}));
    for (const QString& file : {script, spool}) {
        struct stat info {};
        ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u) << file.toStdString();
    }

    const QString detail = TestProgramFolder::readFile(modLOG::detailLogPath());
    EXPECT_TRUE(detail.contains("query exited timelimit! \nselect x from y -- system/"));
    EXPECT_TRUE(detail.contains("kept for inspection: " + script + ", " + spool));
    EXPECT_FALSE(detail.contains("manager"));
    EXPECT_TRUE(TestProgramFolder::readFile(modLOG::sqlTraceLogPath())
                    .contains("     !!! query exited timelimit !!!"));

    // The next run of the same name that completes takes their place and removes them.
    processes.defaultOutcome = {FakeProcesses::Runs::EndsAtOnce, 0};
    statement = "select x from y";
    spools << QStringList({"1|x|2"});
    EXPECT_NE(DB_FUNC::DoSelect(statement, "LOCAL", "SYS", table, "slow"), nullptr);
    EXPECT_FALSE(QFile::exists(script));
    EXPECT_FALSE(QFile::exists(spool));
}

// A sqlplus that cannot be started, or that ends without its spool, fails every run alike, as
// often as the program asks: each reason is written once a minute, the other runs counted in the
// next minute's summary. A run whose sqlplus never started neither reads nor deletes a spool;
// every run removes its script.
TEST_F(ParsingTest, RunsThatFailAlikeAreSaidOnceAMinutePerReason) {
    const struct {
        const char* name;
        bool starts;   // sqlplus starts, and ends without its spool
        bool connect;  // the logon test, else a statement
        QStringList reasons;
    } cases[] = {
        {"sqlplus missing, a statement",
         false,
         false,
         {"DB_FUNC.DoSelect() -  - 53:sqlplus could not be started: "}},
        {"sqlplus missing, a logon test",
         false,
         true,
         {"DB_FUNC.DoConnect() -  - 53:sqlplus could not be started: "}},
        {"no spool, a statement",
         true,
         false,
         {"DB_FUNC.DoSelect() -  - 53:File not found: " + folder.path() + "/WORK/t_1.log",
          "modFileCopy.TryKill() -  - 53:File not found"}},
        {"no spool, a logon test",
         true,
         true,
         {"DB_FUNC.DoConnect() -  - 53:File not found: " + folder.path() + "/WORK/DoConnect_1.log",
          "modFileCopy.TryKill() -  - 53:File not found"}},
    };
    // Ten seconds apart: five minutes.
    constexpr int kRuns = 30;
    constexpr int kMinutes = 5;
    makesSpool = false;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        processes.defaultOutcome = {
            c.starts ? FakeProcesses::Runs::EndsAtOnce : FakeProcesses::Runs::CannotStart, 0};
        processes.started.clear();
        const qsizetype before = TestProgramFolder::readLines(modLOG::errorLogPath()).size();
        for (int run = 0; run < kRuns; ++run) {
            if (c.connect) {
                EXPECT_EQ(DB_FUNC::DoConnect("REMOTE", "SYS"), std::optional<bool>(false));
            } else {
                EXPECT_EQ(select({}, "REMOTE"), nullptr);
            }
            EXPECT_TRUE(QDir(folder.path() + "/WORK").isEmpty()) << run;
            clock.set(clock.now().addSecs(10));
        }
        // The last minute's summary comes with the next line once that minute is over.
        clock.set(clock.now().addSecs(60));
        modLOG::LOG_ERROR(QString());

        EXPECT_EQ(processes.started.size(), c.starts ? size_t(kRuns) : 0u);
        const QStringList errors = TestProgramFolder::readLines(modLOG::errorLogPath()).mid(before);
        const QRegularExpression summary(QString::fromUtf8("… (\\d+) more in the last minute"));
        qsizetype explained = 0;
        for (const QString& reason : c.reasons) {
            SCOPED_TRACE(reason.toStdString());
            const QStringList lines = errors.filter(reason);
            qint64 runs = 0;
            qsizetype written = 0;
            for (const QString& line : lines) {
                const QRegularExpressionMatch more = summary.match(line);
                runs += more.hasMatch() ? more.captured(1).toLongLong() : 1;
                written += more.hasMatch() ? 0 : 1;
            }
            EXPECT_EQ(runs, kRuns) << lines.join('\n').toStdString();
            EXPECT_LE(written, kMinutes) << lines.join('\n').toStdString();
            explained += lines.size();
        }
        // No other line: neither a spool read nor a deletion of one sqlplus never wrote.
        EXPECT_EQ(explained, errors.size()) << errors.join('\n').toStdString();
        clock.set(clock.now().addSecs(60));
    }
}
