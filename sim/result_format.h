// Lays out a query result the way SQL*Plus does: pages that start with NEWPAGE blank
// lines, headings and their underline, columns padded to their width and joined by
// COLSEP, long values wrapped inside their column, NULL shown as the NULL text, and the
// feedback line after the rows.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace sim {

enum class ColumnKind { Char, Number, Date };

// What COLUMN ... WRAPPED | WORD_WRAPPED | TRUNCATED does with a value wider than its column.
enum class Fold { Wrapped, WordWrapped, Truncated };

// SET RECSEP: a line of blanks (the default RECSEPCHAR) after each row that took more than
// one line, after every row, or never.
enum class RecordSeparator { Wrapped, Each, Off };

struct ColumnFormat {
    std::optional<int> charWidth;  // from FORMAT An
    std::optional<std::string> heading;
    std::optional<Fold> fold;  // unset: as SET WRAP says
};

struct DisplaySettings {
    bool heading = true;
    std::string colsep = " ";
    std::string nullText;
    int linesize = 80;
    int pagesize = 14;
    int newpage = 1;
    int feedback = 6;  // 0 = off; n = show the count from n rows on
    int numwidth = 10;
    bool wrap = true;
    RecordSeparator recsep = RecordSeparator::Wrapped;
    // Keyed by upper-cased column name, as COLUMN matches names case-insensitively.
    std::map<std::string, ColumnFormat> columns;
};

struct ResultColumn {
    std::string heading;
    ColumnKind kind = ColumnKind::Char;
    int declaredWidth = 0;  // character width of the column's type, 0 when unknown
};

// One cell as it comes from the query, already turned into display text for dates.
using Cell = std::optional<std::string>;

struct OutputLine {
    std::string text;
    bool report = false;  // part of a query report: padded to LINESIZE in an untrimmed spool
};

std::vector<OutputLine> formatResult(const std::vector<ResultColumn>& columns,
                                     const std::vector<std::vector<Cell>>& rows,
                                     const DisplaySettings& settings);

// A number as SQL*Plus shows it in a column of the given width (".5", "1.0737E+10").
std::string formatNumber(const std::string& value, int width);

}  // namespace sim
