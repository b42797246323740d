#include "sim_fixture.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

extern char** environ;

namespace simtest {

namespace {

// Closes a descriptor when it goes out of scope.
struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) close(fd);
    }
};

pid_t spawn(const std::vector<std::string>& argv, int stdoutFd, int stderrFd,
            const std::string& input = "/dev/null") {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
    if (stdoutFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, stdoutFd, 1);
    else
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    if (stderrFd >= 0) posix_spawn_file_actions_adddup2(&actions, stderrFd, 2);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

std::string drain(int fd) {
    std::string text;
    char buffer[4096];
    ssize_t n = 0;
    while ((n = read(fd, buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<std::size_t>(n));
    return text;
}

}  // namespace

RunResult run(const std::vector<std::string>& argv, const std::filesystem::path& input) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return {};
    Fd readEnd{pipeFds[0]};
    pid_t pid = -1;
    {
        Fd writeEnd{pipeFds[1]};
        pid = spawn(argv, writeEnd.fd, -1, input.string());
    }
    if (pid < 0) return {};
    RunResult result;
    result.out = drain(readEnd.fd);
    int status = 0;
    waitpid(pid, &status, 0);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

Child::Child(const std::vector<std::string>& argv) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return;
    stderrFd_ = pipeFds[0];
    Fd writeEnd{pipeFds[1]};
    pid_ = spawn(argv, -1, writeEnd.fd);
}

Child::~Child() {
    kill();
    if (stderrFd_ >= 0) close(stderrFd_);
}

bool Child::waitForStderr(const std::string& text) {
    std::string seen;
    char buffer[256];
    ssize_t n = 0;
    while ((n = read(stderrFd_, buffer, sizeof buffer)) > 0) {
        seen.append(buffer, static_cast<std::size_t>(n));
        if (seen.find(text) != std::string::npos) return true;
    }
    return false;
}

bool Child::running() {
    if (reaped_ || pid_ < 0) return false;
    pid_t r = waitpid(pid_, &status_, WNOHANG);
    if (r == pid_) reaped_ = true;
    return r == 0;
}

int Child::wait() {
    if (!reaped_ && pid_ > 0) {
        waitpid(pid_, &status_, 0);
        reaped_ = true;
    }
    return status_;
}

void Child::kill() {
    if (!reaped_ && pid_ > 0) {
        ::kill(pid_, SIGKILL);
        wait();
    }
}

std::string readFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string scriptArgument(const std::filesystem::path& script) {
    std::string argument(1, '@');
    argument += script.string();
    return argument;
}

std::string fold(const std::string& spool) {
    std::string out;
    for (std::size_t i = 0; i < spool.size(); ++i) {
        if (spool[i] == ' ') {
            std::size_t end = spool.find_first_not_of(' ', i);
            if (end != std::string::npos && spool.compare(end, 3, "|x|") == 0) {
                out += ' ';
                i = end - 1;
                continue;
            }
        }
        out += spool[i];
    }
    return out;
}

std::string doSelectHeader(const std::string& spool) {
    return "set verify off\nset HEADING OFF\nset TRIMSPOOL ON\nset COLSEP '|x|'\n"
           "set NULL null\nset linesize 32767\nset pagesize 1000\n"
           "COL COL1 FORMAT A514 TRUNCATED\nCOL COL2 FORMAT A514 TRUNCATED\n"
           "COL COL3 FORMAT A514 TRUNCATED\nCOL COL4 FORMAT A514 TRUNCATED\n"
           "COL COL5 FORMAT A514 TRUNCATED\nspool " +
           spool + "\n";
}

void SimTest::SetUp() {
    char pattern[] = "/tmp/simtest-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    setenv("ORACLE_HOME", SIM_ORACLE_HOME, 1);
    setenv("ORACLE_SID", "ORCL", 1);
    setenv("DUPLANEXIS_SIM_CONFIG", (dir_ / "sim.conf").c_str(), 1);
    setenv("DUPLANEXIS_PEER_ROOT", (dir_ / "peer").c_str(), 1);
    setenv("DUPLANEXIS_SIM_HOST", "10.0.0.2", 1);
    std::vector<std::string> args = {"create-pair",
                                     "--sid",
                                     "ORCL",
                                     "--primary",
                                     "PRIM",
                                     "--primary-host",
                                     "10.0.0.1",
                                     "--standby",
                                     "STBY",
                                     "--standby-host",
                                     "10.0.0.2",
                                     "--primary-alias",
                                     "PRIM_TNS",
                                     "--standby-alias",
                                     "STBY_TNS",
                                     "--clock",
                                     "2024-05-17 14:00:00"};
    for (const std::string& o : pairOptions()) args.push_back(o);
    RunResult created = simctl(args);
    ASSERT_EQ(created.exitCode, 0) << created.out;
}

void SimTest::TearDown() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
}

RunResult SimTest::simctl(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {SIM_SIMCTL};
    argv.insert(argv.end(), args.begin(), args.end());
    return run(argv);
}

std::string SimTest::sqlplus(const std::string& script) {
    std::filesystem::path file = dir_ / "script.sql";
    std::ofstream(file, std::ios::trunc) << script;
    std::filesystem::remove(spoolPath());
    run({std::string(SIM_ORACLE_HOME) + "/bin/sqlplus", "-s", "/nolog", scriptArgument(file)});
    return readFile(spoolPath());
}

std::filesystem::path SimTest::host(const std::string& address, const std::string& path) const {
    return dir_ / "peer" / address / std::filesystem::path(path).relative_path();
}

std::string SimTest::show(const std::string& db, const std::string& key) {
    std::istringstream lines(simctl({"show", db}).out);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
    }
    return "<no " + key + ">";
}

std::string SimTest::sysdbaOn(const std::string& address, const std::string& statements) {
    setenv("DUPLANEXIS_SIM_HOST", address.c_str(), 1);
    const std::string out = fold(sqlplus(doSelectHeader(spoolPath().string()) +
                                         "connect sys/sys as sysdba;\n" + statements + "exit;\n"));
    setenv("DUPLANEXIS_SIM_HOST", "10.0.0.2", 1);
    return out;
}

}  // namespace simtest
