/*
 * Tests the configuration window against a configuration database. Form_Load fills each field from
 * the CONFIG table, and cmd_INSERT checks the fields and then writes them all back. Exit and the
 * title bar write nothing. While open, the window claims the main window's process marker as
 * "config" and releases only that claim. Further tests cover password protection, the
 * network-share frame, the editable alert columns of the disk and tablespace grids, the share test
 * and whether texts fit. The fixture reports one local disk and reads the whole CONFIG table into
 * a map for before/after comparisons.
 */
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>

#include "operator_windows/ConfigFields.h"
#include "operator_windows/RecordsetModel.h"
#include "operator_windows/frm_CONFIG.h"
#include "statement_services/modNETZLAUFWERK.h"
#include "tests/operator_windows/OperatorWindowsTest.h"
#include "tests/support/TextFit.h"

namespace {

class ConfigWindowTest : public ConfigDbTest {
  protected:
    // A single local disk, so the refresh on load has exactly one row for this host to add to the
    // disk grid.
    ConfigWindowTest() { disks.local = std::vector<Disk>{{"/", 1024 * 1024 * 10, 1024 * 1024}}; }

    // Maps each VAR to its VAL, the whole table at once, so a test can compare before and after
    // save.
    std::map<QString, QVariant> allStored() {
        std::map<QString, QVariant> all;
        for (const QVariantList& row : rows("select VAR, VAL from CONFIG"))
            all[row[0].toString()] = row[1];
        return all;
    }
    // The main window's process caption, which holds whichever claim is current, such as "config"
    // or "backup".
    QString marker() const { return mainState().lbl_PROCESS.caption(); }
};

}  // namespace

TEST_F(ConfigWindowTest, LoadShowsEverySettingAndAnUnchangedSaveWritesItBack) {
    const std::map<QString, QVariant> before = allStored();
    frm_CONFIG window;
    window.Form_Load();
    for (const auto& [key, value] : settings()) {
        // Only keys that have a field are compared. Password fields are left out and checked
        // separately below.
        if (ConfigFields::fieldOf(key) && !key.endsWith("PASS")) {
            EXPECT_EQ(window.fieldText(key), value) << key.toStdString();
        }
    }
    // SYS_PASS shows exactly the stored string, inside a field that echoes as a password.
    EXPECT_EQ(window.fieldText("SYS_PASS"), stored("SYS_PASS").toString());
    EXPECT_EQ(qobject_cast<QLineEdit*>(window.control("SYS_PASS"))->echoMode(),
              QLineEdit::Password);
    EXPECT_EQ(window.Label8->text(), "Duplanexis v2.0");
    // The default drive letter is a blank: the network frame is shown with all 24 letters.
    EXPECT_TRUE(window.chk_BACKUP->isChecked());
    EXPECT_FALSE(window.frm_BACKUP->isHidden());
    EXPECT_EQ(window.cmb_BACKUP_LW->count(), 24);
    EXPECT_EQ(window.cmb_BACKUP_LW->currentText(), " ");
    EXPECT_EQ(marker(), "config");

    // Saving with nothing changed must reproduce the table.
    window.cmd_INSERT->click();
    std::map<QString, QVariant> expected = before;
    // The one expected difference: a save marks the configuration as done.
    expected["CONFIGURED"] = "true";
    std::map<QString, QVariant> after = allStored();
    // Both sides become strings, so a value read back as a number still equals the same value
    // written as text.
    for (auto& [key, value] : after) value = value.toString();
    for (auto& [key, value] : expected) value = value.toString();
    EXPECT_EQ(after, expected);
    // A save makes the engine reread the configuration once. The save also releases the window's
    // claim.
    EXPECT_EQ(engine.calls.filter("ACC_READ_CONFIG").size(), 1);
    EXPECT_EQ(marker(), "");
    EXPECT_TRUE(prompt.shown.isEmpty());
}

TEST_F(ConfigWindowTest, AStoredValueThatIsNoListEntryIsShownAndKeptUnlessChanged) {
    // Values that are not entries of their lists must come back from the fields and survive a save
    // untouched.
    put("ROLE", "mirror");
    put("TEMP_MIRROR", "");
    put("BACKUP_LW", "K:\\");
    {
        frm_CONFIG window;
        window.Form_Load();
        EXPECT_EQ(window.fieldText("ROLE"), "mirror");
        EXPECT_EQ(window.fieldText("TEMP_MIRROR"), "");
        EXPECT_EQ(window.fieldText("BACKUP_LW"), "K:\\");
        // Saved inside the block, so the window is destroyed before the table is checked.
        window.cmd_INSERT->click();
    }
    EXPECT_EQ(stored("ROLE"), "mirror");
    EXPECT_EQ(stored("TEMP_MIRROR"), "");
    EXPECT_EQ(stored("BACKUP_LW"), "K:\\");

    frm_CONFIG window;
    window.Form_Load();
    // A value picked from the list does replace the stored one.
    qobject_cast<QComboBox*>(window.control("ROLE"))->setCurrentText("PRIMARY");
    window.cmd_INSERT->click();
    EXPECT_EQ(stored("ROLE"), "PRIMARY");
}

TEST_F(ConfigWindowTest, TypedPasswordsAreStoredOnlyInTheirProtectedForm) {
    // Kept to show that typing SYS_PASS leaves SYSTEM_PASS alone.
    const QVariant system = stored("SYSTEM_PASS");
    frm_CONFIG window;
    window.Form_Load();
    window.setFieldText("SYS_PASS", "n3w'secret");
    window.setFieldText("BACKUP_PASS", "share-pw");
    window.cmd_INSERT->click();
    // The typed text is stored as CRYPT of it, UNCRYPT gives it back, and the apostrophe passes
    // through unchanged.
    EXPECT_EQ(stored("SYS_PASS"), modCRYPT::CRYPT("n3w'secret"));
    EXPECT_EQ(modCRYPT::UNCRYPT(stored("SYS_PASS").toString()), "n3w'secret");
    EXPECT_EQ(stored("SYSTEM_PASS"), system);
    // The share's password is read back plain by the share mapping.
    EXPECT_EQ(stored("BACKUP_PASS"), "share-pw");
}

// What later reaches a command or a number is checked; the first bad field is named and
// nothing at all is written.
TEST_F(ConfigWindowTest, SaveRefusesAFieldThatCannotReachItsCommand) {
    // `named` is the caption and tab that the refusal must quote for the bad field.
    struct Case {
        const char* key;
        const char* text;
        const char* named;
    };
    // Examples: 300 is out of range for an address part, "; reboot" appends a command, the remote
    // address is empty, the mask has three parts, the LAN name has a blank or a leading dash,
    // 70000 is above the highest port, port 0 is refused, "10s" is not a number, the delay is
    // negative, and the password holds non-ASCII bytes.
    const Case cases[] = {
        {"PUBLIC_IP", "10.0.0.300", "\"Cluster IP\" (General)"},
        {"LOCAL_IP", "10.0.0.2; reboot", "\"IP Address\" (Local Machine)"},
        {"REMOTE_IP", "", "\"IP Address\" (Remote Machine)"},
        {"SUBNET_MASK", "255.255.255", "\"Subnet mask\" (General)"},
        {"LAN_NAME", "eth0 up", "\"Name of LAN\" (General)"},
        {"LAN_NAME", "-eth0", "\"Name of LAN\" (General)"},
        {"SOCKET_PORT", "70000", "\"Socket Port\" (General)"},
        {"WEB_PORT", "0", "\"WebServer Port\" (General)"},
        {"LOG_SWITCH_SECONDS", "10s", "\"LogSwitch (sec)\" (MIRROR options)"},
        {"RecoveryDelay", "-5", "\"RecoveryDelay (min)\" (MIRROR options)"},
        {"SYS_PASS", "pass\xe2\x82\xac", "\"SYS Password\" (General)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        const std::map<QString, QVariant> before = allStored();
        prompt.shown.clear();
        engine.calls.clear();
        frm_CONFIG window;
        window.Form_Load();
        // A valid change goes along with each bad field, so the unchanged table shows that nothing
        // at all was written.
        window.setFieldText("SMTP_SERVER", "changed.example.org");
        window.setFieldText(c.key, QString::fromUtf8(c.text));
        window.cmd_INSERT->click();
        // Exactly one prompt is expected: only the first bad field is named.
        ASSERT_EQ(prompt.shown.size(), 1);
        EXPECT_TRUE(prompt.shown[0].contains(c.named)) << prompt.shown[0].toStdString();
        EXPECT_EQ(allStored(), before);
        EXPECT_TRUE(engine.calls.filter("ACC_READ_CONFIG").isEmpty());
        // The window stays open with its claim.
        EXPECT_EQ(marker(), "config");
        // Exit releases the claim before the next case opens a new window.
        window.cmd_EXIT->click();
    }
    // Blanks around an address are what the masked field left; the loader drops them.
    prompt.shown.clear();
    frm_CONFIG window;
    window.Form_Load();
    // Blanks around an address pass the check and are stored exactly as typed.
    window.setFieldText("PUBLIC_IP", " 10.0.0.11  ");
    window.cmd_INSERT->click();
    EXPECT_TRUE(prompt.shown.isEmpty());
    EXPECT_EQ(stored("PUBLIC_IP"), " 10.0.0.11  ");
}

TEST_F(ConfigWindowTest, ExitAndTheTitleBarWriteNothingAndReleaseOnlyTheirOwnClaim) {
    const std::map<QString, QVariant> before = allStored();
    {
        frm_CONFIG window;
        window.Form_Load();
        // Changed, then dropped by exit, as the last check of this test confirms.
        window.setFieldText("SMTP_SERVER", "other");
        EXPECT_EQ(marker(), "config");
        window.cmd_EXIT->click();
        EXPECT_EQ(marker(), "");
    }
    {
        frm_CONFIG window;
        window.Form_Load();
        // Closing through the title bar releases the claim just as exit does.
        window.show();
        window.close();
        EXPECT_EQ(marker(), "");
    }
    // Opened while a backup runs: the window opens all the same and leaves the backup's claim.
    mainState().lbl_PROCESS.setCaption("backup");
    {
        frm_CONFIG window;
        window.Form_Load();
        window.cmd_EXIT->click();
        // The window leaves a claim it did not take, whether it closes through exit or through
        // save.
        EXPECT_EQ(marker(), "backup");
    }
    {
        frm_CONFIG window;
        window.Form_Load();
        window.cmd_INSERT->click();
        EXPECT_EQ(marker(), "backup");
    }
    EXPECT_EQ(allStored().at("SMTP_SERVER"), before.at("SMTP_SERVER"));
}

TEST_F(ConfigWindowTest, TheNetworkFrameHidesWithoutForgettingAndAnEmptyLetterIsNotWritten) {
    frm_CONFIG window;
    window.Form_Load();
    // Typed before the frame is hidden; hiding the frame does not drop the value from the save.
    window.setFieldText("BACKUP_UNC", "\\\\10.0.0.5\\share1");
    // The box starts checked, so this click unchecks it.
    window.chk_BACKUP->click();
    EXPECT_TRUE(window.frm_BACKUP->isHidden());
    // With no letter chosen, the stored letter stays the blank default " " instead of turning
    // empty.
    window.cmb_BACKUP_LW->setCurrentIndex(-1);
    window.cmd_INSERT->click();
    EXPECT_EQ(stored("BACKUP_UNC"), "\\\\10.0.0.5\\share1");
    EXPECT_EQ(stored("BACKUP_LW"), " ");
}

TEST_F(ConfigWindowTest, OnlyTheAlertThresholdsCanBeEditedAndGoStraightToTheirRow) {
    db.exec("insert into HDD values ('REMOTE', '/u01', 10, 5, 0)");
    db.exec("insert into TS values ('USERS', 10, 5, 0)");
    frm_CONFIG window;
    window.Form_Load();
    // LOCAL before REMOTE; the refresh added this host's disk.
    ASSERT_EQ(window.hddRows->rowCount(), 2);
    EXPECT_EQ(window.hddRows->field(0, "MACHINE1"), "LOCAL");
    EXPECT_EQ(window.hddRows->headerData(4, Qt::Horizontal).toString(), "Alert (M)");
    EXPECT_EQ(window.tsRows->headerData(0, Qt::Horizontal).toString(), "Tablespace");
    // Columns 0 to 3 of the disk grid are locked. Only the alert column is editable, column 4 on
    // disks and column 3 on tablespaces.
    for (int c = 0; c < 4; ++c) EXPECT_TRUE(window.hddRows->isLocked(c));
    EXPECT_FALSE(window.hddRows->isLocked(4));
    EXPECT_FALSE(window.tsRows->isLocked(3));
    EXPECT_TRUE(window.hddRows->setData(window.hddRows->index(1, 4), "250"));
    EXPECT_TRUE(window.tsRows->setData(window.tsRows->index(0, 3), "30"));
    // Only exit follows, and exit writes no settings, yet both edits arrive in the table: the
    // grids write straight to their rows on setData.
    window.cmd_EXIT->click();
    EXPECT_EQ(column("select ALERT1 from HDD where MACHINE1 = 'REMOTE'"), QVariantList({250}));
    EXPECT_EQ(column("select ALERT1 from TS"), QVariantList({30}));
}

TEST_F(ConfigWindowTest, TestConnectsTheShareAndSaysHowItWent) {
    QTemporaryDir mounts;
    modNETZLAUFWERK::setMountRoot(mounts.path());
    put("BACKUP_LW", "K:");
    frm_CONFIG window;
    window.Form_Load();
    window.setFieldText("BACKUP_UNC", "\\\\10.0.0.5\\share1");
    window.setFieldText("BACKUP_USER", "dom\\op");
    window.setFieldText("BACKUP_PASS", "pw");
    // The first test's mount exits with 32, giving the failure message; the second exits with 0,
    // giving the success message.
    processes.outcomes["mount"] = {FakeProcesses::Runs::EndsAtOnce, 32};
    processes.outcomes["umount"] = {FakeProcesses::Runs::EndsAtOnce, 0};
    window.cmd_BACKUP_TEST->click();
    processes.outcomes["mount"] = {FakeProcesses::Runs::EndsAtOnce, 0};
    window.cmd_BACKUP_TEST->click();
    EXPECT_EQ(prompt.shown, QStringList({"Duplanexis Error: Map networkshare failed!\nTry again!",
                                         "Duplanexis: Map networkshare succesfull!"}));
    window.cmd_EXIT->click();
    modNETZLAUFWERK::setMountRoot(QString());
    // Nothing of the test is saved.
    EXPECT_EQ(stored("BACKUP_UNC"), " ");
}

// At the size the window opens with, every tab's caption, every field's caption and every grid
// column's header show whole, within the window.
TEST_F(ConfigWindowTest, EveryTabCaptionAndHeaderShowsWholeAtTheOpeningSize) {
    db.exec("insert into HDD values ('REMOTE', '/u01', 10, 5, 0)");
    db.exec("insert into TS values ('USERS', 10, 5, 0)");
    frm_CONFIG* window = frm_CONFIG::showWindow();
    QApplication::processEvents();
    for (int tab = 0; tab < window->SSActiveTabs1->count(); ++tab) {
        SCOPED_TRACE(window->SSActiveTabs1->tabText(tab).toStdString());
        window->SSActiveTabs1->setCurrentIndex(tab);
        QApplication::processEvents();
        // The tabs, the captions and fields of the page, and on the space-alert page both grids'
        // headers and rows.
        EXPECT_EQ(textFit::cutTexts(window), QStringList());
    }
    // Exit closes the window and releases its claim, and there is no save.
    window->cmd_EXIT->click();
}
