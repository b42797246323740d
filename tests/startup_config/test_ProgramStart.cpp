// The staged Duplanexis started as a user starts it: its own program folder (a private copy),
// headless, its peer root in a temporary tree.

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <functional>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRandomGenerator>
#include <QRegularExpression>

#include "startup_config/SqliteDb.h"
#include "startup_config/modACC.h"
#include "tests/support/TestProgramFolder.h"

namespace {

// Generous: a sanitizer build starts slowly on a busy machine.
constexpr int kProgramTimeoutMs = 120000;
constexpr int kPollMs = 20;

// A primary configuration whose one service row leaves a line in `marker` each time the role
// is applied, so a start that applies the role can be counted.
class ProgramStart : public ::testing::Test {
  protected:
    void SetUp() override {
        SqliteDb db;
        db.open(folder.addConfigDatabase("host1_ORCL.mdb"));
        for (const auto& [key, value] : std::initializer_list<std::pair<const char*, const char*>>{
                 {"ROLE", "PRIMARY"},
                 {"LOCAL_SID", "ORCL"},
                 {"LOCAL_HOST_NAME", "host1"},
                 {"WEB_PORT", "0"},
                 {"SOCKET_PORT", "0"}})
            db.exec("insert into CONFIG (VAR, VAL) values (?, ?)", {key, value});
        db.exec("insert into SERVICES values (1, 'P', ?)",
                {"/bin/sh -c \"echo applied >> '" + marker + "'\""});
    }

    void start(QProcess& process, const QStringList& arguments) const {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        environment.insert("DUPLANEXIS_PEER_ROOT", folder.peerRoot());
        for (auto it = extraEnvironment.constBegin(); it != extraEnvironment.constEnd(); ++it)
            environment.insert(it.key(), it.value());
        process.setProcessEnvironment(environment);
        process.setStandardInputFile(QProcess::nullDevice());
        process.setStandardOutputFile(outputFile);
        const QString program = folder.path() + "/Duplanexis";
        if (launcher.isEmpty())
            process.start(program, arguments);
        else
            process.start(launcher.front(), launcher.mid(1) + QStringList{program} + arguments);
        ASSERT_TRUE(process.waitForStarted(kProgramTimeoutMs))
            << process.errorString().toStdString();
    }

    // Runs the program to its end; its exit code (-1 when it did not end normally).
    int run(const QString& commandLine, QString* errorOutput) const {
        return run(commandLine.isEmpty() ? QStringList() : QStringList{commandLine}, errorOutput);
    }
    // The same with the arguments as given.
    int run(const QStringList& arguments, QString* errorOutput) const {
        QProcess process;
        start(process, arguments);
        if (!process.waitForFinished(kProgramTimeoutMs)) {
            process.kill();
            process.waitForFinished();
            return -1;
        }
        *errorOutput = QString::fromLocal8Bit(process.readAllStandardError());
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }

    int timesApplied() const { return TestProgramFolder::readLines(marker).count("applied"); }

    void setConfig(const std::initializer_list<std::pair<QString, QString>>& rows) const {
        SqliteDb db;
        db.open(database);
        for (const auto& [key, value] : rows) {
            db.exec("delete from CONFIG where VAR = ?", {key});
            db.exec("insert into CONFIG (VAR, VAL) values (?, ?)", {key, value});
        }
    }

    QString logs(const char* pattern) const {
        const QDir folderOfLogs(folder.path() + "/LOG");
        QString text;
        for (const QString& log : folderOfLogs.entryList({pattern}))
            text += TestProgramFolder::readFile(folderOfLogs.filePath(log));
        return text;
    }

    // Starts the program on its configuration, waits until it has applied its role (it has
    // logged for a while by then), ends it and returns what it wrote to standard error.
    // The role's service command runs on its own, so "applied" may come before the program's
    // next lines: `logged`, when given, is waited for as well.
    QString runUntilApplied(const std::function<bool()>& logged = {}) {
        QProcess program;
        start(program, {"host1_ORCL.mdb"});
        const int before = timesApplied();
        for (int i = 0;
             i < kProgramTimeoutMs / kPollMs && (timesApplied() == before || (logged && !logged()));
             ++i)
            if (program.waitForFinished(kPollMs)) break;
        EXPECT_EQ(program.state(), QProcess::Running);
        EXPECT_EQ(timesApplied(), before + 1);
        program.kill();
        program.waitForFinished(kProgramTimeoutMs);
        return QString::fromLocal8Bit(program.readAllStandardError());
    }

    TestProgramFolder folder;
    const QString marker = folder.peerRoot() + "/applied.txt";
    const QString outputFile = folder.peerRoot() + "/stdout.txt";
    const QString database = folder.path() + "/CONFIG/host1_ORCL.mdb";
    const QString report = folder.path() + "/duplanexis_check.log";
    QHash<QString, QString> extraEnvironment;
    // The program and its arguments follow these words when set (a wrapper that runs it).
    QStringList launcher;
};

// The settings of a unit file by section: section -> key -> value (a key given twice: the last).
QHash<QString, QHash<QString, QString>> unitKeys(const QString& text) {
    QHash<QString, QHash<QString, QString>> keys;
    QString section;
    for (const QString& line : text.split('\n')) {
        if (line.startsWith('[') && line.endsWith(']'))
            section = line.mid(1, line.size() - 2);
        else if (!line.startsWith('#') && line.contains('='))
            keys[section][line.section('=', 0, 0)] = line.section('=', 1);
    }
    return keys;
}

}  // namespace

// "-install" and "-uninstall" as the program runs them: the unit goes to DUPLANEXIS_UNIT_DIR and
// "systemctl" is whatever PATH finds first, here a stub that records its arguments and exits
// with the code its "exit" file holds.
TEST_F(ProgramStart, ServiceCommandsWriteAndRemoveTheUnitWithoutApplyingTheRole) {
    const QString units = folder.peerRoot() + "/units";
    const QString stubs = folder.peerRoot() + "/bin";
    const QString calls = stubs + "/calls.txt";
    const QString exitFile = stubs + "/exit";
    ASSERT_TRUE(QDir().mkpath(units));
    ASSERT_TRUE(QDir().mkpath(stubs));
    {
        QFile stub(stubs + "/systemctl");
        ASSERT_TRUE(stub.open(QIODevice::WriteOnly));
        stub.write(("#!/bin/sh\necho \"$*\" >> '" + calls + "'\nexit $(cat '" + exitFile +
                    "' 2>/dev/null || echo 0)\n")
                       .toUtf8());
        stub.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    extraEnvironment["DUPLANEXIS_UNIT_DIR"] = units;
    extraEnvironment["PATH"] = stubs + ":" + qEnvironmentVariable("PATH");
    const QString unit = units + "/duplanexis-ORCL.service";
    const auto setExit = [&](const char* code) {
        QFile file(exitFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(code);
    };
    const auto output = [&] { return TestProgramFolder::readFile(outputFile); };

    QString errors;
    ASSERT_EQ(run("-install", &errors), 0) << errors.toStdString();
    EXPECT_EQ(output(), "Duplanexis ORCL install: SUCCESS\n");
    const QString text = TestProgramFolder::readFile(unit);
    EXPECT_TRUE(text.contains("\nDescription=Duplanexis ORCL\n")) << text.toStdString();
    EXPECT_TRUE(
        text.contains("\nExecStart=\"" + folder.path() + "/Duplanexis\" \"host1_ORCL.mdb\"\n"))
        << text.toStdString();
    EXPECT_TRUE(text.contains("\nWorkingDirectory=" + folder.path() + "\n"));
    EXPECT_TRUE(text.contains("\nEnvironment=QT_QPA_PLATFORM=offscreen\n"));
    EXPECT_FALSE(text.contains("@"));
    // A crash is followed by a new start, bounded; a start the program refuses is not repeated.
    const auto keys = unitKeys(text);
    EXPECT_EQ(keys.value("Unit").value("StartLimitIntervalSec"), "600");
    EXPECT_EQ(keys.value("Unit").value("StartLimitBurst"), "5");
    EXPECT_EQ(keys.value("Service").value("Restart"), "on-failure");
    EXPECT_EQ(keys.value("Service").value("RestartSec"), "10s");
    EXPECT_EQ(keys.value("Service").value("RestartPreventExitStatus"),
              QStringList({QString::number(modACC::kExitUsage),
                           QString::number(modACC::kExitSetupNeedsDisplay),
                           QString::number(modACC::kExitConfigurationInUse),
                           QString::number(modACC::kExitNoSuchConfiguration),
                           QString::number(modACC::kExitChoiceNeedsDisplay),
                           QString::number(modACC::kExitConfigurationUnreadable)})
                  .join(' '));
    EXPECT_EQ(TestProgramFolder::readLines(calls),
              QStringList({"daemon-reload", "enable -- duplanexis-ORCL.service"}));

    // A second install keeps the unit there and fails.
    EXPECT_EQ(run("-install", &errors), modACC::kExitServiceCommandFailed);
    EXPECT_TRUE(errors.contains("Duplanexis ORCL install: FAILD !!!")) << errors.toStdString();
    EXPECT_EQ(TestProgramFolder::readFile(unit), text);

    EXPECT_EQ(run("-uninstall", &errors), 0) << errors.toStdString();
    EXPECT_EQ(output(), "Duplanexis ORCL uninstall: SUCCESS\n");
    EXPECT_FALSE(QFileInfo::exists(unit));
    EXPECT_EQ(TestProgramFolder::readLines(calls).mid(2),
              QStringList({"disable -- duplanexis-ORCL.service", "daemon-reload"}));
    EXPECT_EQ(run("-uninstall", &errors), modACC::kExitServiceCommandFailed);
    EXPECT_TRUE(errors.contains("Duplanexis ORCL uninstall: FAILD !!!")) << errors.toStdString();

    // A service manager that refuses the unit: nothing is left behind.
    setExit("1");
    EXPECT_EQ(run("-install", &errors), modACC::kExitServiceCommandFailed);
    EXPECT_FALSE(QFileInfo::exists(unit));
    setExit("0");

    // The role stage would have started the service row and written the address scripts.
    EXPECT_EQ(timesApplied(), 0);
    EXPECT_FALSE(QFileInfo::exists(folder.path() + "/IP-SWITCH/setipORCL.txt"));
    EXPECT_FALSE(QFileInfo::exists(folder.path() + "/IP-SWITCH/unsetipORCL.txt"));

    // Without a SID there is no service name to register: nothing is written or run.
    QFile::remove(calls);
    {
        SqliteDb db;
        db.open(folder.path() + "/CONFIG/host1_ORCL.mdb");
        db.exec("update CONFIG set VAL = '' where VAR = 'LOCAL_SID'");
    }
    EXPECT_EQ(run("-install", &errors), modACC::kExitServiceCommandFailed);
    EXPECT_TRUE(errors.contains("Duplanexis  install: FAILD !!!\nLOCAL_SID is empty"))
        << errors.toStdString();
    EXPECT_TRUE(QDir(units).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(calls));
}

// A command line the program does not understand, or one that names no configuration database
// of CONFIG (a typing error, a file name followed by an option), ends the start at once with the
// reason: no lock taken, nothing applied.
TEST_F(ProgramStart, CommandLinesNotUnderstoodApplyNothing) {
    struct Case {
        QStringList arguments;
        int exitCode;
        QStringList said;
    };
    const Case cases[] = {
        {{"--help"},
         modACC::kExitUsage,
         {"command line \"--help\" not understood", "Usage: Duplanexis [<host>_<SID>.mdb"}},
        {{"-install", "host1_ORCL.mdb"},
         modACC::kExitNoSuchConfiguration,
         {"\"-install host1_ORCL.mdb\" not found in " + folder.path() + "/CONFIG/"}},
        {{"nosuch.mdb"},
         modACC::kExitNoSuchConfiguration,
         {"configuration file \"nosuch.mdb\" not found in " + folder.path() + "/CONFIG/",
          "configuration files there: \"host1_ORCL.mdb\""}},
        {{"host1_ORCL.mdb", "-install"},
         modACC::kExitNoSuchConfiguration,
         {"\"host1_ORCL.mdb -install\" not found", "-install and -uninstall take none"}},
    };
    for (const Case& c : cases) {
        QString errors;
        EXPECT_EQ(run(c.arguments, &errors), c.exitCode) << errors.toStdString();
        for (const QString& line : c.said)
            EXPECT_TRUE(errors.contains(line)) << errors.toStdString();
    }
    EXPECT_EQ(timesApplied(), 0);
    EXPECT_TRUE(QDir(folder.path() + "/CONFIG").entryList({"*.lock"}).isEmpty());
    EXPECT_TRUE(QDir(folder.path() + "/IP-SWITCH").isEmpty());
    // No configuration was taken up ("Sub Main - use <file> as config").
    const QDir logs(folder.path() + "/LOG");
    const QStringList detailLogs = logs.entryList({"*_detail.log"});
    ASSERT_FALSE(detailLogs.isEmpty());
    for (const QString& log : detailLogs)
        EXPECT_FALSE(TestProgramFolder::readFile(logs.filePath(log)).contains(" as config"));
}

TEST_F(ProgramStart, SecondStartOfAConfigurationAppliesNothing) {
    QProcess first;
    start(first, {"host1_ORCL.mdb"});
    for (int i = 0; i < kProgramTimeoutMs / kPollMs && timesApplied() == 0; ++i)
        if (first.waitForFinished(kPollMs)) break;
    ASSERT_EQ(first.state(), QProcess::Running);
    ASSERT_EQ(timesApplied(), 1);

    for (const QString command : {"host1_ORCL.mdb", ""}) {
        QString errors;
        EXPECT_EQ(run(command, &errors), modACC::kExitConfigurationInUse) << command.toStdString();
        EXPECT_TRUE(errors.contains("host1_ORCL.mdb is already in use by process " +
                                    QString::number(first.processId())))
            << errors.toStdString();
    }
    EXPECT_EQ(timesApplied(), 1);
    EXPECT_EQ(first.state(), QProcess::Running);

    first.kill();
    first.waitForFinished(kProgramTimeoutMs);
}

// Under a regional setting whose short date holds dots, the log files are named by the ISO
// date all the same; a log folder that takes no lines is told once on standard error.
TEST_F(ProgramStart, LogFilesCarryTheIsoDateAndLostLinesAreToldOnce) {
    extraEnvironment["LC_ALL"] = "de_DE.UTF-8";
    extraEnvironment["LANG"] = "de_DE.UTF-8";
    runUntilApplied([this] { return logs("*_ORCL-host1.log").contains("ACC_READ_CONFIG"); });
    const QStringList names = QDir(folder.path() + "/LOG").entryList(QDir::Files);
    const QRegularExpression isoDate("^\\d{4}-\\d{2}-\\d{2}_");
    EXPECT_FALSE(names.isEmpty());
    for (const QString& name : names)
        EXPECT_TRUE(isoDate.match(name).hasMatch()) << name.toStdString();
    for (const char* log : {"_detail.log", "_ORCL-host1.log"})
        EXPECT_EQ(names.filter(QRegularExpression(isoDate.pattern().chopped(1) + log + "$")).size(),
                  1)
            << log << ": " << names.join(' ').toStdString();

    // A plain file where the folder should be: no line can be written there, not even by root.
    // (In the C locale, whose system texts are known.)
    extraEnvironment["LC_ALL"] = "C";
    extraEnvironment["LANG"] = "C";
    ASSERT_TRUE(QDir(folder.path() + "/LOG").removeRecursively());
    {
        QFile blocker(folder.path() + "/LOG");
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    const QString told = runUntilApplied();
    EXPECT_EQ(told.count("Log lines are lost: cannot write " + folder.path() + "/LOG/"), 1)
        << told.toStdString();
    EXPECT_TRUE(told.contains(": Not a directory")) << told.toStdString();
}

// A configuration database whose settings cannot be read stops the start with the reason and
// exit code 8, before anything is applied: no address script, no service row, no socket. Nor
// can it be registered as a service.
TEST_F(ProgramStart, UnreadableConfigurationStopsTheStartBeforeAnythingIsApplied) {
    struct Case {
        const char* name;
        std::function<void()> spoil;
        const char* reason;
    };
    const Case cases[] = {
        {"no CONFIG table",
         [&] {
             SqliteDb db;
             db.open(database);
             db.exec("drop table CONFIG");
         },
         "no such table: CONFIG"},
        {"not a database",
         [&] {
             QFile file(database);
             ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
             file.write(QByteArray("this is no database\n").repeated(200));
         },
         "file is not a database"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.spoil();
        QString errors;
        EXPECT_EQ(run("host1_ORCL.mdb", &errors), modACC::kExitConfigurationUnreadable);
        const QString said = "Sub Main - the settings cannot be read from " + database + ": " +
                             c.reason + " - not started, nothing applied";
        EXPECT_TRUE(errors.contains(said)) << errors.toStdString();
        const QDir logs(folder.path() + "/LOG");
        QString errorLog;
        for (const QString& log : logs.entryList({"*_E-R-R-O-R.log"}))
            errorLog += TestProgramFolder::readFile(logs.filePath(log));
        EXPECT_TRUE(
            errorLog.contains("modACC.ACC_READ_CONFIG() -  - 3709:The settings could not "
                              "be read from " +
                              database + ": " + c.reason))
            << errorLog.toStdString();

        EXPECT_EQ(run("-install", &errors), modACC::kExitServiceCommandFailed);
        EXPECT_TRUE(
            errors.contains("the settings cannot be read from " + database + ": " + c.reason))
            << errors.toStdString();
    }
    EXPECT_EQ(timesApplied(), 0);
    EXPECT_TRUE(QDir(folder.path() + "/IP-SWITCH").isEmpty());
}

// The service manager starts the program again after a crash and leaves it stopped after a
// stop: the stop (SIGTERM) ends it with exit code 0, an abort never does.
TEST_F(ProgramStart, StopEndsWithZeroAndAnAbortDoesNot) {
    for (const int signal : {SIGTERM, SIGABRT}) {
        SCOPED_TRACE(signal);
        QProcess program;
        start(program, {"host1_ORCL.mdb"});
        // The stop request is taken once the load has applied the role and logged the cluster
        // address's state.
        const auto loaded = [&] {
            QString text;
            const QDir logs(folder.path() + "/LOG");
            for (const QString& log : logs.entryList({"*_detail.log"}))
                text += TestProgramFolder::readFile(logs.filePath(log));
            return text.count("Func Logging - Public IP is ");
        };
        const int before = loaded();
        for (int i = 0; i < kProgramTimeoutMs / kPollMs && loaded() == before; ++i)
            if (program.waitForFinished(kPollMs)) break;
        ASSERT_EQ(program.state(), QProcess::Running);
        ASSERT_EQ(::kill(static_cast<pid_t>(program.processId()), signal), 0);
        ASSERT_TRUE(program.waitForFinished(kProgramTimeoutMs));
        const bool clean = program.exitStatus() == QProcess::NormalExit && program.exitCode() == 0;
        EXPECT_EQ(clean, signal == SIGTERM)
            << "status " << program.exitStatus() << ", code " << program.exitCode();
    }
}

namespace {

// The self-check as the operator runs it. With an Oracle home that holds no sqlplus (and none on
// the PATH), each logon section of the report says which program could not be started. On a
// configuration database of random bytes it checks nothing and ends as a start on it ends:
// exit code 8, the reason on standard error and in the report.
TEST_F(ProgramStart, CheckConfigNamesWhatFailedAndRefusesAnUnreadableConfiguration) {
    const QString home = folder.peerRoot() + "/oracle";
    setConfig({{"LOCAL_IP", "127.0.0.1"}, {"REMOTE_IP", "127.0.0.1"}, {"ORA_HOME", home}});
    extraEnvironment["PATH"] = "/usr/bin:/bin";
    QString errors;
    ASSERT_EQ(run("-check_config", &errors), 0) << errors.toStdString();
    const QStringList lines = TestProgramFolder::readLines(report);
    const QString notStarted =
        "sqlplus could not be started: no program " + home + "/bin/sqlplus; sqlplus on the PATH: ";
    for (const QString section :
         {"Connect Database sqlplus Local", "Connect Database sqlplus Remote"}) {
        const qsizetype at = lines.indexOf(section);
        ASSERT_GE(at, 0) << section.toStdString();
        EXPECT_TRUE(lines.value(at + 3).startsWith("\t>> " + notStarted))
            << lines.value(at + 3).toStdString();
    }
    EXPECT_TRUE(
        logs("*_E-R-R-O-R.log").contains("frm_check_config.T_check_Timer() -  - 53:" + notStarted));

    {
        QFile file(database);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QRandomGenerator bytes(20261215);
        QByteArray noise(64 * 1024, '\0');
        bytes.fillRange(reinterpret_cast<quint32*>(noise.data()), noise.size() / 4);
        file.write(noise);
    }
    EXPECT_EQ(run("-check_config", &errors), modACC::kExitConfigurationUnreadable);
    const QString reason = database + ": file is not a database";
    EXPECT_TRUE(errors.contains("the settings cannot be read from " + reason))
        << errors.toStdString();
    const QString text = TestProgramFolder::readFile(report);
    EXPECT_TRUE(
        text.contains("\nThe settings cannot be read from " + reason + " - nothing checked\n"))
        << text.toStdString();
    for (const char* check : {"Role: ", "ping local", "dir local", "Connect Database"})
        EXPECT_FALSE(text.contains(check)) << check;
    EXPECT_EQ(timesApplied(), 0);
}

// The self-check's pings run by a user without the right to raw sockets, in a network namespace
// of its own: the unprivileged ICMP socket is used where net.ipv4.ping_group_range lets the
// user's group have one; where it does not, the report says that no ping could be sent, not that
// the host did not answer.
TEST_F(ProgramStart, PingWithoutRawSocketsUsesTheUnprivilegedSocketOrSaysWhyNot) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root: to make a network namespace and run the program as nobody";
    setConfig({{"LOCAL_IP", "127.0.0.1"}, {"REMOTE_IP", "127.0.0.2"}});
    // The user runs the program in its own folder, which it must be able to write.
    QProcess chown;
    chown.start("chown", {"-R", "65534:65534", QFileInfo(folder.path()).path()});
    ASSERT_TRUE(chown.waitForFinished(kProgramTimeoutMs) && chown.exitCode() == 0);
    extraEnvironment["LC_ALL"] = "C";
    extraEnvironment["HOME"] = folder.peerRoot();
    const QString notSent =
        "could not ping: no ICMP socket: raw socket: Operation not permitted (needs CAP_NET_RAW), "
        "unprivileged ICMP socket: Permission denied (this process's groups are not in "
        "net.ipv4.ping_group_range)";
    const struct {
        const char* groups;
        QString answer;
    } cases[] = {{"65534 65534", "OK"}, {"1 0", notSent}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.groups);
        launcher = {"unshare",
                    "--net",
                    "sh",
                    "-c",
                    "ip link set lo up && echo \"$1\" > /proc/sys/net/ipv4/ping_group_range && "
                    "shift && exec setpriv --reuid=65534 --regid=65534 --clear-groups \"$@\"",
                    "sh",
                    c.groups};
        QFile::remove(report);
        QString errors;
        ASSERT_EQ(run("-check_config", &errors), 0) << errors.toStdString();
        const QStringList lines = TestProgramFolder::readLines(report);
        EXPECT_TRUE(lines.contains("ping local 127.0.0.1 : " + c.answer))
            << lines.join('\n').toStdString();
        EXPECT_TRUE(lines.contains("ping remote 127.0.0.2 : " + c.answer));
    }
}

}  // namespace
