// The wizard walked from the first page to Finish as an operator does it, on a fresh pair of
// host trees: clicks and typing only, the probes run by their timers.

#include <QApplication>
#include <QDirIterator>
#include <QFocusEvent>

#include "setup/frm_SETUP.h"
#include "startup_config/SqliteDb.h"
#include "startup_config/modCRYPT.h"
#include "tests/setup/SetupFixture.h"

namespace {

// Lets the wizard's one-shot timers (1000 ms) come due.
void waitForTimer(platform::WindowTimer& timer) {
    // Fires the timer and drains the event queue after each tick, until a handler disables the
    // timer; the cap of 400 rounds stops a timer that never disables from hanging the test.
    for (int round = 0; round < 400 && timer.enabled(); ++round) {
        timer.triggerTimeout();
        QCoreApplication::processEvents();
    }
}

// Selecting all before insert makes the text replace whatever the field held, such as values a
// probe filled in, rather than being appended to it.
void type(QLineEdit* field, const QString& text) {
    field->setFocus();
    field->selectAll();
    field->insert(text);
}

// Rows come back in rowid order, so the tests can compare two configurations position by position
// and pick values by index.
std::vector<std::pair<QString, QString>> rowsOf(const QString& path) {
    SqliteDb db;
    db.open(path);
    SqliteStatement s(db, "select VAR, VAL from CONFIG order by rowid");
    std::vector<std::pair<QString, QString>> rows;
    while (s.step()) rows.emplace_back(s.value(0).toString(), s.value(1).toString());
    return rows;
}

// Paths are relative to the folder and sorted, and hidden files are included, so a stray dot-file
// in the copy is also checked.
QStringList filesBelow(const QString& folder) {
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) files << QDir(folder).relativeFilePath(it.next());
    files.sort();
    return files;
}

// Adds nothing of its own: pair, prompt, recorded and home come from SetupPair.
class WizardWalk : public SetupPair {};

TEST_F(WizardWalk, FromWelcomeToFinish) {
    // Leftovers of earlier work in the program folder must not reach the mirror.
    writeFile(pair.folder.path() + "/LOG/old.log", "log");
    // These hold a sys connect string; finding either under the mirror would mean the password
    // left the primary.
    writeFile(pair.folder.path() + "/WORK/DoConnect_7.sql", "connect sys/secret");
    writeFile(pair.folder.path() + "/FILES/ChangeToArchiveLof.sql", "connect sys/secret");
    writeFile(pair.folder.path() + "/sqlplus.log", "spool");
    writeFile(pair.folder.path() + "/CONFIG/old_ORCL.mdb.bak", "old");

    frm_SETUP w;
    w.show();
    // Drops the messages raised while the wizard opened, so later checks see only what the walk
    // itself produces.
    prompt.take();
    w.chk_AGREE[1]->click();
    w.chk_AGREE[0]->click();
    w.cmd_TAB1_NEXT->click();
    waitForTimer(w.T_TAB2);
    // The operator replaces what the probe found by the simulated hosts.
    type(w.txt_PRI_IP, SimPair::kPrimaryIp);
    type(w.txt_PRI_HOST, "prim");
    w.cmb_ADAPT->setEditText("eth0");
    type(w.txt_PUB_IP, "10.0.0.9");
    w.txt_MIR_HOST_Click();
    type(w.txt_MIR_HOST, "stby");
    type(w.txt_MIR_IP, SimPair::kMirrorIp);
    w.cmb_MIR_ADAPT->setEditText("eth1");
    w.cmd_TAB2_NEXT->click();
    ASSERT_EQ(w.ATAB->currentIndex(), 2);
    type(w.txt_ORA_HOME, home);
    ASSERT_TRUE(w.cmd_TAB3_NEXT->isEnabled());
    w.cmd_TAB3_NEXT->click();
    waitForTimer(w.T_TAB4);
    EXPECT_TRUE(prompt.take().isEmpty());  // both hosts' shares writable
    ASSERT_EQ(w.cmb_SID->currentText(), "ORCL");
    type(w.txt_LOCAL, "PRIM_TNS");
    type(w.txt_REMOTE, "STBY_TNS");
    w.cmd_modify_tns->click();
    ASSERT_TRUE(w.cmd_TAB4_NEXT->isEnabled());
    w.cmd_TAB4_NEXT->click();
    type(w.txt_SYS_PASS, SimPair::kSysPassword);
    w.cmd_checkSYS->click();
    type(w.txt_SYSTEM_PASS, "manager");
    w.cmd_checkSYSTEM->click();
    // On failure, prints the collected messages joined by '|' to show why the password checks did
    // not unlock the next page.
    ASSERT_TRUE(w.cmd_TAB5_NEXT->isEnabled()) << prompt.take().join("|").toStdString();
    prompt.take();
    w.cmd_TAB5_NEXT->click();
    // The next prompt raised while T_TAB6 runs is answered no.
    prompt.answers = {false};
    waitForTimer(w.T_TAB6);
    ASSERT_TRUE(w.cmd_FINISH->isEnabled());
    EXPECT_EQ(w.txt_LOGMODE->text(), "ARCHIVELOG");
    w.cmb_INIT->setEditText(home + "/dbs/initORCL.ora");
    prompt.take();

    // Finish and Exit cannot be clicked while the finish runs.
    std::vector<bool> enabledWhileRunning;
    // Records the button states at the moment the program is launched, which falls inside the
    // finish run; returning true makes the launch count as successful.
    recorded.services.startProgram = [&](const QString& program, const QStringList& arguments) {
        enabledWhileRunning = {w.cmd_FINISH->isEnabled(), w.cmd_EXIT->isEnabled()};
        recorded.started.push_back(QStringList{program} + arguments);
        return true;
    };
    w.cmd_FINISH->click();
    EXPECT_EQ(prompt.take(), QStringList({"Installation successfull!\nGoto MIRROR and run setup "
                                          "again"}));
    EXPECT_EQ(enabledWhileRunning, std::vector<bool>({false, false}));
    EXPECT_FALSE(w.isVisible());
    ASSERT_EQ(recorded.started.size(), 1u);
    // Only the primary's program is started, with its own configuration file name as the argument.
    EXPECT_EQ(recorded.started[0],
              QStringList({pair.folder.path() + "/Duplanexis", "prim_ORCL.mdb"}));

    // Both configurations: 39 rows each, differing only in the host's own keys.
    const auto primary = rowsOf(pair.folder.path() + "/CONFIG/prim_ORCL.mdb");
    // The mirror's program folder is reached through the peer path the fixture maps from its IP.
    const QString mirrorFolder = pair.folder.peerProgramFolder(SimPair::kMirrorIp);
    const auto mirror = rowsOf(mirrorFolder + "/CONFIG/stby_ORCL.mdb");
    ASSERT_EQ(primary.size(), 39u);
    ASSERT_EQ(mirror.size(), 39u);
    QStringList differing;
    // Keys must line up row for row; only the names of rows whose values differ are collected.
    for (size_t i = 0; i < primary.size(); ++i) {
        EXPECT_EQ(primary[i].first, mirror[i].first);
        if (primary[i].second != mirror[i].second) differing << primary[i].first;
    }
    EXPECT_EQ(differing, QStringList({"LAN_NAME", "LOCAL_HOST_NAME", "LOCAL_IP", "REMOTE_HOST_NAME",
                                      "REMOTE_IP", "ROLE"}));
    const std::map<QString, QString> p(primary.begin(), primary.end());
    EXPECT_EQ(p.at("SYS_PASS"), modCRYPT::CRYPT(SimPair::kSysPassword));
    EXPECT_EQ(p.at("LOCAL_TNS"), "PRIM_TNS");
    EXPECT_EQ(p.at("ORA_HOME"), home);
    EXPECT_EQ(p.at("INIT.ORA"), home + "/dbs/initORCL.ora");
    EXPECT_EQ(p.at("LAN_NAME"), "eth0");
    // Read by position: with keys in the same order, this row holds the adapter chosen in
    // cmb_MIR_ADAPT.
    EXPECT_EQ(mirror[5].second, "eth1");
    // 0x0077 covers every group and other permission bit, so the file must be accessible to its
    // owner only.
    EXPECT_EQ(QFileInfo(pair.folder.path() + "/CONFIG/prim_ORCL.mdb").permissions() & 0x0077, 0);

    // The mirror's program folder holds the installation files only.
    const QStringList copied = filesBelow(mirrorFolder);
    // Every copied file must be on this list; any of the leftovers seeded at the start would fail
    // here.
    for (const QString& file : copied)
        EXPECT_TRUE(file == "CONFIG/stby_ORCL.mdb" || file == "CONFIG/install" ||
                    file == "Duplanexis" || file == "Flipwell" || file == "eula.txt" ||
                    file == "duplanexis.service" || file.startsWith("FILES/Porterax") ||
                    file.startsWith("web/"))
            << file.toStdString();
    EXPECT_TRUE(copied.contains("Duplanexis"));
    EXPECT_TRUE(copied.contains("CONFIG/install"));
    // The working folders must exist on the mirror even though their contents are not copied.
    for (const char* folder : {"LOG", "WORK", "IP-SWITCH", "FILES"})
        EXPECT_TRUE(QFileInfo(mirrorFolder + "/" + folder).isDir()) << folder;
}

// Clicks Finish directly, with no walk, and with a mirror IP that has no peer folder, so both
// mirror steps fail.
TEST_F(WizardWalk, FinishReportsTheStepsThatFailed) {
    frm_SETUP w;
    prompt.take();
    w.txt_PRI_IP->setText(SimPair::kPrimaryIp);
    w.txt_PRI_HOST->setText("prim");
    w.txt_MIR_HOST->setText("stby");
    w.txt_MIR_IP->setText("10.0.0.99");  // no such host under the peer root
    w.cmb_SID->setEditText("ORCL");
    // The quote checks that the value is stored intact and encrypted as given.
    w.txt_SYS_PASS->setText("it's");
    // Enabling every tab skips the checks that normally unlock each page.
    for (int tab = 0; tab < w.ATAB->count(); ++tab) w.ATAB->setTabEnabled(tab, true);
    w.cmd_FINISH->setEnabled(true);
    w.show();
    w.cmd_FINISH->click();
    const QStringList boxes = prompt.take();
    // Both failures are reported in one message box, not one box per step.
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0],
              "Installation failed!\n\nThese steps did not succeed:\ncopy of the "
              "program to MIRROR\nconfiguration stby_ORCL.mdb on MIRROR");
    EXPECT_TRUE(recorded.started.empty());
    // After a failure the wizard stays open with Finish and Exit enabled again, so the operator
    // can retry.
    EXPECT_TRUE(w.isVisible());
    EXPECT_TRUE(w.cmd_FINISH->isEnabled());
    EXPECT_TRUE(w.cmd_EXIT->isEnabled());
    // The local configuration is written all the same, a quote in a value intact.
    const auto rows = rowsOf(pair.folder.path() + "/CONFIG/prim_ORCL.mdb");
    ASSERT_EQ(rows.size(), 39u);
    // Index 31 holds the encrypted sys password.
    EXPECT_EQ(rows[31].second, modCRYPT::CRYPT("it's"));
    // The failed copy leaves no folder behind for the missing host.
    EXPECT_FALSE(QFileInfo::exists(pair.folder.peerRoot() + "/10.0.0.99"));
}

}  // namespace
