// The SQL*Plus side of the simulator: reads commands and statements from scripts and
// standard input, keeps the SET/COLUMN/SPOOL state, connects to simulated databases and
// writes their answers to standard output and the spool file as SQL*Plus does.
#pragma once

#include <fstream>
#include <istream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sim/oracle_db.h"
#include "sim/result_format.h"
#include "sim/sim_config.h"

namespace sim {

// Where output goes: the terminal (unless TERMOUT is off in a script) and the spool.
class OutputSink {
  public:
    void line(const std::string& text, bool report = false);
    void lines(const std::vector<std::string>& texts);
    void prompt(const std::string& text);  // no line end
    bool openSpool(const std::string& path, bool append);
    void closeSpool();
    bool spooling() const { return spool_ != nullptr; }
    const std::string& spoolName() const { return spoolName_; }

    bool termout = true;
    bool inScript = false;
    bool trimout = true;
    bool trimspool = false;
    int linesize = 80;

  private:
    std::unique_ptr<std::ofstream> spool_;
    std::string spoolName_;
};

class SqlPlusSession {
  public:
    SqlPlusSession(SimConfig config, bool silent);

    void banner();
    // Runs a script file; false when it could not be opened.
    bool runScript(const std::string& path);
    // Reads commands from a stream until EXIT or its end, prompting unless silent.
    void runInteractive(std::istream& in);
    void connect(const std::string& arguments);
    bool exited() const { return exitCode_.has_value(); }
    int finish();  // closes the spool, prints the farewell, gives the exit code

  private:
    void processLine(const std::string& line);
    void refuseCarriageReturn(const std::string& line);
    void runCommand(const std::string& line);
    void runStatement(const std::string& statement);
    void runPlsql(const std::string& block);
    bool isCommand(const std::string& word, const char* name, std::size_t minimum) const;
    void set(const std::string& arguments);
    void setColsep(const std::string& written, const std::string& value);
    void setRecsep(const std::string& value);
    void column(const std::string& arguments);
    void spool(const std::string& arguments);
    void startup(const std::string& arguments);
    void shutdown(const std::string& arguments);
    void recover(const std::string& arguments);
    void exitCommand(const std::string& arguments);
    void whenever(const std::string& arguments);
    void show(const std::string& arguments);
    void printError(const std::string& statement, const Reply& reply);
    void printMessage(const Reply& reply);
    void hangIfConfigured();
    [[noreturn]] void waitForever(const std::vector<std::string>& note);
    void waitForConnectTimeout();
    bool requireConnection();
    void afterSqlError();

    SimConfig config_;
    std::string thisHost_;
    bool silent_;
    OutputSink out_;
    DisplaySettings display_;
    bool echo_ = false;
    bool sqlBlankLines_ = false;

    // Statement being collected across lines.
    std::vector<std::string> buffer_;
    bool collecting_ = false;
    bool plsql_ = false;
    std::string lastStatement_;

    // Connection: a database, or an idle instance nobody configured.
    std::unique_ptr<OracleDatabase> db_;
    bool connected_ = false;
    SessionState state_;
    std::string user_;

    std::optional<int> sqlErrorExit_;
    std::optional<int> exitCode_;
    int scriptDepth_ = 0;
};

}  // namespace sim
