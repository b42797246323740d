// The Oracle-to-SQLite rewrite, case by case, and the headings SQL*Plus would show.
#include <gtest/gtest.h>

#include "sim/sql_rewrite.h"

namespace {

struct RewriteCase {
    const char* oracle;
    const char* sqlite;
};

void PrintTo(const RewriteCase& c, std::ostream* os) { *os << c.oracle; }

class RewriteTest : public ::testing::TestWithParam<RewriteCase> {};

// Removed predicates leave their blanks behind; only the words matter.
std::string collapseBlanks(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == ' ' && !out.empty() && out.back() == ' ') continue;
        out += c;
    }
    return out;
}

TEST_P(RewriteTest, GivesSqliteText) {
    EXPECT_EQ(collapseBlanks(sim::rewriteQuery(GetParam().oracle).sql), GetParam().sqlite);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RewriteTest,
    ::testing::Values(
        // Dictionary names, owners and names with '#'.
        RewriteCase{"select OPEN_MODE from v$database", "select OPEN_MODE from v_database"},
        RewriteCase{"select x from SYS.V_$temp_space_header", "select x from v_temp_space_header"},
        RewriteCase{"select sum(BYTES) from SYS.DBA_FREE_SPACE",
                    "select sum(BYTES) from DBA_FREE_SPACE"},
        RewriteCase{"select max(SEQUENCE#) from V$LOG", "select max(\"SEQUENCE#\") from v_log"},
        RewriteCase{"select 'v$log' from dual", "select 'v$log' from dual"},
        RewriteCase{"select sysdate from dual", "select sysdate() from dual"},
        RewriteCase{"select a from x MINUS select a from y",
                    "select a from x EXCEPT select a from y"},
        // ROWNUM without ordering becomes a plain limit.
        RewriteCase{"select NAME from v$datafile where ROWNUM = 1",
                    "select NAME from v_datafile LIMIT 1"},
        RewriteCase{"select NAME from t where A = 1 and ROWNUM <= 3",
                    "select NAME from t where A = 1 LIMIT 3"},
        RewriteCase{"select NAME from t where ROWNUM < 3 and A = 1",
                    "select NAME from t where A = 1 LIMIT 2"},
        RewriteCase{"select NAME from t where 2 >= ROWNUM", "select NAME from t LIMIT 2"},
        // Oracle numbers rows before sorting: one row needs no sort, more rows are
        // limited first and sorted after.
        RewriteCase{"select C from v$datafile where ROWNUM = 1 order by C desc",
                    "select C from v_datafile LIMIT 1"},
        RewriteCase{"select C from t where ROWNUM <= 2 order by C",
                    "SELECT * FROM (SELECT C from t LIMIT 2) ORDER by C"},
        // The limit belongs to the block that names ROWNUM.
        RewriteCase{
            "SELECT COL1 FROM (SELECT NAME AS COL1 FROM V$ARCHIVED_LOG ORDER BY SEQUENCE# DESC) "
            "WHERE ROWNUM = 1",
            "SELECT COL1 FROM (SELECT NAME AS COL1 FROM v_archived_log ORDER BY \"SEQUENCE#\" "
            "DESC) "
            "LIMIT 1"}));

TEST(Rewrite, ReportsDictionaryObjectsWithTheirPosition) {
    sim::RewrittenQuery q = sim::rewriteQuery("select a from v$log, dba_data_files");
    ASSERT_GE(q.objects.size(), 2u);
    bool log = false;
    bool files = false;
    for (const auto& o : q.objects) {
        if (o.table == "v_log") log = o.offset == 14;
        if (o.table == "dba_data_files") files = o.offset == 21;
    }
    EXPECT_TRUE(log);
    EXPECT_TRUE(files);
}

TEST(Rewrite, HeadingsFollowSqlPlusRules) {
    using H = std::vector<std::string>;
    EXPECT_EQ(sim::rewriteQuery("select '@OPEN_MODE' VAR, OPEN_MODE from v$database").headings,
              (H{"VAR", "OPEN_MODE"}));
    EXPECT_EQ(sim::rewriteQuery("select SEQUENCE# COLn1, 'DUMMY' as COL2 from x").headings,
              (H{"COLN1", "COL2"}));
    EXPECT_EQ(sim::rewriteQuery("select A.DEST_ID, count(*), \"Mixed\" from x A").headings,
              (H{"DEST_ID", "COUNT(*)", "Mixed"}));
    EXPECT_EQ(sim::rewriteQuery("select to_char(T, 'DD.MM.YYYY hh24:mi') from x").headings,
              (H{"TO_CHAR(T,'DD.MM.YYYYHH24:MI')"}));
    EXPECT_EQ(sim::rewriteQuery("select distinct a || b, c x from t").headings, (H{"A||B", "X"}));
    EXPECT_EQ(sim::rewriteQuery("select * from dual").headings, (H{"*"}));
}

}  // namespace
