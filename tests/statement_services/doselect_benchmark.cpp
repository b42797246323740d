// Measures the statement runner against the simulator: 200 DoSelect runs, beside the cost of
// the simulated sqlplus process alone running the same script. Run by hand; not part of ctest.

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>

#include "statement_services/DB_FUNC.h"
#include "tests/support/SimPair.h"

namespace {

constexpr int kRuns = 200;

double millisPerRun(qint64 totalNs) { return static_cast<double>(totalNs) / 1e6 / kRuns; }

}  // namespace

TEST(DoSelectBenchmark, RunnerOverheadBeyondTheProcess) {
    SimPair pair;
    const QString query = "select OPEN_MODE as COL1, 'DUMMY' as COL2 from v$database";

    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < kRuns; ++i) {
        QString statement = query;
        std::shared_ptr<ResultTable> table;
        ASSERT_NE(DB_FUNC::DoSelect(statement, "REMOTE", "SYS", table, "bench"), nullptr);
    }
    const qint64 runner = timer.nsecsElapsed();

    // The same script, run straight through the simulated sqlplus.
    const QString work = pair.folder.path() + "/WORK/";
    const QString script = work + "direct.sql";
    QFile file(script);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QString("set verify off\nset HEADING OFF\nset TRIMSPOOL ON\nset COLSEP |x|\n"
                       "set NULL null\nset linesize 1000\nset pagesize 1000\n"
                       "spool " +
                       work + "direct.log\n" + "connect sys/\"" + SimPair::kSysPassword +
                       "\"@PRIM_TNS as sysdba;\n" + query + ";\nexit;\n")
                   .toUtf8());
    file.close();
    timer.restart();
    for (int i = 0; i < kRuns; ++i) {
        QProcess process;
        process.setStandardInputFile(QProcess::nullDevice());
        process.setStandardOutputFile(QProcess::nullDevice());
        process.start(DB_FUNC::sqlplusProgram(), {"/nolog", "@" + script});
        ASSERT_TRUE(process.waitForFinished(10000));
    }
    const qint64 direct = timer.nsecsElapsed();

    std::printf("DoSelect through the runner: %.2f ms per run\n", millisPerRun(runner));
    std::printf("simulated sqlplus alone:     %.2f ms per run\n", millisPerRun(direct));
    std::printf("runner overhead:             %.2f ms per run\n",
                millisPerRun(runner) - millisPerRun(direct));
}
