// Oracle date masks and the functions registered in SQLite.
#include <gtest/gtest.h>

#include "sim/oracle_functions.h"
#include "sim/sqlite_db.h"

namespace {

// A fixed moment, 7 May 2024 at 14:02:09, which is a Tuesday, so each mask below has a single
// expected text.
const sim::DateTime kDate{2024, 5, 7, 14, 2, 9};

TEST(DateMask, FormatsLikeOracle) {
    struct Case {
        const char* mask;
        const char* expected;
    };
    // "fm" drops leading zeros (07 becomes 7), "HH" gives the 12-hour clock (14 becomes 02 with
    // PM), and text in double quotes is copied as it stands.
    for (const Case& c : {Case{"DD.MM.YYYY hh24:mi:ss", "07.05.2024 14:02:09"},
                          Case{"DD-MON-RR", "07-MAY-24"}, Case{"Mon dd yyyy", "May 07 2024"},
                          Case{"Dy Mon DD HH24:MI:SS YYYY", "Tue May 07 14:02:09 2024"},
                          Case{"fmDD.MM.YYYY", "7.5.2024"}, Case{"HH:MI AM", "02:02 PM"},
                          Case{"MM/DD/YYYY \"at\" HH24", "05/07/2024 at 14"}}) {
        EXPECT_EQ(sim::formatDate(kDate, c.mask), c.expected) << c.mask;
    }
}

TEST(DateMask, ParsesAndFillsWhatTheMaskLeavesOut) {
    // The mask "DD" alone takes year and month from now (2030-11) but zeroes the time instead of
    // using now's 09:09:09; "24" under RR with now in 2030 becomes 2024.
    sim::DateTime now{2030, 11, 20, 9, 9, 9};
    EXPECT_EQ(sim::toCanonical(sim::parseDate("13.12.2024 08:15:00", "dd.mm.yyyy hh24:mi:ss", now)),
              "2024-12-13 08:15:00");
    EXPECT_EQ(sim::toCanonical(sim::parseDate("07-MAY-24", "DD-MON-RR", now)),
              "2024-05-07 00:00:00");
    EXPECT_EQ(sim::toCanonical(sim::parseDate("15", "DD", now)), "2030-11-15 00:00:00");
}

TEST(DateMask, RejectsWhatOracleRejects) {
    // Each case fails with an OracleError; the check compares only the first 9 characters of its
    // message, "ORA-" plus five digits.
    sim::DateTime now{};
    struct Case {
        const char* text;
        const char* mask;
        const char* error;
    };
    // The inputs are an unknown mask element, day 32, month 13, text left over after the mask
    // ends, an unknown month name, and a non-digit day.
    for (const Case& c : {Case{"13.12.2024", "dd/mm/yyyy x", "ORA-01821"},
                          Case{"32.01.2024", "dd.mm.yyyy", "ORA-01847"},
                          Case{"01.13.2024", "dd.mm.yyyy", "ORA-01843"},
                          Case{"01.01.2024 10", "dd.mm.yyyy", "ORA-01830"},
                          Case{"01-XYZ-24", "DD-MON-RR", "ORA-01843"},
                          Case{"ab.01.2024", "dd.mm.yyyy", "ORA-01858"}}) {
        try {
            sim::parseDate(c.text, c.mask, now);
            ADD_FAILURE() << c.text << " was accepted";
        } catch (const sim::OracleError& e) {
            EXPECT_EQ(std::string(e.what()).substr(0, 9), c.error) << c.text << ": " << e.what();
        }
    }
}

class Functions : public ::testing::Test {
  protected:
    // Registration is handed the address of context_, so the format and clock are set first; the
    // functions read them when to_char has no mask or sysdate is called.
    void SetUp() override {
        context_.nlsDateFormat = "dd.mm.yyyy hh24:mi:ss";
        context_.now = "2024-05-17 14:00:00";
        sim::registerOracleFunctions(db_.handle(), &context_);
    }
    std::string eval(const std::string& expr) {
        // A SQL NULL result comes back as an empty optional and is shown as "<null>", so it
        // compares like any other text.
        return db_.scalar("SELECT " + expr).value_or("<null>");
    }
    sim::Database db_{":memory:", true};
    sim::SqlContext context_;
};

TEST_F(Functions, EvaluateLikeOracle) {
    struct Case {
        const char* expr;
        const char* expected;
    };
    // As in Oracle, the empty string is treated as NULL, NULL matches NULL in decode, and instr
    // with occurrence 2 finds the second comma at 1-based position 4.
    for (const Case& c :
         {Case{"to_char('2024-05-07 14:02:09', 'DD.MM.YYYY hh24:mi:ss')", "07.05.2024 14:02:09"},
          Case{"to_char('2024-05-07 14:02:09')", "07.05.2024 14:02:09"}, Case{"to_char(42)", "42"},
          Case{"to_date('13.12.2024 08:15:00')", "2024-12-13 08:15:00"},
          Case{"to_date('')", "<null>"},
          Case{"to_date('2024/01/02', 'YYYY/MM/DD')", "2024-01-02 00:00:00"},
          Case{"sysdate()", "2024-05-17 14:00:00"},
          Case{"trunc('2024-05-17 14:00:00')", "2024-05-17 00:00:00"}, Case{"trunc(5.7)", "5"},
          Case{"nvl(NULL, 'x')", "x"}, Case{"nvl('', 'empty is null')", "empty is null"},
          Case{"decode(2, 1, 'one', 2, 'two', 'other')", "two"},
          Case{"decode(NULL, NULL, 'null matches', 'no')", "null matches"},
          Case{"decode(3, 1, 'one')", "<null>"}, Case{"greatest(3, 9, 4)", "9"},
          Case{"lpad('7', 3, '0')", "007"}, Case{"instr('a,b,c', ',', 1, 2)", "4"},
          Case{"to_number(' 12 ')", "12"}}) {
        EXPECT_EQ(eval(c.expr), c.expected) << c.expr;
    }
}

TEST_F(Functions, ReportOracleErrors) {
    // 31 February does not exist, and the error reaches the caller as a SqliteError.
    EXPECT_THROW(eval("to_date('31.02.2024', 'dd.mm.yyyy')"), sim::SqliteError);
    try {
        eval("to_number('abc')");
        ADD_FAILURE();
    } catch (const sim::SqliteError& e) {
        EXPECT_STREQ(e.what(), "ORA-01722: invalid number");
    }
}

}  // namespace
