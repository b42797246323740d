// Measures the statement runner against the simulator: DoSelect runs beside the simulated
// sqlplus alone running the same script, started the same way (same program, arguments and
// environment, through the same process facility). Both sides check every run's answer, so a
// side that stopped early cannot pass for a fast one. The two are measured in turns, so a load
// that comes and goes on the machine weighs on both alike. Run by hand; not part of ctest.

#include <gtest/gtest.h>

#include <cstdio>

#include <QElapsedTimer>
#include <QFile>

#include "platform/Processes.h"
#include "platform/ProgramFolder.h"
#include "shared_state/Globals.h"
#include "statement_services/DB_FUNC.h"
#include "tests/support/SimPair.h"

namespace {

constexpr int kRuns = 200;
constexpr int kWarmUpRuns = 5;
const QString kQuery = QStringLiteral("select OPEN_MODE as COL1, 'DUMMY' as COL2 from v$database");
// The primary's open mode, as both sides must read it.
const QString kAnswer = QStringLiteral("READ WRITE");

double millisPerRun(qint64 totalNs) { return static_cast<double>(totalNs) / 1e6 / kRuns; }

// One DoSelect on the primary; true when it answered the open mode.
bool runnerRun() {
    QString statement = kQuery;
    std::shared_ptr<ResultTable> table;
    return DB_FUNC::DoSelect(statement, "REMOTE", "SYS", table, "bench") != nullptr &&
           table->field("COL1") == kAnswer;
}

// The script DoSelect writes for the same statement: the same lines, the same logon.
QByteArray runnerScript(const QString& spool) {
    const ConfigValues& c = g::Config;
    const QStringList lines = {
        "set verify off",
        "set HEADING OFF",
        "set TRIMSPOOL ON",
        "set COLSEP '|x|'",
        "set NULL null",
        "set linesize 32767",
        "set pagesize 1000",
        "COL COL1 FORMAT A514 TRUNCATED",
        "COL COL2 FORMAT A514 TRUNCATED",
        "COL COL3 FORMAT A514 TRUNCATED",
        "COL COL4 FORMAT A514 TRUNCATED",
        "COL COL5 FORMAT A514 TRUNCATED",
        "spool " + spool,
        "connect " + c.SYS_USER + "/\"" + c.SYS_PASS + "\"@" + c.REMOTE_TNS + " as sysdba;",
        kQuery + ";",
        "exit;"};
    return (lines.join('\n') + '\n').toUtf8();
}

// The bare process: sqlplus on the script as DoSelect starts it, waited for; true when its
// spool holds the answer.
bool bareRun(const platform::ProcessSpec& spec, const QString& spool) {
    QFile::remove(spool);
    QString error;
    const qint64 pid = platform::processes().start(spec, &error);
    if (pid == 0 || !platform::processes().waitForEnd(pid, 10000)) return false;
    QFile file(spool);
    if (!file.open(QIODevice::ReadOnly)) return false;
    for (const QByteArray& line : file.readAll().split('\n'))
        if (line.contains("|x|") && line.split('|').first().trimmed() == kAnswer.toUtf8())
            return true;
    return false;
}

}  // namespace

TEST(DoSelectBenchmark, RunnerOverheadBeyondTheProcess) {
    SimPair pair;
    const QString work = platform::subFolder("WORK");
    const QString script = work + "direct.sql";
    const QString spool = work + "direct.log";
    QFile file(script);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(runnerScript(spool));
    file.close();
    const platform::ProcessSpec spec{
        DB_FUNC::sqlplusProgram(),
        {"/nolog", "@" + script},
        {"ORACLE_HOME=" + g::Config.ORA_HOME, "ORACLE_SID=" + g::Config.LOCAL_SID}};

    for (int i = 0; i < kWarmUpRuns; ++i) {
        ASSERT_TRUE(runnerRun()) << "DoSelect gave no answer";
        ASSERT_TRUE(bareRun(spec, spool)) << "the bare sqlplus run gave no answer";
    }
    qint64 runner = 0;
    qint64 bare = 0;
    QElapsedTimer timer;
    for (int i = 0; i < kRuns; ++i) {
        timer.start();
        ASSERT_TRUE(runnerRun()) << "DoSelect gave no answer in run " << i;
        runner += timer.nsecsElapsed();
        timer.start();
        ASSERT_TRUE(bareRun(spec, spool)) << "the bare sqlplus run gave no answer in run " << i;
        bare += timer.nsecsElapsed();
    }

    std::printf("DoSelect through the runner: %.2f ms per run\n", millisPerRun(runner));
    std::printf("simulated sqlplus alone:     %.2f ms per run\n", millisPerRun(bare));
    std::printf("runner overhead:             %.2f ms per run (runner / bare = %.2f)\n",
                millisPerRun(runner) - millisPerRun(bare),
                static_cast<double>(runner) / static_cast<double>(bare));
}
