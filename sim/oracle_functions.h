// Oracle's built-in functions that the program's SQL uses, registered in SQLite, and
// the date model behind them. Dates travel through SQLite as canonical text
// "YYYY-MM-DD HH24:MI:SS", which sorts and compares like the dates themselves.
#pragma once

#include <sqlite3.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace sim {

// An error whose text is a complete Oracle message line ("ORA-01861: ...").
class OracleError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

struct DateTime {
    int year = 2000;
    int month = 1;
    int day = 1;
    int hour = 0;
    int minute = 0;
    int second = 0;
};

// Per-session values the functions read: the session's NLS_DATE_FORMAT, the clock
// (fixed when a test set one), and the logged-on user.
struct SqlContext {
    std::string nlsDateFormat = "DD-MON-RR";
    std::string now;  // canonical text
    std::string user;
};

std::optional<DateTime> parseCanonical(std::string_view text);
std::string toCanonical(const DateTime& value);
// Formats with an Oracle date mask such as 'DD.MM.YYYY hh24:mi:ss'.
std::string formatDate(const DateTime& value, std::string_view mask);
// Parses with an Oracle date mask; throws OracleError with Oracle's message on mismatch.
DateTime parseDate(std::string_view text, std::string_view mask, const DateTime& now);
// Whole seconds between two dates (b - a).
long long secondsBetween(const DateTime& a, const DateTime& b);
DateTime addSeconds(const DateTime& value, long long seconds);
std::string localNowCanonical();

void registerOracleFunctions(sqlite3* db, SqlContext* context);

}  // namespace sim
