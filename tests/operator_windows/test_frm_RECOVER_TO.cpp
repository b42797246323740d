/*
 * Tests the recover-to window. It builds a target time from five combos (day, month, year, hour,
 * minute), asks the operator, takes the "recover to" claim and recovers the simulated mirror to
 * that time through generated scripts. The tests check that the target parser refuses anything
 * that is not a real date of plain numbers, the script texts, the reading of the open time from a
 * log, and that each refusal leaves the main window's state unchanged. The fixture names this host
 * host2 and enables the log-switch timer, so a test can see that a recovery leaves it enabled.
 */
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QPushButton>

#include "operator_windows/frm_RECOVER_TO.h"
#include "platform/ProgramFolder.h"
#include "shared_state/frm_MAIN_State.h"
#include "startup_config/ErrorLine.h"
#include "tests/controller/ControllerFakes.h"
#include "tests/standby_engine/MirrorSimTest.h"

namespace {

// Sets the five combos in the order day, month, year, hour, minute; `parts` needs at least five
// entries.
void choose(frm_RECOVER_TO& window, const QStringList& parts) {
    QComboBox* lists[] = {window.cmb_DAY, window.cmb_MONTH, window.cmb_YEAR, window.cmb_HOUR,
                          window.cmb_MIN};
    for (int i = 0; i < 5; ++i) lists[i]->setCurrentText(parts[i]);
}

class RecoverToTest : public MirrorSimTest {
  protected:
    RecoverToTest() {
        g::Config.LOCAL_HOST_NAME = "host2";
        mainState().T_SWITCH_LOG_TIMER.setEnabled(true);
    }
    // Lists the .sql scripts left in the FILES folder. An empty list means the scripts were
    // removed.
    QStringList filesFolder() const {
        return QDir(platform::subFolder("FILES")).entryList({"*.sql"}, QDir::Files);
    }
    FakePrompt prompt;
    RecordingEngine engine;
};

}  // namespace

TEST_F(RecoverToTest, TheTargetIsBuiltFromNumbersAndNothingElse) {
    // At 08:05:41 the default target is 08:05:00, since the seconds are dropped. The year list
    // holds two entries.
    clock.set(QDateTime(QDate(2026, 12, 3), QTime(8, 5, 41)));
    frm_RECOVER_TO window;
    window.Form_Load();
    EXPECT_EQ(window.Label6->text(), "Duplanexis v2.0");
    EXPECT_EQ(window.cmb_YEAR->count(), 2);
    EXPECT_EQ(window.cmb_DAY->count(), 31);
    EXPECT_EQ(window.targetTime(), "2026-12-03 08:05:00");
    EXPECT_TRUE(window.chk_RO->isChecked());

    // " 7 " is trimmed and padded to 07, and 29 February 2028 is a leap day. Refused: 31 April, 29
    // February 2027, hour 24, minute 60, month 13, letters, SQL text in the year, a five-digit
    // year and an empty day.
    const std::pair<QStringList, const char*> cases[] = {
        {{" 7 ", "1", "2027", "23", "59"}, "2027-01-07 23:59:00"},
        {{"29", "2", "2028", "0", "0"}, "2028-02-29 00:00:00"},
        {{"31", "4", "2027", "1", "1"}, nullptr},
        {{"29", "2", "2027", "1", "1"}, nullptr},
        {{"1", "1", "2027", "24", "0"}, nullptr},
        {{"1", "1", "2027", "1", "60"}, nullptr},
        {{"1", "13", "2027", "1", "1"}, nullptr},
        {{"abc", "1", "2027", "1", "1"}, nullptr},
        {{"1", "1", "2027' ; shutdown abort; --", "1", "1"}, nullptr},
        {{"1", "1", "99999", "1", "1"}, nullptr},
        {{"", "1", "2027", "1", "1"}, nullptr},
    };
    // A refused choice makes targetTime test false.
    for (const auto& [parts, expected] : cases) {
        choose(window, parts);
        if (expected)
            EXPECT_EQ(window.targetTime(), QString(expected)) << parts.join('|').toStdString();
        else
            EXPECT_FALSE(window.targetTime()) << parts.join('|').toStdString();
    }
}

TEST_F(RecoverToTest, ScriptsCarryTheCheckedTimeAndTheQuotedPassword) {
    // The target appears in the recover command with a colon between date and time
    // (2026-12-03:08:05:00). The configured SYS password appears inside double quotes.
    const QStringList recover = RecoverToScripts::recoverScript("2026-12-03 08:05:00", "/p/s.log");
    EXPECT_EQ(recover.mid(0, 8),
              QStringList({"set verify off", "spool /p/s.log",
                           "connect sys/\"sys/pw@1\"@STBY_TNS as sysdba;", "",
                           "alter database recover cancel;", "",
                           "alter database recover automatic standby database until time "
                           "'2026-12-03:08:05:00' parallel 20;",
                           ""}));
    EXPECT_EQ(recover.size(), 21);
    EXPECT_EQ(recover.last(), "exit;");
    EXPECT_EQ(RecoverToScripts::stateScript("/p/s2.log").size(), 7);
    // A password holding a double quote cannot be quoted that way, so building the script throws
    // DxError.
    g::Config.SYS_PASS = "a\"b";
    EXPECT_THROW(RecoverToScripts::stateScript("/p/s2.log"), DxError);

    // The last @OPEN_TIME line wins, with its trailing blanks cut. A log without such a line gives
    // a false result.
    EXPECT_EQ(frm_RECOVER_TO::openTime("x\r\n@OPEN_TIME 01.02.2024 10:00:00\r\n"
                                       "@OPEN_TIME 17.05.2024 14:20:00   \r\n"),
              "17.05.2024 14:20:00");
    EXPECT_FALSE(frm_RECOVER_TO::openTime("ORA-12154: TNS:could not resolve\n"));
}

TEST_F(RecoverToTest, RecoversTheMirrorToTheChosenMinuteAndReadsItsCheckpoint) {
    // Three log switches on the primary ten minutes apart; the archives with sequences 10 to 12
    // are then copied to the mirror.
    for (const char* moment :
         {"2024-05-17 14:10:00", "2024-05-17 14:20:00", "2024-05-17 14:30:00"}) {
        ASSERT_TRUE(simctl({"clock", "PRIM", moment}));
        ASSERT_TRUE(simctl({"switch", "PRIM"}));
    }
    for (int sequence : {10, 11, 12}) ASSERT_TRUE(copyToMirror(sequence));

    frm_RECOVER_TO window;
    window.Form_Load();
    window.show();
    // 14:25 lies between the 14:20 and 14:30 switches. Read-only is unchecked, so the engine gets
    // no open-read-only call.
    choose(window, {"17", "5", "2024", "14", "25"});
    window.chk_RO->setChecked(false);
    window.cmd_RECOVER_TO->click();

    EXPECT_EQ(prompt.asked,
              QStringList({"Duplanexis RecoverTo: Recover to 2024-05-17 14:25:00 ?"}));
    EXPECT_EQ(claims, QStringList({"recover to"}));
    frm_MAIN_State& main = mainState();
    // The open time read back is 14:20, the last switch before the target.
    EXPECT_EQ(main.lbl_TIME.caption(), "17.05.2024 14:20:00");
    EXPECT_EQ(engine.calls, QStringList({"mirror_last_arc(NO)"}));
    // Afterwards the claim is released, the recover button is white, T_RECOVER is off and the
    // log-switch timer is on again.
    EXPECT_EQ(main.lbl_PROCESS.caption(), "");
    EXPECT_EQ(main.cmd_mirror_recover.backColor(), UiButton::kWhite);
    EXPECT_FALSE(main.T_RECOVER.enabled());
    EXPECT_TRUE(main.T_SWITCH_LOG_TIMER.enabled());
    EXPECT_FALSE(window.isVisible());
    // The scripts held the password: they are gone.
    EXPECT_EQ(filesFolder(), QStringList());
    // The script's log stays in the program folder.
    EXPECT_TRUE(QFile::exists(platform::programFolder() + "/sqlplus2.log"));
}

TEST_F(RecoverToTest, NoAnInvalidTimeOrATakenMarkerChangeNothing) {
    frm_RECOVER_TO window;
    window.Form_Load();
    window.show();
    const QString timeBefore = mainState().lbl_TIME.caption();

    // Answering no stops everything after the one question.
    prompt.answer = false;
    window.cmd_RECOVER_TO->click();
    EXPECT_EQ(prompt.asked.size(), 1);

    // 31 April is refused with a message before any question is asked, so the question count stays
    // at 1.
    choose(window, {"31", "4", "2024", "14", "25"});
    window.cmd_RECOVER_TO->click();
    EXPECT_EQ(prompt.asked.size(), 1);
    ASSERT_EQ(prompt.shown.size(), 1);
    EXPECT_TRUE(prompt.shown[0].startsWith("Duplanexis RecoverTo: No valid date and time"));

    prompt.answer = true;
    choose(window, {"17", "5", "2024", "14", "25"});
    // With the marker taken, the question is still asked, but the backup's claim is kept and
    // nothing runs.
    mainState().lbl_PROCESS.setCaption("backup");
    window.cmd_RECOVER_TO->click();
    EXPECT_EQ(prompt.asked.size(), 2);
    EXPECT_EQ(mainState().lbl_PROCESS.caption(), "backup");

    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(engine.calls.isEmpty());
    EXPECT_EQ(mainState().lbl_TIME.caption(), timeBefore);
    EXPECT_TRUE(mainState().T_SWITCH_LOG_TIMER.enabled());
    EXPECT_EQ(filesFolder(), QStringList());
}

TEST_F(RecoverToTest, TheMirrorIsOpenedReadOnlyWhenAsked) {
    frm_RECOVER_TO window;
    window.Form_Load();
    choose(window, {"17", "5", "2024", "14", "25"});
    window.cmd_RECOVER_TO->click();
    // chk_RO starts checked, so the mirror is also opened read-only after the recovery.
    EXPECT_EQ(engine.calls, QStringList({"mirror_last_arc(NO)", "mirror_to_read_only"}));
}
