#pragma once

#include <gtest/gtest.h>

#include <QTcpServer>

#include "controller/MainController.h"
#include "platform/StopSignals.h"
#include "shared_state/Globals.h"
#include "shared_state/frm_MAIN_State.h"
#include "startup_config/modACC.h"
#include "startup_config/modLOG.h"
#include "tests/controller/ControllerFakes.h"
#include "tests/support/FakeClock.h"
#include "tests/support/FakeProcesses.h"
#include "tests/support/TestProgramFolder.h"

// The main window's handlers on a private program folder with a configuration database, a
// clock that never really sleeps, recorded processes, a recording engine and windows.
class ControllerTest : public ::testing::Test {
  protected:
    ControllerTest() {
        folder.addConfigDatabase("host1_ORCL.mdb");
        g::ConfigFile = "host1_ORCL.mdb";
        g::ExeName = "Duplanexis";
        frm_MAIN_State::zipReplyPort = 0;
        modACC::ACC_Connect();
        g::Config.LOCAL_SID = "ORCL";
        g::Config.SMTP_ENABLED = "false";
        controller();  // wires the handlers to the state
    }
    ~ControllerTest() override {
        platform::unwatchStopSignals();
        frm_MAIN_State::zipReplyPort = 49157;
    }

    static frm_MAIN_State& state() { return mainState(); }
    // Stops the timers that run from the start, so that only the test's own ticks come while it
    // lets events run.
    static void onlyOwnTicks() {
        for (WindowTimer* timer : {&state().Timer1, &state().T_DBPing, &state().T_ROLE_STORE})
            timer->setEnabled(false);
    }
    static MainController& controller() { return mainController(); }

    void set(const QString& key, const QString& value) {
        modACC::ACC_Do("delete from CONFIG where VAR = ?", {key});
        modACC::ACC_Do("insert into CONFIG (VAR, VAL) values (?, ?)", {key, value});
    }

    // The messages of the function log, oldest first.
    static QStringList functionLog() {
        const QString text = TestProgramFolder::readFile(modLOG::functionLogPath());
        QStringList entries;
        for (const QString& block : text.split(QString(73, '-') + "\n", Qt::SkipEmptyParts))
            entries << block.section('\n', 1).chopped(1);
        return entries;
    }
    static QStringList errorLog() { return TestProgramFolder::readLines(modLOG::errorLogPath()); }

    // A loopback port on which nothing listens.
    static quint16 closedPort() {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        const quint16 port = probe.serverPort();
        probe.close();
        return port;
    }

    TestProgramFolder folder;
    FakeClock clock;
    FakeProcesses processes;
    RecordingEngine engine;
    RecordingWindows windows;
    FakePrompt prompt;
};
