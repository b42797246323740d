/*
 * Gives SQLite scalar functions that behave like Oracle's TO_CHAR, TO_DATE, NVL, DECODE, TRUNC,
 * LPAD, INSTR and others, together with the date arithmetic and format-mask handling they rely on.
 * A date travels through SQL as text in the canonical "YYYY-MM-DD HH:MM:SS" form. parseCanonical
 * and toCanonical convert between that text and DateTime, and formatDate and parseDate apply
 * Oracle masks such as "DD-MON-RR" by breaking them into items with tokenizeMask. Date arithmetic
 * turns a DateTime into a day count since 1970-01-01 and back, with no time zone. Each registered
 * function finds the session's SqlContext (clock, NLS_DATE_FORMAT, user) through SQLite's
 * user-data pointer, so that context must stay alive for as long as the connection runs these
 * functions.
 */
#include "sim/oracle_functions.h"

#include <array>
#include <cctype>
#include <cmath>
#include <ctime>
#include <vector>

#include "sim/text.h"

namespace sim {

namespace {

// Indexed by month - 1; the three-letter abbreviations used by MON are the first three letters of
// each name.
constexpr std::array<const char*, 12> kMonths = {"JANUARY",   "FEBRUARY", "MARCH",    "APRIL",
                                                 "MAY",       "JUNE",     "JULY",     "AUGUST",
                                                 "SEPTEMBER", "OCTOBER",  "NOVEMBER", "DECEMBER"};
// Index 0 is Sunday; formatDate's weekday formula is chosen to produce this numbering.
constexpr std::array<const char*, 7> kDays = {"SUNDAY",   "MONDAY", "TUESDAY", "WEDNESDAY",
                                              "THURSDAY", "FRIDAY", "SATURDAY"};

// Gregorian rule: 1900 is not a leap year, but 2000 is.
bool isLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// Expects m in 1..12, because it indexes the table with m - 1; parseCanonical and parseDate both
// range-check the month before they call it.
int daysInMonth(int y, int m) {
    static constexpr std::array<int, 12> kDaysIn = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && isLeap(y) ? 29 : kDaysIn[static_cast<std::size_t>(m - 1)];
}

// Days since 1970-01-01 (proleptic Gregorian), the civil-from-days inverse below.
long long daysFromCivil(int y, int m, int d) {
    // Shifts the year so that it starts in March, which puts a leap day at the end of the year.
    // Tracing 1970-01-01: y=1969, era=4, yoe=369, doy=306, doe=135080, and 4*146097+135080-719468
    // = 0.
    y -= m <= 2;
    // Floor division by 400, so negative years still fall into the correct 400-year era.
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const long long yoe = y - era * 400;
    const long long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// Inverse of daysFromCivil: adding 719468 moves day 0 to 0000-03-01, and then era, year of era and
// day of year are recovered in turn.
void civilFromDays(long long z, int& y, int& m, int& d) {
    z += 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const long long doe = z - era * 146097;
    const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long long mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    // January and February belong to the next civil year, because the shifted year starts in
    // March.
    y = static_cast<int>(yoe + era * 400 + (m <= 2));
}

// Naive seconds since 1970-01-01 00:00:00, with no time zone; only differences and round trips
// through fromEpoch are meaningful.
long long toEpoch(const DateTime& v) {
    return daysFromCivil(v.year, v.month, v.day) * 86400LL + v.hour * 3600LL + v.minute * 60LL +
           v.second;
}

// Floor division, so negative seconds land on the previous day: s = -1 gives days = -1 and rest =
// 86399, which is 1969-12-31 23:59:59.
DateTime fromEpoch(long long s) {
    DateTime v;
    long long days = s >= 0 ? s / 86400 : (s - 86399) / 86400;
    long long rest = s - days * 86400;
    civilFromDays(days, v.year, v.month, v.day);
    v.hour = static_cast<int>(rest / 3600);
    v.minute = static_cast<int>(rest % 3600 / 60);
    v.second = static_cast<int>(rest % 60);
    return v;
}

// Oracle spells names in the case of the mask element: "MON" JAN, "Mon" Jan, "mon" jan.
std::string applyCase(const std::string& upperName, std::string_view element) {
    // The first letter lower-case gives all lower-case, the second letter lower-case gives a
    // capital followed by lower-case, and anything else gives upper-case. For example, "mON" gives
    // "jan" because the first letter is checked first.
    if (element.size() >= 2 && std::islower(static_cast<unsigned char>(element[0]))) {
        return toLower(upperName);
    }
    if (element.size() >= 2 && std::islower(static_cast<unsigned char>(element[1]))) {
        return upperName.substr(0, 1) + toLower(upperName.substr(1));
    }
    return upperName;
}

// Mask elements, longest first so that "HH24" wins over "HH" and "MONTH" over "MON".
constexpr std::array<const char*, 19> kElements = {
    "MONTH", "RRRR", "YYYY", "HH24", "HH12", "A.M.", "P.M.", "MON", "DAY", "YY",
    "RR",    "MM",   "DD",   "DY",   "HH",   "MI",   "SS",   "AM",  "PM"};

// One piece of a parsed mask. An empty element marks literal text, and raw keeps the spelling so
// that names follow the mask's case.
struct MaskItem {
    std::string element;  // upper-case element, or empty for literal text
    std::string raw;      // as written in the mask (for case and literals)
};

// Splits a mask from left to right. Quoted text becomes one literal item, and an unclosed quote
// runs to the end of the mask. Each "FM" flips a single fill flag for the whole mask, so two FMs
// cancel each other. At each position the first case-insensitive match in kElements is taken. Any
// other letter or digit raises ORA-01821, and a punctuation or space character becomes a
// one-character literal.
std::vector<MaskItem> tokenizeMask(std::string_view mask, bool& fillMode) {
    std::vector<MaskItem> items;
    fillMode = false;
    std::size_t i = 0;
    while (i < mask.size()) {
        if (mask[i] == '"') {
            std::size_t end = mask.find('"', i + 1);
            if (end == std::string_view::npos) end = mask.size();
            items.push_back({"", std::string(mask.substr(i + 1, end - i - 1))});
            // Steps past the closing quote; for an unclosed quote, end = size, so i ends past the
            // mask and the loop stops.
            i = end + 1;
            continue;
        }
        // Checked before the elements, so "FMDD" switches on fill mode and then reads DD.
        if (istartsWith(mask.substr(i), "FM")) {
            fillMode = !fillMode;
            i += 2;
            continue;
        }
        bool matched = false;
        for (const char* element : kElements) {
            std::string_view e(element);
            if (istartsWith(mask.substr(i), e)) {
                items.push_back({std::string(e), std::string(mask.substr(i, e.size()))});
                i += e.size();
                matched = true;
                break;
            }
        }
        if (matched) continue;
        unsigned char c = static_cast<unsigned char>(mask[i]);
        // For example, a "Q" or a digit in the mask is not an element this code knows, so the
        // whole mask is refused.
        if (std::isalnum(c)) throw OracleError("ORA-01821: date format not recognized");
        items.push_back({"", std::string(1, mask[i])});
        ++i;
    }
    return items;
}

std::string two(int v) { return zeroPad(v, 2); }

}  // namespace

// Accepts only the exact 19-character canonical layout. Any other text, such as "2024-1-5", is
// treated as not being a date, which is how the functions below tell dates apart from plain text.
std::optional<DateTime> parseCanonical(std::string_view text) {
    // Exactly "YYYY-MM-DD HH:MM:SS".
    if (text.size() != 19 || text[4] != '-' || text[7] != '-' || text[10] != ' ' ||
        text[13] != ':' || text[16] != ':') {
        return std::nullopt;
    }
    for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9, 11, 12, 14, 15, 17, 18}) {
        if (!std::isdigit(static_cast<unsigned char>(text[i]))) return std::nullopt;
    }
    auto num = [&](std::size_t pos, std::size_t len) {
        // The dereference cannot fail, because every position read here was checked to be a digit.
        return static_cast<int>(*parseInt(text.substr(pos, len)));
    };
    DateTime v{num(0, 4), num(5, 2), num(8, 2), num(11, 2), num(14, 2), num(17, 2)};
    // The month is checked first, so that daysInMonth is only called with a valid month index;
    // this turns down "2023-02-29".
    if (v.month < 1 || v.month > 12 || v.day < 1 || v.day > daysInMonth(v.year, v.month)) {
        return std::nullopt;
    }
    return v;
}

// The year is zero-padded to four digits, so year 5 prints as "0005" and the text stays 19
// characters long.
std::string toCanonical(const DateTime& v) {
    return zeroPad(v.year, 4) + "-" + two(v.month) + "-" + two(v.day) + " " + two(v.hour) + ":" +
           two(v.minute) + ":" + two(v.second);
}

// Positive when b is later than a.
long long secondsBetween(const DateTime& a, const DateTime& b) { return toEpoch(b) - toEpoch(a); }
DateTime addSeconds(const DateTime& value, long long seconds) {
    return fromEpoch(toEpoch(value) + seconds);
}

// Reads the host's local wall-clock time via POSIX localtime_r; tm_year counts from 1900 and
// tm_mon from 0.
std::string localNowCanonical() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    DateTime v{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
               local.tm_hour,        local.tm_min,     local.tm_sec};
    return toCanonical(v);
}

// Renders a date through a mask. The fill flag is applied to every item, and elements that end up
// unused, as well as literals, are copied out as written.
std::string formatDate(const DateTime& v, std::string_view mask) {
    bool fill = false;
    std::vector<MaskItem> items = tokenizeMask(mask, fill);
    std::string out;
    // Maps 0 to 12 and 13 to 1, as HH and HH12 show it.
    int hour12 = v.hour % 12 == 0 ? 12 : v.hour % 12;
    // Day 0 (1970-01-01) was a Thursday: (0 + 11) % 7 = 4. Adding 11 makes C++'s negative
    // remainders non-negative, so day -1 gives (-1 + 11) % 7 = 3, which is Wednesday.
    int weekday = static_cast<int>(((daysFromCivil(v.year, v.month, v.day) % 7) + 11) % 7);
    for (const MaskItem& item : items) {
        const std::string& e = item.element;
        // In fill mode the zero padding is dropped, so day 5 prints as "5" under FMDD and as "05"
        // under DD.
        auto number = [&](int value, int width) {
            out += fill ? std::to_string(value) : zeroPad(value, width);
        };
        // MONTH and DAY are padded with spaces to 9 characters unless fill mode is on, so MAY
        // prints as "MAY" followed by six spaces; MON and DY are never padded.
        auto name = [&](const char* full, std::size_t width) {
            std::string text = applyCase(full, item.raw);
            if (!fill && text.size() < width) text.append(width - text.size(), ' ');
            out += text;
        };
        // AM and PM, and A.M. and P.M., all print the meridian of the hour itself, whichever of
        // the two was written: "PM" at 09:00 prints "AM".
        if (e.empty())
            out += item.raw;
        else if (e == "YYYY" || e == "RRRR")
            number(v.year, 4);
        else if (e == "YY" || e == "RR")
            number(v.year % 100, 2);
        else if (e == "MM")
            number(v.month, 2);
        else if (e == "MON")
            out += applyCase(std::string(kMonths[v.month - 1]).substr(0, 3), item.raw);
        else if (e == "MONTH")
            name(kMonths[v.month - 1], 9);
        else if (e == "DD")
            number(v.day, 2);
        else if (e == "DY")
            out += applyCase(std::string(kDays[weekday]).substr(0, 3), item.raw);
        else if (e == "DAY")
            name(kDays[weekday], 9);
        else if (e == "HH24")
            number(v.hour, 2);
        else if (e == "HH" || e == "HH12")
            number(hour12, 2);
        else if (e == "MI")
            number(v.minute, 2);
        else if (e == "SS")
            number(v.second, 2);
        else if (e == "AM" || e == "PM")
            out += applyCase(v.hour < 12 ? "AM" : "PM", item.raw);
        else if (e == "A.M." || e == "P.M.")
            out += applyCase(v.hour < 12 ? "A.M." : "P.M.", item.raw);
    }
    return out;
}

// Reads text against a mask. Elements are matched in order, blanks may come before numbers and
// names, and the result is validated only at the end, after the mask is used up.
DateTime parseDate(std::string_view text, std::string_view mask, const DateTime& now) {
    bool fill = false;
    std::vector<MaskItem> items = tokenizeMask(mask, fill);
    // Oracle fills what the mask leaves out: this year and month, day 1, midnight.
    DateTime v{now.year, now.month, 1, 0, 0, 0};
    // The meridian is applied only after the whole input has been read, because the hour may
    // appear before or after AM/PM in the mask.
    bool pm = false;
    bool hasMeridian = false;
    std::size_t pos = 0;
    auto skipBlanks = [&] {
        while (pos < text.size() && text[pos] == ' ') ++pos;
    };
    // Skips blanks and then reads at most maxLen digits. If there are none, it raises ORA-01858.
    // Reading stops at the length limit, which lets "20240105" parse under "YYYYMMDD".
    auto digits = [&](std::size_t maxLen) -> int {
        skipBlanks();
        std::size_t start = pos;
        while (pos < text.size() && pos - start < maxLen &&
               std::isdigit(static_cast<unsigned char>(text[pos]))) {
            ++pos;
        }
        if (pos == start)
            throw OracleError(
                "ORA-01858: a non-numeric character was found where a numeric was expected");
        return static_cast<int>(*parseInt(text.substr(start, pos - start)));
    };
    for (const MaskItem& item : items) {
        const std::string& e = item.element;
        if (e.empty()) {
            // Any non-alphanumeric character in the text matches any non-alphanumeric character in
            // the mask, so "2024/01/05" parses under "YYYY-MM-DD". A mask space with nothing to
            // match is skipped, and any other mismatch raises ORA-01861.
            for (char m : item.raw) {
                if (pos < text.size() &&
                    (text[pos] == m || (!std::isalnum(static_cast<unsigned char>(text[pos])) &&
                                        !std::isalnum(static_cast<unsigned char>(m))))) {
                    ++pos;
                } else if (m != ' ') {
                    throw OracleError("ORA-01861: literal does not match format string");
                }
            }
            continue;
        }
        if (e == "YYYY" || e == "RRRR") {
            std::size_t start = pos;
            v.year = digits(4);
            // RRRR given two or fewer characters uses the RR window: "24" becomes 2024 and "75"
            // becomes 1975. The count also includes any blanks that digits skipped.
            if (pos - start <= 2 && e == "RRRR") v.year += v.year < 50 ? 2000 : 1900;
        } else if (e == "YY")
            v.year = now.year / 100 * 100 + digits(2);
        else if (e == "RR") {
            // A fixed window that does not depend on the clock: 00 to 49 means 20xx and 50 to 99
            // means 19xx. YY, by contrast, keeps the current century, so "99" read in 2024 gives
            // 2099.
            int yy = digits(2);
            v.year = yy < 50 ? 2000 + yy : 1900 + yy;
        } else if (e == "MM")
            v.month = digits(2);
        else if (e == "MON" || e == "MONTH") {
            // Months are tried in calendar order, first by full name and then by three-letter
            // abbreviation, ignoring case, so both MON and MONTH accept "MARCH" as well as "mar".
            skipBlanks();
            bool found = false;
            for (int m = 0; m < 12 && !found; ++m) {
                std::string full = kMonths[static_cast<std::size_t>(m)];
                for (std::size_t len : {full.size(), std::size_t{3}}) {
                    if (istartsWith(text.substr(pos), full.substr(0, len))) {
                        v.month = m + 1;
                        pos += len;
                        found = true;
                        break;
                    }
                }
            }
            if (!found) throw OracleError("ORA-01843: not a valid month");
        } else if (e == "DD")
            v.day = digits(2);
        else if (e == "HH24")
            v.hour = digits(2);
        else if (e == "HH" || e == "HH12")
            v.hour = digits(2);
        else if (e == "MI")
            v.minute = digits(2);
        else if (e == "SS")
            v.second = digits(2);
        else if (e == "AM" || e == "PM" || e == "A.M." || e == "P.M.") {
            // A leading "P" means PM. The input then advances by the element's own length (2 or
            // 4), whatever the text actually holds there.
            skipBlanks();
            hasMeridian = true;
            pm = istartsWith(text.substr(pos), "P");
            pos += e.size();
        } else if (e == "DY" || e == "DAY") {
            while (pos < text.size() && std::isalpha(static_cast<unsigned char>(text[pos]))) ++pos;
        }
        // Checked as soon as the hour is read, so under HH both "00" and "13" fail with ORA-01849,
        // while HH24 accepts them.
        if ((e == "HH" || e == "HH12") && (v.hour < 1 || v.hour > 12)) {
            throw OracleError("ORA-01849: hour must be between 1 and 12");
        }
    }
    // Trailing blanks are allowed; any other leftover text raises ORA-01830.
    skipBlanks();
    if (pos < text.size()) {
        throw OracleError(
            "ORA-01830: date format picture ends before converting entire input string");
    }
    // 12 AM becomes 0, 12 PM stays 12, and 3 PM becomes 15.
    if (hasMeridian) v.hour = v.hour % 12 + (pm ? 12 : 0);
    // The defaults filled in at the start (this month, day 1) pass these checks, and the month is
    // checked before the day so that daysInMonth gets a valid index.
    if (v.month < 1 || v.month > 12) throw OracleError("ORA-01843: not a valid month");
    if (v.day < 1 || v.day > daysInMonth(v.year, v.month)) {
        throw OracleError("ORA-01847: day of month must be between 1 and last day of month");
    }
    if (v.hour > 23) throw OracleError("ORA-01850: hour must be between 0 and 23");
    if (v.minute > 59) throw OracleError("ORA-01851: minutes must be between 0 and 59");
    if (v.second > 59) throw OracleError("ORA-01852: seconds must be between 0 and 59");
    return v;
}

namespace {

// The pointer that registerOracleFunctions passed as user data.
SqlContext& contextOf(sqlite3_context* ctx) {
    return *static_cast<SqlContext*>(sqlite3_user_data(ctx));
}

// A SQL NULL reads as the empty string.
std::string argText(sqlite3_value* v) {
    const unsigned char* t = sqlite3_value_text(v);
    return t ? reinterpret_cast<const char*>(t) : "";
}

bool isNullArg(sqlite3_value* v) { return sqlite3_value_type(v) == SQLITE_NULL; }

// Oracle treats the empty string as NULL.
bool isOracleNull(sqlite3_value* v) {
    return isNullArg(v) || (sqlite3_value_type(v) == SQLITE_TEXT && sqlite3_value_bytes(v) == 0);
}

// SQLITE_TRANSIENT makes SQLite copy the bytes, because the std::string dies when this call
// returns.
void resultText(sqlite3_context* ctx, const std::string& text) {
    sqlite3_result_text(ctx, text.c_str(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

// Uses the session's clock when it holds a canonical time (a fixed clock), and otherwise the
// host's local time.
DateTime nowOf(sqlite3_context* ctx) {
    auto parsed = parseCanonical(contextOf(ctx).now);
    return parsed ? *parsed : *parseCanonical(localNowCanonical());
}

// Runs a function body and turns Oracle errors into SQLite errors carrying the text.
template <typename Body>
void guarded(sqlite3_context* ctx, Body body) {
    try {
        body();
    } catch (const std::exception& e) {
        sqlite3_result_error(ctx, e.what(), -1);
    }
}

// Integral values below 1e15 print without a decimal point (3.0 gives "3"); all other values print
// with 15 significant digits (0.1 gives "0.1").
std::string numberToText(double value) {
    if (std::floor(value) == value && std::fabs(value) < 1e15) {
        return std::to_string(static_cast<long long>(value));
    }
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.15g", value);
    return buffer;
}

// A number ignores any mask, and text that is not a canonical date comes back unchanged. A date is
// formatted with the given mask, or with the session's NLS_DATE_FORMAT when the mask is NULL or
// ''. A third argument is not read.
void fnToChar(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    guarded(ctx, [&] {
        if (isNullArg(argv[0])) return sqlite3_result_null(ctx);
        int type = sqlite3_value_type(argv[0]);
        // Without a format a number comes out with all its digits.
        if (type == SQLITE_INTEGER)
            return resultText(ctx, std::to_string(sqlite3_value_int64(argv[0])));
        if (type == SQLITE_FLOAT) {
            return resultText(ctx, numberToText(sqlite3_value_double(argv[0])));
        }
        std::string text = argText(argv[0]);
        auto date = parseCanonical(text);
        if (!date) return resultText(ctx, text);
        std::string mask =
            argc > 1 && !isOracleNull(argv[1]) ? argText(argv[1]) : contextOf(ctx).nlsDateFormat;
        resultText(ctx, formatDate(*date, mask));
    });
}

void fnToDate(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    guarded(ctx, [&] {
        if (isOracleNull(argv[0])) return sqlite3_result_null(ctx);
        std::string text = argText(argv[0]);
        // A lone canonical date passes through unparsed, because NLS_DATE_FORMAT might not be able
        // to read it back.
        if (argc == 1 && parseCanonical(text)) return resultText(ctx, text);
        std::string mask = argc > 1 ? argText(argv[1]) : contextOf(ctx).nlsDateFormat;
        resultText(ctx, toCanonical(parseDate(text, mask, nowOf(ctx))));
    });
}

// Whole values below 9e18 come back as integers, so TO_NUMBER('42') compares equal to 42; '2.5'
// stays a double.
void fnToNumber(sqlite3_context* ctx, int, sqlite3_value** argv) {
    guarded(ctx, [&] {
        if (isOracleNull(argv[0])) return sqlite3_result_null(ctx);
        auto value = parseDouble(argText(argv[0]));
        if (!value) throw OracleError("ORA-01722: invalid number");
        if (std::floor(*value) == *value && std::fabs(*value) < 9e18) {
            sqlite3_result_int64(ctx, static_cast<sqlite3_int64>(*value));
        } else {
            sqlite3_result_double(ctx, *value);
        }
    });
}

// Because the empty string counts as NULL, NVL('', 'x') gives 'x'.
void fnNvl(sqlite3_context* ctx, int, sqlite3_value** argv) {
    sqlite3_result_value(ctx, isOracleNull(argv[0]) ? argv[1] : argv[0]);
}

void fnNvl2(sqlite3_context* ctx, int, sqlite3_value** argv) {
    sqlite3_result_value(ctx, isOracleNull(argv[0]) ? argv[2] : argv[1]);
}

// DECODE compares like Oracle: NULL matches NULL.
void fnDecode(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    // Pairs sit at argv[i] and argv[i+1]. Values are compared as text, and an empty string matches
    // NULL. For DECODE(x,'A',1,'B',2,0), argc is 6, the pairs are at i = 1 and 3, and argv[5] is
    // the default.
    for (int i = 1; i + 1 < argc; i += 2) {
        bool bothNull = isOracleNull(argv[0]) && isOracleNull(argv[i]);
        bool equal = !isOracleNull(argv[0]) && !isOracleNull(argv[i]) &&
                     argText(argv[0]) == argText(argv[i]);
        if (bothNull || equal) return sqlite3_result_value(ctx, argv[i + 1]);
    }
    // An even argc means a trailing default value is present; without one, no match gives NULL.
    if (argc % 2 == 0) return sqlite3_result_value(ctx, argv[argc - 1]);
    sqlite3_result_null(ctx);
}

// Any SQL NULL argument makes the whole result NULL; here an empty string does not count as NULL.
void extremum(sqlite3_context* ctx, int argc, sqlite3_value** argv, bool greatest) {
    sqlite3_value* best = nullptr;
    for (int i = 0; i < argc; ++i) {
        if (isNullArg(argv[i])) return sqlite3_result_null(ctx);
        if (best == nullptr) {
            best = argv[i];
            continue;
        }
        // Compares as numbers when both values have numeric affinity, and otherwise by their text
        // bytes. On a tie the earlier argument is kept.
        bool numeric = sqlite3_value_numeric_type(argv[i]) != SQLITE_TEXT &&
                       sqlite3_value_numeric_type(best) != SQLITE_TEXT;
        int cmp = numeric ? (sqlite3_value_double(argv[i]) < sqlite3_value_double(best)   ? -1
                             : sqlite3_value_double(argv[i]) > sqlite3_value_double(best) ? 1
                                                                                          : 0)
                          : argText(argv[i]).compare(argText(best));
        if ((greatest && cmp > 0) || (!greatest && cmp < 0)) best = argv[i];
    }
    sqlite3_result_value(ctx, best);
}

void fnGreatest(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    extremum(ctx, argc, argv, true);
}
void fnLeast(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    extremum(ctx, argc, argv, false);
}

// Text in canonical form is truncated as a date; anything else is truncated as a number.
void fnTrunc(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    guarded(ctx, [&] {
        if (isNullArg(argv[0])) return sqlite3_result_null(ctx);
        auto date = sqlite3_value_type(argv[0]) == SQLITE_TEXT ? parseCanonical(argText(argv[0]))
                                                               : std::nullopt;
        if (date) {
            // With no unit, the date is cut to the day, and an unknown unit does the same.
            std::string unit = argc > 1 ? toUpper(argText(argv[1])) : "DD";
            DateTime v = *date;
            if (unit == "MI")
                v.second = 0;
            else if (unit == "HH" || unit == "HH24")
                v.minute = v.second = 0;
            else if (unit == "MM" || unit == "MON" || unit == "MONTH")
                v = {v.year, v.month, 1, 0, 0, 0};
            else if (unit == "YYYY" || unit == "YEAR" || unit == "YY")
                v = {v.year, 1, 1, 0, 0, 0};
            else
                v = {v.year, v.month, v.day, 0, 0, 0};
            return resultText(ctx, toCanonical(v));
        }
        // Numeric truncation scales by a power of ten: TRUNC(123.456, 1) gives 1234.56, truncated
        // to 1234, divided by 10 to give 123.4. TRUNC(1234, -2) gives 12.34, truncated to 12,
        // divided by 0.01 to give 1200.
        double places = argc > 1 ? sqlite3_value_double(argv[1]) : 0;
        double factor = std::pow(10.0, places);
        double value = std::trunc(sqlite3_value_double(argv[0]) * factor) / factor;
        // Zero or negative places return an integer, so TRUNC(-2.7) gives -2.
        if (places <= 0) return sqlite3_result_int64(ctx, static_cast<sqlite3_int64>(value));
        sqlite3_result_double(ctx, value);
    });
}

// SYSDATE and SYSTIMESTAMP both answer with the session's clock as a canonical date, with no
// fraction of a second.
void fnSysdate(sqlite3_context* ctx, int, sqlite3_value**) {
    resultText(ctx, toCanonical(nowOf(ctx)));
}

// A width of zero or less, or an empty filler, gives NULL. Text already as long as the width is
// cut down to it, so LPAD('abcdef', 3) gives 'abc'.
void pad(sqlite3_context* ctx, int argc, sqlite3_value** argv, bool left) {
    if (isOracleNull(argv[0]) || isNullArg(argv[1])) return sqlite3_result_null(ctx);
    std::string text = argText(argv[0]);
    long long width = sqlite3_value_int64(argv[1]);
    std::string filler = argc > 2 ? argText(argv[2]) : " ";
    if (width <= 0 || filler.empty()) return sqlite3_result_null(ctx);
    std::size_t n = static_cast<std::size_t>(width);
    if (text.size() >= n) return resultText(ctx, text.substr(0, n));
    std::string padding;
    while (padding.size() < n - text.size()) padding += filler;
    padding.resize(n - text.size());
    resultText(ctx, left ? padding + text : text + padding);
}

void fnLpad(sqlite3_context* ctx, int argc, sqlite3_value** argv) { pad(ctx, argc, argv, true); }
void fnRpad(sqlite3_context* ctx, int argc, sqlite3_value** argv) { pad(ctx, argc, argv, false); }

// INSTR with a start position and an occurrence, as Oracle has it (1-based, 0 = none).
void fnInstr(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    if (isOracleNull(argv[0]) || isOracleNull(argv[1])) return sqlite3_result_null(ctx);
    std::string text = argText(argv[0]);
    std::string needle = argText(argv[1]);
    long long start = argc > 2 ? sqlite3_value_int64(argv[2]) : 1;
    long long occurrence = argc > 3 ? sqlite3_value_int64(argv[3]) : 1;
    if (start < 1) return sqlite3_result_int64(ctx, 0);  // backward search is not modelled
    std::size_t pos = static_cast<std::size_t>(start - 1);
    for (long long found = 0; pos <= text.size();) {
        pos = text.find(needle, pos);
        if (pos == std::string::npos) break;
        if (++found == occurrence)
            return sqlite3_result_int64(ctx, static_cast<sqlite3_int64>(pos + 1));
        ++pos;
    }
    sqlite3_result_int64(ctx, 0);
}

// Registered under the name sim_user and answers with the session's user name.
void fnUser(sqlite3_context* ctx, int, sqlite3_value**) { resultText(ctx, contextOf(ctx).user); }

// An args value of -1 registers a function that takes any number of arguments.
struct FunctionEntry {
    const char* name;
    int args;
    void (*fn)(sqlite3_context*, int, sqlite3_value**);
    bool deterministic;
};

}  // namespace

// Each name and argument count is registered separately. Functions that read the session's clock,
// date format or user, or that depend on it, are not marked deterministic, so that SQLite does not
// reuse their results.
void registerOracleFunctions(sqlite3* db, SqlContext* context) {
    static constexpr FunctionEntry kFunctions[] = {
        {"to_char", 1, fnToChar, false},    {"to_char", 2, fnToChar, false},
        {"to_char", 3, fnToChar, false},    {"to_date", 1, fnToDate, false},
        {"to_date", 2, fnToDate, false},    {"to_date", 3, fnToDate, false},
        {"to_number", 1, fnToNumber, true}, {"nvl", 2, fnNvl, true},
        {"nvl2", 3, fnNvl2, true},          {"decode", -1, fnDecode, true},
        {"greatest", -1, fnGreatest, true}, {"least", -1, fnLeast, true},
        {"trunc", 1, fnTrunc, true},        {"trunc", 2, fnTrunc, true},
        {"sysdate", 0, fnSysdate, false},   {"systimestamp", 0, fnSysdate, false},
        {"lpad", 2, fnLpad, true},          {"lpad", 3, fnLpad, true},
        {"rpad", 2, fnRpad, true},          {"rpad", 3, fnRpad, true},
        {"instr", 3, fnInstr, true},        {"instr", 4, fnInstr, true},
        {"sim_user", 0, fnUser, false},
    };
    for (const FunctionEntry& f : kFunctions) {
        // The return code of sqlite3_create_function_v2 is not checked.
        int flags = SQLITE_UTF8 | (f.deterministic ? SQLITE_DETERMINISTIC : 0);
        sqlite3_create_function_v2(db, f.name, f.args, flags, context, f.fn, nullptr, nullptr,
                                   nullptr);
    }
}

}  // namespace sim
