#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include <QDir>
#include <QFile>

#include "platform/OperatorPrompt.h"
#include "shared_state/Globals.h"
#include "shared_state/frm_MAIN_State.h"
#include "standby_engine/modORAERROR.h"
#include "standby_engine/primary.h"
#include "startup_config/modACC.h"
#include "startup_config/modLOG.h"
#include "startup_config/modTOOLS.h"
#include "statement_services/modZipArchive.h"
#include "tests/statement_services/LoopbackSmtpServer.h"
#include "tests/support/FakeClock.h"
#include "tests/support/SimPair.h"
#include "tests/support/TestProgramFolder.h"

namespace {

const QString kPrimaryIp = SimPair::kPrimaryIp;
const QString kBdump = "/u01/admin/ORCL/bdump/";
const QString kAlertLog = kBdump + "alert_ORCL.log";

// Answers the operator's questions as the test says and records them.
class ScriptedPrompt final : public platform::OperatorPrompt {
  public:
    explicit ScriptedPrompt(bool answer) : answer_(answer) { platform::setOperatorPrompt(this); }
    ~ScriptedPrompt() override { platform::setOperatorPrompt(nullptr); }

    void inform(const QString&, const QString&, Icon) override {}
    bool ask(const QString& text, const QString& title, Icon icon,
             bool defaultWithoutOperator) override {
        EXPECT_EQ(icon, Icon::None);
        texts << text;
        titles << title;
        defaults.push_back(defaultWithoutOperator);
        if (whileAsking) whileAsking();
        return answer_;
    }

    QStringList texts, titles;
    std::vector<bool> defaults;
    // Runs while the question is open, as other events do.
    std::function<void()> whileAsking;

  private:
    bool answer_;
};

// The configuration database, the settings the gate reads and the log readers, over either a
// plain program folder or a simulated pair's.
class EngineLogs {
  public:
    explicit EngineLogs(const TestProgramFolder& folder) : folder_(folder) {
        folder.addConfigDatabase("mirror1_ORCL.mdb");
        g::ConfigFile = "mirror1_ORCL.mdb";
        modACC::ACC_Connect();
        g::DetailLog = true;
        g::Config.ROLE = "MIRROR";
        g::Config.LOCAL_SID = "ORCL";
        g::Config.REMOTE_IP = kPrimaryIp;
        g::Config.ALERT_LOG = kAlertLog;
        g::Config.PRE_ERROR_DETECT = "true";
        g::Config.SMTP_ENABLED = "false";
    }

    QString alertLogFile(const QString& path = kAlertLog) const {
        return folder_.peerRoot() + "/" + kPrimaryIp + path;
    }
    void writeAlertLog(const QString& text, const QString& path = kAlertLog) const {
        QDir().mkpath(QFileInfo(alertLogFile(path)).path());
        QFile file(alertLogFile(path));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text.toUtf8());
    }
    static void tolerate(const QStringList& codes) {
        for (const QString& code : codes)
            modACC::ACC_Do("insert into ORA_ERROR values (?)", {code});
    }
    static QStringList toleratedCodes() {
        QStringList codes;
        auto rows = modACC::ACC_RS_FILL("select O_ERROR from ORA_ERROR");
        for (int i = 0; i < rows->recordCount(); ++i) {
            rows->moveTo(i);
            codes << rows->text("O_ERROR");
        }
        return codes;
    }

    // The messages of the function log, oldest first, each without its time stamp.
    static QStringList functionLog() {
        const QString text = TestProgramFolder::readFile(modLOG::functionLogPath());
        QStringList entries;
        for (const QString& block : text.split(QString(73, '-') + "\n", Qt::SkipEmptyParts))
            entries << block.section('\n', 1).chopped(1);
        return entries;
    }
    // The detail log's messages, without their time stamps.
    static QStringList detailLog() {
        QStringList messages;
        for (const QString& line : TestProgramFolder::readLines(modLOG::detailLogPath()))
            messages << line.section(" - ", 1);
        return messages;
    }
    static QStringList errorLog() { return TestProgramFolder::readLines(modLOG::errorLogPath()); }

  private:
    const TestProgramFolder& folder_;
};

// ---------------------------------------------------------------------------------------------
// The alert-log gate and the alert-log archive (modORAERROR), on files only

class AlertLogTest : public ::testing::Test {
  protected:
    TestProgramFolder folder;
    FakeClock clock;
    EngineLogs logs{folder};
};

TEST_F(AlertLogTest, GateReportsTheFirstUntoleratedCode) {
    struct Case {
        const char* name;
        QString log;
        QStringList tolerated;
        QString code;
    };
    const Case cases[] = {
        {"clean log", "Mon Dec 14 07:03:22 2026\nCompleted: ALTER DATABASE OPEN\n", {}, "0"},
        {"tolerated code",
         "ORA-00312: online log 1 thread 1: '/u01/oradata/ORCL/redo01.log'\n",
         {"ORA-00312"},
         "0"},
        // The code itself is reported, not the text in front of it.
        {"code after other text",
         "Errors in file orcl_arc0_4711.trc: ORA-19504: failed\n",
         {},
         "ORA-19504"},
        {"first of two",
         "ORA-01578: ORACLE data block corrupted\nORA-01110: data file 4\n",
         {},
         "ORA-01578"},
        {"each comma part is an item",
         "ORA-00312: online log 1, ORA-00313: open failed\n",
         {"ORA-00312"},
         "ORA-00313"},
        {"quoted item keeps its commas",
         "\"ORA-00312: online log 1, ORA-00313: open failed\"\n",
         {"ORA-00312"},
         "0"},
        {"empty tolerated code tolerates all", "ORA-01578: block corrupted\n", {""}, "0"},
        {"CR LF line ends",
         "ORA-00312: x\r\nORA-00257: archiver error\r\n",
         {"ORA-00312"},
         "ORA-00257"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        modACC::ACC_Do("delete from ORA_ERROR");
        EngineLogs::tolerate(c.tolerated);
        logs.writeAlertLog(c.log);
        EXPECT_EQ(modORAERROR::check_alert_log(), c.code);
        EXPECT_EQ(mainState().lbl_PROCESS.caption(), "");
    }
    EXPECT_TRUE(EngineLogs::errorLog().isEmpty());
}

TEST_F(AlertLogTest, UntoleratedItemIsMailedAndLoggedOnce) {
    LoopbackSmtpServer server;
    g::Config.SMTP_ENABLED = "true";
    g::Config.SMTP_SERVER = "127.0.0.1:" + QString::number(server.port());
    g::Config.SMTP_SENDER_MAIL = "dx@example.com";
    g::Config.SMTP_RECIPIENT_MAIL = "dba@example.com";
    logs.writeAlertLog("ORA-01578: ORACLE data block corrupted\nORA-01110: data file 4\n");
    server.start();
    EXPECT_EQ(modORAERROR::check_alert_log(), "ORA-01578");
    server.finish();

    EXPECT_TRUE(server.data.contains("ORA-ERROR mirroring stopped"));
    EXPECT_TRUE(server.data.contains("ORA-01578: ORACLE data block corrupted"));
    EXPECT_FALSE(server.data.contains("ORA-01110"));
    EXPECT_EQ(EngineLogs::functionLog().filter("ORA Error: ").join('|'),
              "ORA Error: ORA-01578: ORACLE data block corrupted");
}

TEST_F(AlertLogTest, UnreadableAlertLogLetsTheSwitchGoOn) {
    for (const QString& setting : {kBdump + "missing.log", kBdump}) {
        SCOPED_TRACE(setting.toStdString());
        QDir().mkpath(logs.alertLogFile(kBdump));
        g::Config.ALERT_LOG = setting;
        const qsizetype before = EngineLogs::errorLog().size();
        EXPECT_EQ(modORAERROR::check_alert_log(), "0");
        const QStringList errors = EngineLogs::errorLog().mid(before);
        ASSERT_EQ(errors.size(), 1);
        EXPECT_TRUE(errors[0].contains("modORAERROR.check_alert_log() -  - "));
    }
}

TEST_F(AlertLogTest, GateLeavesAHeldMarkerAlone) {
    logs.writeAlertLog("ORA-01578: block corrupted\n");
    mainState().lbl_PROCESS.setCaption("copy arc");
    EXPECT_EQ(modORAERROR::check_alert_log(), "");
    EXPECT_EQ(mainState().lbl_PROCESS.caption(), "copy arc");
}

TEST_F(AlertLogTest, AlertLogIsZippedAndCleared) {
    struct Case {
        const char* name;
        QString setting;
        QString zipped;   // the file that is archived and cleared
        QString archive;  // where the archive lands
    };
    // With a file path the archive's name begins with the log's own name; with a folder the
    // first alert*.log in name order is taken. The file to zip is there: no time passes before
    // the zip.
    const Case cases[] = {
        {"file", kAlertLog, kAlertLog, kAlertLog + "alert_20261214_103000.zip"},
        {"folder", kBdump, kBdump + "alert_ABC.log", kBdump + "alert_20261214_103000.zip"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clock.set(QDateTime(QDate(2026, 12, 14), QTime(10, 30, 0)));
        logs.writeAlertLog("ORA-01578: corrupted\n", kAlertLog);
        logs.writeAlertLog("ORA-00257: archiver stuck\n", kBdump + "alert_ABC.log");
        logs.writeAlertLog("not an alert log\n", kBdump + "abc.log");
        const QString original = TestProgramFolder::readFile(logs.alertLogFile(c.zipped));
        std::vector<unsigned> colours;
        const QMetaObject::Connection watch =
            QObject::connect(&mainState().cmd_ZIP_ALERT, &UiButton::changed,
                             [&] { colours.push_back(mainState().cmd_ZIP_ALERT.backColor()); });
        g::Config.ALERT_LOG = c.setting;

        modORAERROR::zip_alert_log();

        const QString archive = logs.alertLogFile(c.archive);
        const QString unpacked = folder.path() + "/WORK/" + c.name;
        QDir().mkpath(unpacked);
        const QString entry = QFileInfo(c.zipped).fileName();
        ASSERT_EQ(modZipArchive::UnzipArchiveLog(archive, unpacked, entry), 1);
        EXPECT_EQ(TestProgramFolder::readFile(unpacked + "/" + entry), original);
        const QString stamp = modLOG::timeStamp(QDateTime(QDate(2026, 12, 14), QTime(10, 30, 0)));
        EXPECT_EQ(
            TestProgramFolder::readFile(logs.alertLogFile(c.zipped)),
            "cleared by Duplanexis " + stamp + "\nzipped to: alert_20261214_103000.zip\n\n\n");
        EXPECT_TRUE(
            EngineLogs::detailLog().contains("func zip_alert_log: ZipFileName = " + archive));
        EXPECT_TRUE(EngineLogs::detailLog().contains("func zip_alert_log: zip_result = 1"));
        EXPECT_EQ(colours, std::vector<unsigned>({UiButton::kGreen, UiButton::kWhite}));
        EXPECT_EQ(mainState().lbl_PROCESS.caption(), "");
        QObject::disconnect(watch);
        QFile::remove(archive);
    }
}

TEST_F(AlertLogTest, FailedZipKeepsTheAlertLog) {
    logs.writeAlertLog("ORA-01578: corrupted\n");
    // Something that is no zip file already stands where the archive would go.
    QDir().mkpath(logs.alertLogFile(kAlertLog + "alert_20261214_103000.zip"));

    modORAERROR::zip_alert_log();

    EXPECT_EQ(TestProgramFolder::readFile(logs.alertLogFile()), "ORA-01578: corrupted\n");
    EXPECT_TRUE(EngineLogs::detailLog().contains("func zip_alert_log: zip_result = 0"));
    EXPECT_EQ(EngineLogs::errorLog().filter("modORAERROR.zip_alert_log() -  - ").size(), 1);
    EXPECT_EQ(mainState().cmd_ZIP_ALERT.backColor(), UiButton::kWhite);
    EXPECT_EQ(mainState().lbl_PROCESS.caption(), "");
}

// ---------------------------------------------------------------------------------------------
// The forced log switch against the simulated primary

class SwitchLogTest : public ::testing::Test {
  protected:
    SwitchLogTest() {
        frm_MAIN_State& main = mainState();
        main.T_SWITCH_LOG_TIMER.setInterval(1000);
        main.T_SWITCH_LOG_TIMER.setEnabled(true);
        logs.writeAlertLog("Mon Dec 14 07:03:22 2026\nCompleted: ALTER DATABASE OPEN\n");
        QObject::connect(&main.lbl_primary_last_arc, &UiLabel::changed,
                         [&] { lastArcWrites << main.lbl_primary_last_arc.caption(); });
        QObject::connect(&main.cmd_SWITCH_LOG, &UiButton::changed,
                         [&] { buttonColours.push_back(main.cmd_SWITCH_LOG.backColor()); });
    }

    QString lastArchived() const { return pair.show("PRIM", "last_archived"); }
    QString currentSequence() const { return pair.show("PRIM", "current_sequence"); }
    bool sleptInOrder(const std::vector<int>& waits) const {
        return std::search(clock.sleeps.begin(), clock.sleeps.end(), waits.begin(), waits.end()) !=
               clock.sleeps.end();
    }

    SimPair pair;
    FakeClock clock;
    EngineLogs logs{pair.folder};
    QStringList lastArcWrites;
    std::vector<unsigned> buttonColours;
};

TEST_F(SwitchLogTest, CleanGateSwitchesAndFindsTheNextArchive) {
    primary::primary_switch_log();

    EXPECT_EQ(currentSequence(), "11");
    EXPECT_EQ(lastArchived(), "10");
    ASSERT_FALSE(lastArcWrites.isEmpty());
    EXPECT_EQ(lastArcWrites.first(), "9");
    const QStringList log = EngineLogs::functionLog();
    EXPECT_TRUE(log.contains("primary_switch_log"));
    EXPECT_FALSE(log.contains("wait for logfile on primary..."));
    // The alert log was there to be read and the archive listed at the first look: neither
    // wait took any time.
    EXPECT_TRUE(clock.sleeps.empty());
    ASSERT_GE(buttonColours.size(), 2u);
    EXPECT_EQ(buttonColours.front(), UiButton::kGreen);
    EXPECT_EQ(mainState().cmd_SWITCH_LOG.backColor(), UiButton::kWhite);
    EXPECT_TRUE(mainState().T_SWITCH_LOG_TIMER.enabled());
    EXPECT_EQ(mainState().lbl_PROCESS.caption(), "");
}

TEST_F(SwitchLogTest, UntickedBoxMakesNoSwitchButStillWaitsAndLooks) {
    mainState().chk_LogSwitch.setValue(0);
    // "false", in any letter case, leaves the gate out.
    g::Config.PRE_ERROR_DETECT = "False";
    logs.writeAlertLog("ORA-01578: corrupted\n");

    primary::primary_switch_log();

    EXPECT_EQ(currentSequence(), "10");
    EXPECT_EQ(lastArchived(), "9");
    const QStringList log = EngineLogs::functionLog();
    EXPECT_TRUE(log.contains("pre_error_detection disabled !!!"));
    EXPECT_TRUE(log.contains("wait for logfile on primary..."));
    EXPECT_TRUE(log.contains("!!! logfile on primary not found"));
    EXPECT_TRUE(EngineLogs::detailLog().contains("primary_switch_log: archive 10 not found"));
    // Looks every 250 ms up to 1 s, the log line, then every second up to 5 s more.
    EXPECT_TRUE(sleptInOrder({250, 250, 250, 250, 1000, 1000, 1000, 1000, 1000}));
    EXPECT_EQ(mainState().cmd_SWITCH_LOG.backColor(), UiButton::kWhite);
}

TEST_F(SwitchLogTest, UnknownCodeWithoutOperatorStopsMirroring) {
    // No prompt installed: the test runs without a display, as a service does.
    logs.writeAlertLog("ORA-01578: ORACLE data block corrupted\n");

    primary::primary_switch_log();

    EXPECT_FALSE(mainState().T_SWITCH_LOG_TIMER.enabled());
    EXPECT_EQ(g::LastError, "Mirroring stopped cause ORA-01578 error! Waiting for action...");
    EXPECT_TRUE(EngineLogs::functionLog().contains(
        "Mirroring stopped cause ORA-01578 error. CONTINUE MIRRORING?"));
    EXPECT_TRUE(EngineLogs::toleratedCodes().isEmpty());
    EXPECT_EQ(currentSequence(), "10");
    EXPECT_EQ(TestProgramFolder::readFile(logs.alertLogFile()),
              "ORA-01578: ORACLE data block corrupted\n");
    EXPECT_TRUE(buttonColours.empty());
    EXPECT_EQ(mainState().lbl_PROCESS.caption(), "");
}

TEST_F(SwitchLogTest, YesToleratesTheCodeArchivesTheLogAndSwitches) {
    ScriptedPrompt prompt(true);
    // A garbled line gives a code with an apostrophe, which must be stored as it is.
    logs.writeAlertLog("ORA-0'1578 garbled\n");

    primary::primary_switch_log();

    ASSERT_EQ(prompt.texts.size(), 1);
    EXPECT_EQ(prompt.texts[0], "Mirroring stopped cause ORA-0'157 error\n\n\nCONTINUE MIRRORING?");
    EXPECT_EQ(prompt.titles[0], "Duplanexis ORCL");
    EXPECT_FALSE(prompt.defaults[0]);
    EXPECT_EQ(EngineLogs::toleratedCodes(), QStringList({"ORA-0'157"}));
    EXPECT_TRUE(mainState().T_SWITCH_LOG_TIMER.enabled());
    EXPECT_TRUE(
        TestProgramFolder::readFile(logs.alertLogFile()).startsWith("cleared by Duplanexis"));
    EXPECT_EQ(QDir(logs.alertLogFile(kBdump)).entryList({"alert_ORCL.logalert_*.zip"}).size(), 1);
    EXPECT_EQ(currentSequence(), "11");
    const QStringList detail = EngineLogs::detailLog();
    EXPECT_TRUE(detail.contains("func primary_switch_log: allow error"));
    EXPECT_TRUE(detail.contains("func primary_switch_log: exit zip_trace_files"));
    EXPECT_EQ(g::LastError, "Mirroring stopped cause ORA-0'157 error! Waiting for action...");
    EXPECT_EQ(mainState().lbl_PROCESS.caption(), "");
    EXPECT_TRUE(EngineLogs::errorLog().filter("modORAERROR.").isEmpty());
    EXPECT_TRUE(EngineLogs::errorLog().filter("primary.primary_switch_log()").isEmpty());
}

TEST_F(SwitchLogTest, AJobThatClaimsTheMarkerDuringTheQuestionKeepsIt) {
    ScriptedPrompt prompt(false);
    prompt.whileAsking = [] { EXPECT_FALSE(modTOOLS::check_active("copy arc")); };
    logs.writeAlertLog("ORA-01578: corrupted\n");

    primary::primary_switch_log();

    EXPECT_EQ(prompt.texts.size(), 1);
    EXPECT_EQ(mainState().lbl_PROCESS.caption(), "copy arc");
    EXPECT_FALSE(mainState().T_SWITCH_LOG_TIMER.enabled());
}

TEST_F(SwitchLogTest, GateThatCouldNotLookStopsOnlyThisRun) {
    ScriptedPrompt prompt(true);
    logs.writeAlertLog("ORA-01578: corrupted\n");
    // Another job takes the marker the moment this run gives it up for the gate.
    UiLabel& marker = mainState().lbl_PROCESS;
    QString previous;
    QObject::connect(&marker, &UiLabel::changed, [&] {
        if (previous == "log switch" && marker.caption().isEmpty()) marker.setCaption("recover");
        previous = marker.caption();
    });

    primary::primary_switch_log();

    EXPECT_TRUE(prompt.texts.isEmpty());
    EXPECT_TRUE(EngineLogs::toleratedCodes().isEmpty());
    EXPECT_EQ(currentSequence(), "10");
    EXPECT_TRUE(EngineLogs::functionLog().contains(
        "alert log not checked (busy): no log switch this time"));
    EXPECT_TRUE(mainState().T_SWITCH_LOG_TIMER.enabled());
    EXPECT_EQ(marker.caption(), "recover");
}

TEST_F(SwitchLogTest, NothingRunsOnThePrimaryOrWhileTheMarkerIsHeld) {
    const std::function<void()> setups[] = {
        [] { g::Config.ROLE = "PRIMARY"; },
        [] {
            g::Config.ROLE = "MIRROR";
            mainState().lbl_PROCESS.setCaption("recover");
        },
    };
    for (const auto& setup : setups) {
        setup();
        primary::primary_switch_log();
        EXPECT_EQ(currentSequence(), "10");
        EXPECT_FALSE(EngineLogs::functionLog().contains("primary_switch_log"));
        EXPECT_TRUE(lastArcWrites.isEmpty());
    }
    EXPECT_EQ(mainState().lbl_PROCESS.caption(), "recover");
}

}  // namespace
