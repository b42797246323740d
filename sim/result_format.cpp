#include "sim/result_format.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "sim/text.h"

namespace sim {

namespace {

std::string stripZeros(std::string text) {
    if (text.find('.') == std::string::npos) return text;
    while (!text.empty() && text.back() == '0') text.pop_back();
    if (!text.empty() && text.back() == '.') text.pop_back();
    return text;
}

std::string scientific(double value, int width) {
    // Mantissa digits shrink until "d.dddE+nn" fits the column.
    for (int digits = std::max(0, width - 6); digits >= 0; --digits) {
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "%.*E", digits, value);
        std::string text = buffer;
        std::size_t e = text.find('E');
        std::string mantissa = stripZeros(text.substr(0, e));
        std::string exponent = text.substr(e);
        // C prints at least two exponent digits, as SQL*Plus does.
        std::string out = mantissa + exponent;
        if (static_cast<int>(out.size()) <= width) return out;
    }
    return std::string(static_cast<std::size_t>(width), '#');
}

}  // namespace

std::string formatNumber(const std::string& value, int width) {
    auto number = parseDouble(value);
    if (!number) return value;
    bool integral = value.find_first_of(".eE") == std::string::npos;
    if (integral && static_cast<int>(value.size()) <= width) return value;
    double v = *number;
    if (!integral || std::fabs(v) < 1e15) {
        for (int precision = 15; precision >= 0; --precision) {
            char buffer[64];
            std::snprintf(buffer, sizeof buffer, "%.*f", precision, v);
            std::string digits = stripZeros(buffer);
            bool negative = !digits.empty() && digits[0] == '-';
            if (negative) digits.erase(0, 1);
            // SQL*Plus drops the zero before the decimal point (".5", "-.25").
            if (digits.size() > 1 && digits[0] == '0' && digits[1] == '.') digits.erase(0, 1);
            if (digits.empty() || digits == "0") negative = false;
            std::string text = negative ? std::string(1, '-').append(digits)
                                        : (digits.empty() ? std::string(1, '0') : digits);
            if (static_cast<int>(text.size()) <= width) return text;
        }
    }
    return scientific(v, width);
}

namespace {

struct Layout {
    std::string heading;
    ColumnKind kind;
    int width;
    Fold fold;
};

std::vector<Layout> layoutColumns(const std::vector<ResultColumn>& columns,
                                  const std::vector<std::vector<Cell>>& rows,
                                  const DisplaySettings& s) {
    std::vector<Layout> layout;
    for (std::size_t c = 0; c < columns.size(); ++c) {
        const ResultColumn& col = columns[c];
        Layout l{col.heading, col.kind, 0, s.wrap ? Fold::Wrapped : Fold::Truncated};
        auto format = s.columns.find(toUpper(col.heading));
        if (format != s.columns.end() && format->second.fold) l.fold = *format->second.fold;
        if (format != s.columns.end() && format->second.heading)
            l.heading = *format->second.heading;
        if (col.kind == ColumnKind::Number) {
            l.width = std::max<int>(s.numwidth, static_cast<int>(l.heading.size()));
        } else if (format != s.columns.end() && format->second.charWidth &&
                   col.kind == ColumnKind::Char) {
            l.width = *format->second.charWidth;
        } else if (col.declaredWidth > 0) {
            l.width = col.declaredWidth;
        } else {
            // An expression without a declared type: as wide as its widest value.
            int widest = 1;
            for (const auto& row : rows) {
                int shown = static_cast<int>(row[c] ? row[c]->size() : s.nullText.size());
                widest = std::max(widest, shown);
            }
            l.width = widest;
        }
        if (l.kind != ColumnKind::Number && static_cast<int>(l.heading.size()) > l.width) {
            l.heading.resize(static_cast<std::size_t>(l.width));
        }
        layout.push_back(l);
    }
    return layout;
}

std::string fit(const std::string& text, int width, bool right) {
    std::size_t w = static_cast<std::size_t>(width);
    if (text.size() >= w) return text;
    std::string padding(w - text.size(), ' ');
    return right ? padding + text : text + padding;
}

// One line of a value as WORD_WRAPPED fills it: up to the last blank that lets the line fit,
// the blanks at the break dropped; a word longer than the column is split.
std::string nextWordLine(std::string& rest, std::size_t width) {
    std::size_t cut = width;
    std::size_t blank = rest.size() > width ? rest.rfind(' ', width) : std::string::npos;
    if (blank != std::string::npos && blank > 0) cut = blank;
    std::string line = trimRight(rest.substr(0, cut));
    std::size_t next = rest.find_first_not_of(' ', cut);
    rest = next == std::string::npos ? std::string() : rest.substr(next);
    return line;
}

// Splits a value into the pieces that fill its column line by line: WRAPPED cuts at the
// column's width, WORD_WRAPPED between words, TRUNCATED keeps only the first line.
std::vector<std::string> wrapCell(const std::string& text, int width, Fold fold) {
    std::vector<std::string> pieces;
    std::size_t w = static_cast<std::size_t>(std::max(1, width));
    for (const std::string& part : split(text, '\n')) {
        if (fold == Fold::Truncated) {
            pieces.push_back(part.substr(0, w));
            break;
        }
        if (fold == Fold::WordWrapped) {
            std::string rest = part;
            do {
                pieces.push_back(nextWordLine(rest, w));
            } while (!rest.empty());
            continue;
        }
        for (std::size_t i = 0; i == 0 || i < part.size(); i += w)
            pieces.push_back(part.substr(i, w));
    }
    return pieces;
}

// Groups columns so that each group fits LINESIZE; SQL*Plus continues a row that is
// too wide on further lines.
std::vector<std::vector<std::size_t>> groupColumns(const std::vector<Layout>& layout,
                                                   const DisplaySettings& s) {
    std::vector<std::vector<std::size_t>> groups(1);
    int used = 0;
    for (std::size_t c = 0; c < layout.size(); ++c) {
        int need =
            layout[c].width + (groups.back().empty() ? 0 : static_cast<int>(s.colsep.size()));
        if (!groups.back().empty() && used + need > s.linesize) {
            groups.emplace_back();
            used = 0;
            need = layout[c].width;
        }
        groups.back().push_back(c);
        used += need;
    }
    return groups;
}

// The lines of one row; headings are never folded onto further lines.
std::vector<std::string> renderRow(const std::vector<Layout>& layout,
                                   const std::vector<std::vector<std::size_t>>& groups,
                                   const std::vector<std::string>& cells, const DisplaySettings& s,
                                   bool heading = false) {
    std::vector<std::string> lines;
    for (const auto& group : groups) {
        std::vector<std::vector<std::string>> pieces;
        std::size_t height = 1;
        for (std::size_t c : group) {
            Fold fold = heading ? Fold::Truncated : layout[c].fold;
            pieces.push_back(wrapCell(cells[c], layout[c].width, fold));
            height = std::max(height, pieces.back().size());
        }
        for (std::size_t line = 0; line < height; ++line) {
            std::string text;
            for (std::size_t g = 0; g < group.size(); ++g) {
                const Layout& l = layout[group[g]];
                if (g > 0) text += s.colsep;
                std::string piece = line < pieces[g].size() ? pieces[g][line] : "";
                text += fit(piece, l.width, l.kind == ColumnKind::Number);
            }
            lines.push_back(text);
        }
    }
    return lines;
}

}  // namespace

std::vector<OutputLine> formatResult(const std::vector<ResultColumn>& columns,
                                     const std::vector<std::vector<Cell>>& rows,
                                     const DisplaySettings& s) {
    std::vector<OutputLine> out;
    auto blank = [&] { out.push_back({"", false}); };
    if (rows.empty()) {
        if (s.feedback > 0) {
            blank();
            out.push_back({"no rows selected", false});
            blank();
        }
        return out;
    }
    std::vector<Layout> layout = layoutColumns(columns, rows, s);
    auto groups = groupColumns(layout, s);
    std::vector<std::string> headingCells;
    std::vector<std::string> underlineCells;
    for (const Layout& l : layout) {
        headingCells.push_back(l.heading);
        underlineCells.emplace_back(static_cast<std::size_t>(l.width), '-');
    }
    std::vector<std::string> headingLines;
    if (s.heading && s.pagesize > 0) {
        for (const auto& line : renderRow(layout, groups, headingCells, s, true))
            headingLines.push_back(line);
        for (const auto& line : renderRow(layout, groups, underlineCells, s, true))
            headingLines.push_back(line);
    }
    int pageBody = s.pagesize - s.newpage - static_cast<int>(headingLines.size());
    if (pageBody < 1) pageBody = 1;
    int onPage = -1;  // -1: no page started yet
    for (const auto& row : rows) {
        std::vector<std::string> cells;
        for (std::size_t c = 0; c < row.size(); ++c) {
            if (!row[c])
                cells.push_back(s.nullText);
            else if (layout[c].kind == ColumnKind::Number)
                cells.push_back(formatNumber(*row[c], layout[c].width));
            else
                cells.push_back(*row[c]);
        }
        std::vector<std::string> lines = renderRow(layout, groups, cells, s);
        // The record separator: RECSEPCHAR (a blank) repeated LINESIZE times.
        if (s.recsep == RecordSeparator::Each ||
            (s.recsep == RecordSeparator::Wrapped && lines.size() > 1))
            lines.emplace_back(static_cast<std::size_t>(std::max(0, s.linesize)), ' ');
        if (s.pagesize > 0 && (onPage < 0 || onPage + static_cast<int>(lines.size()) > pageBody)) {
            for (int i = 0; i < s.newpage; ++i) blank();
            for (const auto& h : headingLines) out.push_back({h, true});
            onPage = 0;
        }
        for (const auto& line : lines) out.push_back({line, true});
        onPage += static_cast<int>(lines.size());
    }
    if (s.pagesize > 0) blank();
    if (s.feedback > 0 && static_cast<int>(rows.size()) >= s.feedback) {
        if (s.pagesize == 0) blank();
        out.push_back(
            {rows.size() == 1 ? "1 row selected." : std::to_string(rows.size()) + " rows selected.",
             false});
        blank();
    }
    return out;
}

}  // namespace sim
