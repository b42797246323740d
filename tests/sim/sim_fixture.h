// Test fixture for end-to-end simulator tests: a private temporary tree (configuration,
// state folders, peer root), a primary "PRIM" on 10.0.0.1 and its mounted standby "STBY"
// on 10.0.0.2 (this host), and helpers that run the staged sqlplus and simctl.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace simtest {

struct RunResult {
    int exitCode = -1;
    std::string out;
};

// Runs a program without a shell, stdin from `input`, stdout captured.
RunResult run(const std::vector<std::string>& argv,
              const std::filesystem::path& input = "/dev/null");

// A started child whose stderr can be read line by line; killed and reaped on destruction.
class Child {
  public:
    explicit Child(const std::vector<std::string>& argv);
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    // Blocks until stderr holds text, or until stderr closes (false).
    bool waitForStderr(const std::string& text);
    bool running();
    int wait();
    void kill();
    pid_t pid() const { return pid_; }

  private:
    pid_t pid_ = -1;
    int stderrFd_ = -1;
    bool reaped_ = false;
    int status_ = 0;
};

std::string readFile(const std::filesystem::path& file);
// "@<script>" as sqlplus takes it.
std::string scriptArgument(const std::filesystem::path& script);
// Folds the column padding before each "|x|" to one blank.
std::string fold(const std::string& spool);
// The script header the program's statement runner writes.
std::string doSelectHeader(const std::string& spool);

class SimTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;
    virtual std::vector<std::string> pairOptions() const { return {}; }

    RunResult simctl(const std::vector<std::string>& args);
    // Writes the script and runs "sqlplus -s /nolog @script"; gives the spool's text
    // when the script spools to spoolPath().
    std::string sqlplus(const std::string& script);
    std::filesystem::path spoolPath() const { return dir_ / "out.log"; }
    std::filesystem::path host(const std::string& address, const std::string& path) const;
    std::string show(const std::string& db, const std::string& key);
    // A DoSelect-like run as SYS on `address`'s own instance (bequeath logon); the spool folded.
    std::string sysdbaOn(const std::string& address, const std::string& statements);

    std::filesystem::path dir_;
};

}  // namespace simtest
