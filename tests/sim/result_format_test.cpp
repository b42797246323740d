// Layout of query results as SQL*Plus prints them.
#include <gtest/gtest.h>

#include "sim/result_format.h"

namespace {

using sim::Cell;
using sim::ColumnKind;

std::vector<std::string> texts(const std::vector<sim::OutputLine>& lines) {
    std::vector<std::string> out;
    for (const auto& l : lines) out.push_back(l.text);
    return out;
}

TEST(FormatNumber, FitsTheColumnLikeSqlPlus) {
    struct Case {
        const char* value;
        int width;
        const char* expected;
    };
    for (const Case& c :
         {Case{"1236", 10, "1236"}, Case{"0.5", 10, ".5"}, Case{"-0.25", 10, "-.25"},
          Case{"3.14159265358979", 10, "3.14159265"}, Case{"10737418240", 10, "1.0737E+10"},
          Case{"1234567890", 10, "1234567890"}, Case{"-12345678901", 10, "-1.235E+10"}}) {
        EXPECT_EQ(sim::formatNumber(c.value, c.width), c.expected) << c.value;
    }
}

TEST(FormatResult, HeadingsUnderlineAndFeedback) {
    sim::DisplaySettings s;
    s.feedback = 2;
    std::vector<sim::ResultColumn> cols = {{"DUMMY", ColumnKind::Char, 1},
                                           {"N", ColumnKind::Number, 0}};
    std::vector<std::vector<Cell>> rows = {{Cell("X"), Cell("7")}, {std::nullopt, Cell("-1")}};
    // A char column cuts its heading to its width; a number column is right-aligned.
    EXPECT_EQ(texts(sim::formatResult(cols, rows, s)),
              (std::vector<std::string>{"", "D          N", "- ----------", "X          7",
                                        "          -1", "", "2 rows selected.", ""}));
}

TEST(FormatResult, DoSelectSettingsGiveSeparatedNullAwareRows) {
    sim::DisplaySettings s;
    s.heading = false;
    s.colsep = "|x|";
    s.nullText = "null";
    s.pagesize = 1000;
    s.columns["COL1"].charWidth = 10;
    std::vector<sim::ResultColumn> cols = {{"COL1", ColumnKind::Char, 30},
                                           {"COL2", ColumnKind::Char, 0}};
    std::vector<std::vector<Cell>> rows = {{Cell("MOUNTED"), Cell("DUMMY")},
                                           {std::nullopt, Cell("DUMMY")}};
    EXPECT_EQ(texts(sim::formatResult(cols, rows, s)),
              (std::vector<std::string>{"", "MOUNTED   |x|DUMMY", "null      |x|DUMMY", ""}));
}

// A value wider than its column goes on over further lines of the row (WRAPPED, the default;
// WORD_WRAPPED between words), each with the separators, and a row that took more than one
// line is followed by the record separator, LINESIZE blanks; or it is cut (TRUNCATED).
TEST(FormatResult, LongValuesWrapOrAreCutAsTheirColumnSays) {
    const struct {
        std::optional<sim::Fold> fold;
        sim::RecordSeparator recsep;
        std::vector<std::string> lines;
    } cases[] = {
        {std::nullopt,
         sim::RecordSeparator::Wrapped,
         {"ab c|x|ok", "d ef|x|  ", "ghij|x|  ", std::string(12, ' '), "x   |x|no"}},
        {sim::Fold::WordWrapped,
         sim::RecordSeparator::Wrapped,
         {"ab  |x|ok", "cd  |x|  ", "efgh|x|  ", "ij  |x|  ", std::string(12, ' '), "x   |x|no"}},
        {sim::Fold::Truncated, sim::RecordSeparator::Wrapped, {"ab c|x|ok", "x   |x|no"}},
        {std::nullopt,
         sim::RecordSeparator::Off,
         {"ab c|x|ok", "d ef|x|  ", "ghij|x|  ", "x   |x|no"}},
        {sim::Fold::Truncated,
         sim::RecordSeparator::Each,
         {"ab c|x|ok", std::string(12, ' '), "x   |x|no", std::string(12, ' ')}},
    };
    for (const auto& c : cases) {
        sim::DisplaySettings s;
        s.heading = false;
        s.colsep = "|x|";
        s.pagesize = 0;
        s.feedback = 0;
        s.linesize = 12;
        s.recsep = c.recsep;
        s.columns["A"].fold = c.fold;
        std::vector<sim::ResultColumn> cols = {{"A", ColumnKind::Char, 4},
                                               {"B", ColumnKind::Char, 2}};
        std::vector<std::vector<Cell>> rows = {{Cell("ab cd efghij"), Cell("ok")},
                                               {Cell("x"), Cell("no")}};
        EXPECT_EQ(texts(sim::formatResult(cols, rows, s)), c.lines);
    }
}

TEST(FormatResult, StartsANewPageWithHeadingsWhenThePageIsFull) {
    sim::DisplaySettings s;
    s.pagesize = 5;  // blank line, heading, underline, two rows
    s.feedback = 0;
    std::vector<sim::ResultColumn> cols = {{"V", ColumnKind::Char, 1}};
    std::vector<std::vector<Cell>> rows = {{Cell("a")}, {Cell("b")}, {Cell("c")}};
    EXPECT_EQ(texts(sim::formatResult(cols, rows, s)),
              (std::vector<std::string>{"", "V", "-", "a", "b", "", "V", "-", "c", ""}));
}

TEST(FormatResult, NoRowsFollowsFeedback) {
    sim::DisplaySettings s;
    std::vector<sim::ResultColumn> cols = {{"V", ColumnKind::Char, 1}};
    EXPECT_EQ(texts(sim::formatResult(cols, {}, s)),
              (std::vector<std::string>{"", "no rows selected", ""}));
    s.feedback = 0;
    EXPECT_TRUE(sim::formatResult(cols, {}, s).empty());
}

}  // namespace
