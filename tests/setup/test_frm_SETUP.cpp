// The wizard's pages, gates and probes against the simulated pair and its host trees.

#include <functional>
#include <memory>

#include <QApplication>
#include <QDir>
#include <QRegularExpression>
#include <QTimer>

#include "platform/NetworkAddresses.h"
#include "platform/PeerPath.h"
#include "setup/frm_BringInArchiveLogMode.h"
#include "setup/frm_SETUP.h"
#include "setup/frm_check_config.h"
#include "startup_config/modLOG.h"
#include "statement_services/NameLookup.h"
#include "tests/setup/SetupFixture.h"
#include "tests/support/TextFit.h"

namespace {

class Wizard : public SetupPair {
  protected:
    using SetupPair::SetupPair;
    // Tabs open as if the operator had come this way: a control on a closed tab reads disabled.
    static void openTabs(frm_SETUP& w) {
        for (int tab = 0; tab < w.ATAB->count(); ++tab) w.ATAB->setTabEnabled(tab, true);
    }
    // The wizard with pages 2 to 4 filled for the simulated pair, SID listed.
    void throughPage4(frm_SETUP& w) {
        openTabs(w);
        w.txt_PRI_IP->setText(SimPair::kPrimaryIp);
        w.txt_PRI_HOST->setText("prim");
        w.txt_MIR_HOST->setText("stby");
        w.txt_MIR_IP->setText(SimPair::kMirrorIp);
        w.txt_PUB_IP->setText("10.0.0.9");
        w.txt_ORA_HOME->setText(home);
        ASSERT_TRUE(w.cmd_TAB3_NEXT->isEnabled());
        w.txt_LOCAL->setText("PRIM_TNS");
        w.txt_REMOTE->setText("STBY_TNS");
        w.T_TAB4_Timer();
        ASSERT_EQ(w.cmb_SID->currentText(), "ORCL");
    }
    void passwords(frm_SETUP& w) {
        w.txt_SYS_PASS->setText(SimPair::kSysPassword);
        w.cmd_checkSYS_Click();
        w.txt_SYSTEM_PASS->setText("manager");
        w.cmd_checkSYSTEM_Click();
    }
};

TEST_F(Wizard, LoadShowsTheAgreementAndOnlyTheFirstPage) {
    frm_SETUP w;
    EXPECT_EQ(w.windowTitle(), "Duplanexis Setup");
    EXPECT_EQ(w.Label1->text(), "Duplanexis v2.0");
    // Exit and Finish close the only window, which must end the program.
    EXPECT_TRUE(w.testAttribute(Qt::WA_QuitOnClose));
    EXPECT_TRUE(w.txt_EULA->toPlainText().contains("LICENCE AGREEMENT"));
    for (int tab = 1; tab < 6; ++tab) EXPECT_FALSE(w.ATAB->isTabEnabled(tab)) << tab;
    const QStringList boxes = prompt.take();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0], "Please read " + pair.folder.path() +
                            "/InstallationGuide.pdf\nand run as administrator.");
    // Passwords are never suggested, and never shown.
    EXPECT_TRUE(w.txt_SYS_PASS->text().isEmpty());
    EXPECT_EQ(w.txt_SYSTEM_PASS->echoMode(), QLineEdit::Password);
}

// The button that leads on (Next, on the last page Finish) stands in one place on every page,
// and every tab's caption and every page's texts show whole at the size the wizard opens with.
TEST_F(Wizard, LeadOnButtonStandsInOnePlaceOnEveryPage) {
    frm_SETUP w;
    openTabs(w);
    w.show();
    QPushButton* const leadOn[] = {w.cmd_TAB1_NEXT, w.cmd_TAB2_NEXT, w.cmd_TAB3_NEXT,
                                   w.cmd_TAB4_NEXT, w.cmd_TAB5_NEXT, w.cmd_FINISH};
    ASSERT_EQ(w.ATAB->count(), 6);
    QRect first;
    for (int page = 0; page < 6; ++page) {
        w.ATAB->setCurrentIndex(page);
        QApplication::processEvents();
        QPushButton* button = leadOn[page];
        ASSERT_TRUE(button->isVisible()) << page;
        const QRect place(button->mapTo(&w, QPoint(0, 0)), button->size());
        if (page == 0) first = place;
        EXPECT_EQ(place, first) << page;

        // Every tab's caption, and the page's captions and fields.
        EXPECT_EQ(textFit::cutTexts(&w), QStringList()) << page;
    }
}

// The wizard's own small windows show every caption and their fields' texts whole at the size
// they open with.
TEST_F(Wizard, SmallWindowsShowEveryTextWholeAtTheOpeningSize) {
    frm_SETUP w;
    w.txt_LOCAL->setText("PRIM_TNS");
    const struct {
        const char* name;
        std::function<std::unique_ptr<QWidget>()> open;
    } windows[] = {
        {"archive-log window", [&] { return std::make_unique<frm_BringInArchiveLogMode>(&w); }},
        {"archive-log window, a folder typed",
         [&]() -> std::unique_ptr<QWidget> {
             auto window = std::make_unique<frm_BringInArchiveLogMode>(&w);
             window->txt_logpath->setText("/u02/oradata/ORCL/archive");
             return window;
         }},
        {"self-check window",
         []() -> std::unique_ptr<QWidget> {
             auto window = std::make_unique<frm_check_config>();
             window->T_check.setEnabled(false);
             return window;
         }},
    };
    for (const auto& opening : windows) {
        SCOPED_TRACE(opening.name);
        std::unique_ptr<QWidget> window = opening.open();
        window->show();
        QApplication::processEvents();
        EXPECT_EQ(textFit::cutTexts(window.get()), QStringList());
    }
}

// The archive-log window takes the wizard's place (the wizard gives way while it shows), is drawn
// on its picture, not on one flat colour, and its folder field has a browse button whose choice
// rebuilds the script. Exit gives the wizard back; closed while it is the only window, it ends
// the program, as the wizard does.
TEST_F(Wizard, ArchiveLogWindowTakesTheWizardsPlaceAndBrowsesForTheFolder) {
    frm_SETUP w;
    w.txt_LOCAL->setText("PRIM_TNS");
    w.show();
    frm_BringInArchiveLogMode a(&w);
    a.show();
    QApplication::processEvents();
    EXPECT_FALSE(w.isVisible());
    const QImage shown = a.grab().toImage();
    // The margins left of the field and of the buttons show the picture.
    EXPECT_NE(shown.pixelColor(4, 4), shown.pixelColor(4, shown.height() - 4));

    a.txt_logpath->setText("/u01/old");
    recorded.chosenFolder = "/u01/arch/NEW";
    a.cmd_BROWSE->click();
    EXPECT_EQ(recorded.folderAsked, QStringList{"Folder of the archived logs @ /u01/old"});
    EXPECT_EQ(a.txt_logpath->text(), "/u01/arch/NEW");
    EXPECT_TRUE(a.txt_SCRIPT->toPlainText().contains("'LOCATION=/u01/arch/NEW'") ||
                a.txt_SCRIPT->toPlainText().contains("'/u01/arch/NEW'"))
        << a.txt_SCRIPT->toPlainText().toStdString();
    // Nothing chosen: the field and the operator's edit of the script stay.
    a.txt_SCRIPT->setPlainText("edited");
    recorded.chosenFolder.clear();
    a.cmd_BROWSE->click();
    EXPECT_EQ(a.txt_logpath->text(), "/u01/arch/NEW");
    EXPECT_EQ(a.txt_SCRIPT->toPlainText(), "edited");

    a.cmd_EXIT->click();
    EXPECT_TRUE(w.isVisible());
    EXPECT_FALSE(a.isVisible());

    frm_BringInArchiveLogMode last(&w);
    last.show();
    QApplication::processEvents();
    ASSERT_FALSE(w.isVisible());
    QGuiApplication::setQuitOnLastWindowClosed(true);
    QTimer::singleShot(0, &last, [&last] { last.close(); });
    // Ends the wait with another code when the close leaves the program running.
    QTimer bound;
    bound.setSingleShot(true);
    QObject::connect(&bound, &QTimer::timeout, [] { QCoreApplication::exit(1); });
    bound.start(60000);
    EXPECT_EQ(QApplication::exec(), 0);
}

TEST_F(Wizard, MissingAgreementSaysRunAsAdministrator) {
    QFile::remove(pair.folder.path() + "/eula.txt");
    frm_SETUP w;
    EXPECT_TRUE(w.txt_EULA->toPlainText().isEmpty());
    const QStringList boxes = prompt.take();
    ASSERT_EQ(boxes.size(), 2);
    EXPECT_EQ(boxes[0], "Please run as administrator!");
}

TEST_F(Wizard, PageGates) {
    frm_SETUP w;
    // Page 1: both boxes; unticking one disables Next again; Next locks them.
    w.chk_AGREE[0]->click();
    EXPECT_FALSE(w.cmd_TAB1_NEXT->isEnabled());
    w.chk_AGREE[1]->click();
    EXPECT_TRUE(w.cmd_TAB1_NEXT->isEnabled());
    w.chk_AGREE[0]->click();
    EXPECT_FALSE(w.cmd_TAB1_NEXT->isEnabled());
    w.chk_AGREE[0]->click();
    w.cmd_TAB1_NEXT->click();
    EXPECT_EQ(w.ATAB->currentIndex(), 1);
    EXPECT_FALSE(w.chk_AGREE[0]->isEnabled());
    EXPECT_FALSE(w.chk_AGREE[1]->isEnabled());
    EXPECT_TRUE(w.T_TAB2.enabled());

    openTabs(w);
    // Page 3: the home opens the page only while its tnsnames.ora exists; every change tests.
    w.txt_PRI_IP->setText(SimPair::kPrimaryIp);
    for (const auto& [typed, passes] : std::vector<std::pair<QString, bool>>{
             {home, true}, {home + "x", false}, {home + "/", true}, {"/nowhere", false}}) {
        w.txt_ORA_HOME->setText(typed);
        EXPECT_EQ(w.cmd_TAB3_NEXT->isEnabled(), passes) << typed.toStdString();
        EXPECT_EQ(frm_SETUP::colourOf(w.txt_ORA_HOME),
                  passes ? frm_SETUP::kGreen : frm_SETUP::kYellow);
        EXPECT_EQ(w.lbl_TNS->text(), passes ? typed + "/network/admin/tnsnames.ora" : QString());
    }

    // Page 4: without a password file no SID, no modify, no Next.
    w.txt_ORA_HOME->setText(home);
    QDir(pair.hostPath(SimPair::kPrimaryIp, home + "/dbs")).removeRecursively();
    w.T_TAB4_Timer();
    EXPECT_EQ(w.cmb_SID->count(), 0);
    EXPECT_FALSE(w.cmd_modify_tns->isEnabled());
    EXPECT_FALSE(w.cmd_TAB4_NEXT->isEnabled());
}

TEST_F(Wizard, SidsFromPasswordFilesOnlyValidNamesLastShown) {
    const QString dbs = pair.hostPath(SimPair::kPrimaryIp, home + "/dbs");
    for (const char* name : {"orapwtest", "orapwA1.ora", "orapw..", "orapwx y", "initORCL.ora"})
        writeFile(dbs + "/" + name, "x");
    frm_SETUP w;
    prompt.take();
    openTabs(w);
    w.txt_PRI_IP->setText(SimPair::kPrimaryIp);
    w.txt_MIR_IP->setText(SimPair::kMirrorIp);
    w.txt_ORA_HOME->setText(home);
    w.T_TAB4_Timer();
    QStringList listed;
    for (int i = 0; i < w.cmb_SID->count(); ++i) listed << w.cmb_SID->itemText(i);
    EXPECT_EQ(listed, QStringList({"A1", "ORCL", "test"}));
    EXPECT_EQ(w.cmb_SID->currentText(), "test");
    EXPECT_TRUE(w.cmd_modify_tns->isEnabled());
    // A SID the operator typed survives the next probe.
    w.cmb_SID->setEditText("ORCL");
    w.T_TAB4_Timer();
    EXPECT_EQ(w.cmb_SID->currentText(), "ORCL");
}

TEST_F(Wizard, HostProbeFillsOnlyWhatTheOperatorLeftAlone) {
    const quint32 own = statement_services::firstInterfaceAddress();
    const QString ownText = platform::dottedAddress(own);
    names.names[own] = "dbhost.corp.example";
    frm_SETUP w;
    w.T_TAB2_Timer();
    EXPECT_EQ(w.txt_PRI_IP->text(), ownText);
    EXPECT_EQ(w.txt_PRI_HOST->text(), "dbhost");
    EXPECT_EQ(w.txt_PUB_IP->text(), ownText.section('.', 0, 0) + ".?");
    EXPECT_EQ(w.cmb_ADAPT->count(), 2);
    EXPECT_TRUE(w.cmb_ADAPT->currentText().isEmpty());
    EXPECT_FALSE(w.T_TAB2.enabled());

    // The operator corrects two fields and picks an interface; the probe runs again.
    w.txt_PUB_IP->setText("10.0.0.9");
    w.txt_PRI_HOST->setText("primary1");
    w.cmb_ADAPT->setEditText("eth1");
    w.T_TAB2_Timer();
    EXPECT_EQ(w.txt_PUB_IP->text(), "10.0.0.9");
    EXPECT_EQ(w.txt_PRI_HOST->text(), "primary1");
    EXPECT_EQ(w.txt_PRI_IP->text(), ownText);
    EXPECT_EQ(w.cmb_ADAPT->currentText(), "eth1");
}

TEST_F(Wizard, MirrorNameHandling) {
    names.addresses["db2.corp"] = {ipv4(10, 0, 0, 2)};
    names.addresses["db3"] = {ipv4(10, 0, 0, 3)};
    names.addresses["10.0.0.7"] = {ipv4(10, 0, 0, 7)};
    frm_SETUP w;
    w.txt_MIR_HOST_Click();
    EXPECT_TRUE(w.txt_MIR_HOST->text().isEmpty());
    struct Case {
        QString typed, host, ip;
    };
    for (const Case& c : std::vector<Case>{{"db2.corp", "db2", "10.0.0.2"},
                                           {"db3", "db3", "10.0.0.3"},
                                           {"10.0.0.7", "10", "10.0.0.7"},
                                           {"unknown", "unknown", ""}}) {
        w.txt_MIR_HOST->setText(c.typed);
        w.txt_MIR_HOST_LostFocus();
        EXPECT_EQ(w.txt_MIR_HOST->text(), c.host) << c.typed.toStdString();
        EXPECT_EQ(w.txt_MIR_IP->text(), c.ip) << c.typed.toStdString();
    }
    w.txt_MIR_HOST->setText("   ");
    w.txt_MIR_IP->setText("10.0.0.2");
    w.txt_MIR_HOST_LostFocus();
    EXPECT_EQ(w.txt_MIR_IP->text(), "10.0.0.2");
    EXPECT_EQ(w.cmb_MIR_ADAPT->count(), 0);
}

TEST_F(Wizard, ShareTestLeavesNothingAndNamesEachFailedStepOnce) {
    frm_SETUP w;
    prompt.take();
    w.txt_PRI_IP->setText(SimPair::kPrimaryIp);
    w.txt_MIR_IP->setText(SimPair::kMirrorIp);
    w.txt_ORA_HOME->setText(home);
    EXPECT_TRUE(w.CheckShareAccess());
    EXPECT_TRUE(prompt.take().isEmpty());
    for (const char* ip : {SimPair::kPrimaryIp, SimPair::kMirrorIp}) {
        EXPECT_FALSE(QFileInfo::exists(pair.hostPath(ip, "/Duplanexis_test.txt")));
        EXPECT_FALSE(QFileInfo::exists(pair.hostPath(ip, home + "/Duplanexis_test.txt")));
    }
    // An unreachable mirror, then an address that is no address: never a path outside it.
    for (const QString& mirror : {QStringLiteral("10.0.0.99"), QStringLiteral("../..")}) {
        w.txt_MIR_IP->setText(mirror);
        EXPECT_FALSE(w.CheckShareAccess());
        ASSERT_EQ(prompt.informed.size(), 1u);
        EXPECT_EQ(prompt.informed[0].first, "access problem!");
        EXPECT_EQ(prompt.take()[0],
                  "Write to remote / failed!\nDelete from remote / failed!\n"
                  "Write to remote " +
                      home + " failed!\nDelete from remote " + home +
                      " failed!\n\n!!! PLEASE, run as administrator !!!");
    }
    EXPECT_FALSE(QFileInfo::exists(pair.folder.peerRoot() + "/Duplanexis_test.txt"));
}

TEST_F(Wizard, LogonChecksAgainstTheDatabase) {
    frm_SETUP w;
    throughPage4(w);
    prompt.take();
    w.txt_SYS_PASS->setText("wrong");
    w.cmd_checkSYS_Click();
    EXPECT_EQ(prompt.take(), QStringList({"Connect to PRIMARY for user 'SYS' failed!\n\nPlease "
                                          "check tnsnames.ora and listener.ora"}));
    EXPECT_TRUE(w.txt_SYS_PASS->text().isEmpty());
    EXPECT_EQ(frm_SETUP::colourOf(w.txt_SYS_PASS), frm_SETUP::kOrange);

    w.txt_SYSTEM_PASS->setText("manager");
    w.cmd_checkSYSTEM_Click();
    EXPECT_EQ(prompt.take(), QStringList({"Connect to PRIMARY for user 'SYSTEM' successfully!"}));
    EXPECT_FALSE(w.txt_SYSTEM_PASS->isEnabled());
    EXPECT_FALSE(w.cmd_TAB5_NEXT->isEnabled());

    w.txt_SYS_PASS->setText(SimPair::kSysPassword);
    w.cmd_checkSYS_Click();
    EXPECT_EQ(prompt.take(), QStringList({"Connect to PRIMARY for user 'SYS' successfull!"}));
    EXPECT_EQ(frm_SETUP::colourOf(w.txt_SYS_PASS), frm_SETUP::kGreen);
    EXPECT_TRUE(w.cmd_TAB5_NEXT->isEnabled());
    EXPECT_EQ(g::Config.LOCAL_TNS, "PRIM_TNS");
    // No script with a password is left behind.
    EXPECT_TRUE(QDir(pair.folder.path() + "/WORK").entryList(QDir::Files).isEmpty());
}

TEST_F(Wizard, NetServiceEntriesAppendedOnceOnEachHost) {
    frm_SETUP w;
    throughPage4(w);
    prompt.take();
    w.txt_LOCAL->setText("prim_tns");  // typed in lower case: still found the second time
    w.cmd_modify_tns_Click();
    EXPECT_TRUE(prompt.take().isEmpty());
    EXPECT_TRUE(w.cmd_TAB4_NEXT->isEnabled());
    const QString primary = TestProgramFolder::readFile(tnsPath(SimPair::kPrimaryIp));
    const QString mirror = TestProgramFolder::readFile(tnsPath(SimPair::kMirrorIp));
    EXPECT_TRUE(primary.contains("# --- Duplanexis >>> PRIMARY >>> 2026-12-14 10:30:00\n"));
    EXPECT_TRUE(mirror.contains("# --- Duplanexis >>> MIRROR >>>2026-12-14 10:30:00\n"));
    EXPECT_TRUE(
        primary.contains("prim_tns =\n  (DESCRIPTION = \n    (ADDRESS_LIST = \n      "
                         "(ADDRESS = (PROTOCOL = TCP)(HOST = 10.0.0.1)(PORT = 1521))"));
    EXPECT_TRUE(
        mirror.contains("prim_tns =\n  (DESCRIPTION = \n    (ADDRESS_LIST = \n      "
                        "(ADDRESS = (PROTOCOL = TCP)(HOST = 10.0.0.2)(PORT = 1521))"));
    EXPECT_EQ(recorded.opened,
              QStringList({tnsPath(SimPair::kPrimaryIp), tnsPath(SimPair::kMirrorIp)}));

    w.cmd_modify_tns_Click();
    const QStringList refusals = prompt.take();
    ASSERT_EQ(refusals.size(), 2);
    EXPECT_TRUE(refusals[0].startsWith("tnsnames.ora on PRIMARY is already modified."));
    EXPECT_TRUE(refusals[1].startsWith("tnsnames.ora on MIRROR is already modified."));
    EXPECT_EQ(TestProgramFolder::readFile(tnsPath(SimPair::kPrimaryIp)), primary);
    EXPECT_EQ(TestProgramFolder::readFile(tnsPath(SimPair::kMirrorIp)), mirror);
}

TEST_F(Wizard, ProbeOfAnArchivingDatabaseKeepsAnExistingParameterFile) {
    frm_SETUP w;
    throughPage4(w);
    passwords(w);
    prompt.take();
    const QString pfile = pair.hostPath(SimPair::kPrimaryIp, home + "/dbs/initORCL.ora");
    const QString before = TestProgramFolder::readFile(pfile);
    ASSERT_FALSE(before.isEmpty());
    writeFile(pfile, "# the operator's own parameters\n");
    prompt.answers = {true};
    w.T_TAB6_Timer();
    EXPECT_EQ(w.txt_LOGMODE->text(), "ARCHIVELOG");
    EXPECT_FALSE(w.txt_VERSION->text().isEmpty());
    EXPECT_NE(w.txt_VERSION->text(), "ERROR");
    EXPECT_TRUE(w.txt_trace->text().endsWith("/bdump/"));
    EXPECT_EQ(w.txt_alert->text(), w.txt_trace->text() + "alert_ORCL.log");
    EXPECT_EQ(prompt.asked, QStringList({"Create initORCL.ora ?"}));
    EXPECT_EQ(w.cmb_INIT->currentText(), home + "/dbs/initORCL.ora");
    EXPECT_EQ(TestProgramFolder::readFile(pfile), "# the operator's own parameters\n");
    EXPECT_GE(w.cmb_INIT->findText(home + "/dbs/initORCL.ora"), 0);
    EXPECT_TRUE(w.cmd_FINISH->isEnabled());
    EXPECT_EQ(std::count(clock.sleeps.begin(), clock.sleeps.end(), 5000), 1);
    // A second run lists each file once.
    w.T_TAB6_Timer();
    int listed = 0;
    for (int i = 0; i < w.cmb_INIT->count(); ++i)
        listed += w.cmb_INIT->itemText(i) == home + "/dbs/initORCL.ora";
    EXPECT_EQ(listed, 1);
}

TEST_F(Wizard, InstanceOnAServerParameterFileNamesItsPlainFormOnly) {
    const QString started = runOnPrimary(
        "connect sys/\"sys/pw@1\"@PRIM_TNS as sysdba\ncreate spfile from pfile;\n"
        "startup force;\nexit;\n");
    frm_SETUP w;
    throughPage4(w);
    passwords(w);
    prompt.take();
    const QString pfile = pair.hostPath(SimPair::kPrimaryIp, home + "/dbs/initORCL.ora");
    ASSERT_TRUE(QFile::remove(pfile)) << started.toStdString();
    prompt.answers = {true};
    w.T_TAB6_Timer();
    // The folders keep their case; only the file name changes.
    EXPECT_EQ(w.cmb_INIT->currentText(), home + "/dbs/initORCL.ora");
    EXPECT_FALSE(QFileInfo::exists(pfile));
}

TEST_F(Wizard, UnreachableDatabaseStillEnablesFinish) {
    frm_SETUP w;
    throughPage4(w);
    passwords(w);
    prompt.take();
    ASSERT_FALSE(pair.simctl({"fault", "PRIM", "listener-down"}).startsWith("FAILED"));
    ASSERT_FALSE(pair.simctl({"fault", "PRIM", "down"}).startsWith("FAILED"));
    w.T_TAB6_Timer();
    EXPECT_EQ(w.txt_VERSION->text(), "ERROR");
    EXPECT_EQ(w.txt_LOGMODE->text(), "ERROR");
    EXPECT_TRUE(w.cmb_INIT->currentText().isEmpty());
    EXPECT_TRUE(w.cmd_FINISH->isEnabled());
}

// A database that archives into the fast recovery area only is named on the probe page:
// Oracle's own names for those archives never reach the mirror's recovery.
TEST_F(Wizard, ArchivesInTheRecoveryAreaAreNamedOnTheProbePage) {
    QDir().mkpath(pair.hostPath(SimPair::kPrimaryIp, "/u01/fra"));
    const QString set = runOnPrimary(
        "connect sys/\"sys/pw@1\"@PRIM_TNS as sysdba\n"
        "alter system set db_recovery_file_dest = '/u01/fra';\n"
        "alter system set log_archive_dest_1 = '';\nexit\n");
    ASSERT_FALSE(set.contains("ORA-")) << set.toStdString();
    frm_SETUP w;
    throughPage4(w);
    passwords(w);
    prompt.take();
    w.T_TAB6_Timer();
    EXPECT_EQ(w.txt_LOGMODE->text(), "ARCHIVELOG");
    EXPECT_TRUE(prompt.take().contains(
        "Your database archives into the fast recovery area (/u01/fra).\nOracle names those "
        "archives itself, in a folder per day: the mirror's recovery cannot find them, and "
        "Duplanexis does not ship them.\nGive the archives a folder of your own on both "
        "databases, for example:\nalter system set log_archive_dest_1 = 'LOCATION=<folder>' "
        "scope=both;"));
    EXPECT_TRUE(w.cmd_FINISH->isEnabled());
}

TEST_F(Wizard, NoArchivelogDatabaseIsSwitchedThroughTheScriptWindow) {
    const QString switched = runOnPrimary(
        "connect sys/\"sys/pw@1\"@PRIM_TNS as sysdba\nshutdown immediate;\nstartup mount;\n"
        "alter database noarchivelog;\nalter database open;\nexit;\n");
    ASSERT_EQ(pair.show("PRIM", "log_mode"), "NOARCHIVELOG") << switched.toStdString();
    frm_SETUP w;
    throughPage4(w);
    w.txt_LOCAL->setText("prim_tns");
    passwords(w);
    prompt.take();
    w.show();
    w.T_TAB6_Timer();
    EXPECT_EQ(w.txt_LOGMODE->text(), "NOARCHIVELOG");
    EXPECT_FALSE(w.cmd_FINISH->isEnabled());
    ASSERT_NE(w.archiveLogWindow(), nullptr);
    frm_BringInArchiveLogMode& a = *w.archiveLogWindow();
    EXPECT_TRUE(w.isHidden());
    // The box shows the alias typed and no password.
    EXPECT_EQ(a.txt_SCRIPT->toPlainText(),
              "connect sys/\"********\"@prim_tns as sysdba\nshutdown immediate;\n\nstartup "
              "mount;\nalter database archivelog;\n\nalter database open;\ncreate pfile from "
              "spfile;\n");
    // The primary archives through LOG_ARCHIVE_DEST_1: the folder goes there, as
    // LOG_ARCHIVE_DEST beside it would stop the restart.
    a.txt_logpath->setText("/u01/arch");
    EXPECT_TRUE(a.txt_SCRIPT->toPlainText().contains(
        "alter system set log_archive_dest_1 = 'LOCATION=/u01/arch' scope=SPFILE;"));
    a.txt_logpath->clear();
    EXPECT_FALSE(a.txt_SCRIPT->toPlainText().contains("log_archive_dest"));

    QString written;
    prompt.onInform = [&](const QString& text) {
        if (text.startsWith("Please wait"))
            written = TestProgramFolder::readFile(frm_BringInArchiveLogMode::scriptPath());
    };
    a.cmd_RUN_Click();
    EXPECT_TRUE(written.startsWith("spool " + frm_BringInArchiveLogMode::spoolPath() +
                                   "\nconnect sys/\"sys/pw@1\"@prim_tns as sysdba\n"))
        << written.toStdString();
    EXPECT_TRUE(written.endsWith("create pfile from spfile;\nprompt " +
                                 frm_BringInArchiveLogMode::kEndMark + "\nspool off\n\n"));
    EXPECT_EQ(prompt.take().last(), "Please wait until script is ready ");
    EXPECT_FALSE(QFileInfo::exists(frm_BringInArchiveLogMode::scriptPath()));
    EXPECT_EQ(pair.show("PRIM", "log_mode"), "ARCHIVELOG") << recorded.archiveOutput.toStdString();
    EXPECT_FALSE(w.isHidden());
    EXPECT_TRUE(w.T_TAB6.enabled());
    w.T_TAB6_Timer();
    EXPECT_EQ(w.txt_LOGMODE->text(), "ARCHIVELOG");
    EXPECT_TRUE(w.cmd_FINISH->isEnabled());
}

TEST_F(Wizard, ArchiveScriptFailureBringsTheWizardBack) {
    frm_SETUP w;
    throughPage4(w);
    passwords(w);
    prompt.take();
    w.show();
    for (const bool filesMissing : {false, true}) {
        recorded.archiveStarts = filesMissing;
        if (filesMissing) QDir(pair.folder.path() + "/FILES").removeRecursively();
        auto* a = new frm_BringInArchiveLogMode(&w);
        EXPECT_TRUE(w.isHidden());
        a->cmd_RUN_Click();
        EXPECT_FALSE(w.isHidden());
        EXPECT_FALSE(w.T_TAB6.enabled());
        const QStringList boxes = prompt.take();
        ASSERT_EQ(boxes.size(), 1);
        EXPECT_TRUE(boxes[0].startsWith("The script could not be run: "));
        delete a;
    }
}

}  // namespace

namespace {

// The archive-log window against a primary whose parameters leave the script only some ways
// to go: the folder must go where the other destinations allow it, a script that would stop
// the restart is not run, and a restart that fails anyway leaves the primary open.
class ArchiveLogWindow : public Wizard {
  protected:
    using Wizard::Wizard;
    static constexpr const char* kConnect = "connect sys/\"sys/pw@1\"@PRIM_TNS as sysdba\n";

    // The primary in NOARCHIVELOG mode; on a server parameter file when asked, `settings`
    // written to it before the restart.
    void primaryInNoarchivelog(bool onSpfile, const QString& settings = QString()) {
        const QString spfile =
            onSpfile ? "create spfile from pfile;\nshutdown immediate;\nstartup;\n" + settings
                     : QString();
        const QString out =
            runOnPrimary(kConnect + spfile +
                         "shutdown immediate;\nstartup mount;\nalter database noarchivelog;\n"
                         "alter database open;\nexit;\n");
        ASSERT_EQ(pair.show("PRIM", "log_mode"), "NOARCHIVELOG") << out.toStdString();
    }
    // The wizard's probe, which opens the window for the NOARCHIVELOG database.
    frm_BringInArchiveLogMode& openWindow(frm_SETUP& w) {
        throughPage4(w);
        passwords(w);
        w.show();
        w.T_TAB6_Timer();
        prompt.take();
        EXPECT_NE(w.archiveLogWindow(), nullptr);
        return *w.archiveLogWindow();
    }
    QString parameter(const QString& name) {
        return runOnPrimary(
                   kConnect +
                   QStringLiteral("set heading off\nset linesize 300\nset trimout on\n"
                                  "select '@' || nvl(VALUE, ' ') from v$parameter where NAME = '") +
                   name + "';\nexit;\n")
            .section('@', -1)
            .trimmed();
    }
    QString primaryState() {
        return pair.show("PRIM", "status") + " " + pair.show("PRIM", "log_mode");
    }
    QString savedParameters() const { return home + "/dbs/ChangeToArchiveLof_ORCL.ora"; }
    // Another session writes to the server parameter file while the script is on its way.
    void beforeTheScript(const QString& statements) {
        auto run = recorded.services.runArchiveScript;
        recorded.services.runArchiveScript = [this, run, statements](
                                                 const QString& sqlplus, const QStringList& args,
                                                 const QStringList& environment) {
            runOnPrimary(kConnect + statements + "exit\n");
            return run(sqlplus, args, environment);
        };
    }

    // Types the folder, runs the script and checks that the primary archives into it.
    void folderGoesTo(const QString& statement, const QString& name, const QString& value) {
        QDir().mkpath(pair.hostPath(SimPair::kPrimaryIp, "/u01/arch/NEW"));
        frm_SETUP w;
        frm_BringInArchiveLogMode& a = openWindow(w);
        a.txt_logpath->setText("/u01/arch/NEW");
        EXPECT_TRUE(a.txt_SCRIPT->toPlainText().contains(statement))
            << a.txt_SCRIPT->toPlainText().toStdString();
        a.cmd_RUN_Click();
        EXPECT_EQ(prompt.take(), QStringList{"Please wait until script is ready "});
        EXPECT_EQ(primaryState(), "OPEN ARCHIVELOG") << recorded.archiveOutput.toStdString();
        EXPECT_EQ(parameter(name), value);
        pair.simctl({"switch", "PRIM"});
        EXPECT_FALSE(QDir(pair.hostPath(SimPair::kPrimaryIp, "/u01/arch/NEW"))
                         .entryList(QDir::Files)
                         .isEmpty());
        EXPECT_TRUE(w.T_TAB6.enabled());
    }
};

TEST_F(ArchiveLogWindow, FolderGoesToTheNumberedDestinationInUse) {
    primaryInNoarchivelog(true);
    folderGoesTo("alter system set log_archive_dest_1 = 'LOCATION=/u01/arch/NEW' scope=SPFILE;",
                 "log_archive_dest_1", "LOCATION=/u01/arch/NEW");
}

TEST_F(ArchiveLogWindow, FolderGoesToLogArchiveDestWithoutNumberedDestinations) {
    primaryInNoarchivelog(true, "alter system set log_archive_dest_1 = '' scope=SPFILE;\n");
    folderGoesTo("alter system set log_archive_dest = '/u01/arch/NEW' scope=SPFILE;",
                 "log_archive_dest", "/u01/arch/NEW");
}

// The restart meets parameters that cannot go together after all (changed meanwhile by
// another session): the primary is never left down. With the kept values it is started
// again; when even that fails, the operator is told what to do.
TEST_F(ArchiveLogWindow, FailedRestartPutsThePreviousParametersBackAndStartsThePrimary) {
    primaryInNoarchivelog(true);
    const QString refusal =
        "ORA-16019: cannot use LOG_ARCHIVE_DEST_1 with LOG_ARCHIVE_DEST or "
        "LOG_ARCHIVE_DUPLEX_DEST";
    for (const bool keptValuesLost : {false, true}) {
        SCOPED_TRACE(keptValuesLost ? "kept values lost" : "kept values there");
        QString statements = "alter system set log_archive_dest = '/u01/arch3' scope=SPFILE;\n";
        beforeTheScript(statements);
        if (keptValuesLost) {
            // The kept file goes while the script runs.
            prompt.onInform = [this](const QString& text) {
                if (text.startsWith("Please wait"))
                    QFile::remove(pair.hostPath(SimPair::kPrimaryIp, savedParameters()));
            };
        }
        frm_SETUP w;
        frm_BringInArchiveLogMode& a = openWindow(w);
        a.txt_logpath->setText("/u01/arch/NEW");
        a.cmd_RUN_Click();
        const QStringList boxes = prompt.take();
        ASSERT_EQ(boxes.size(), 2) << boxes.join("|").toStdString();
        EXPECT_TRUE(
            boxes[1].startsWith("The database did not come back open after the script "
                                "(state DOWN):\n" +
                                refusal + "\n"))
            << boxes[1].toStdString();
        const QStringList errors = TestProgramFolder::readLines(modLOG::errorLogPath())
                                       .filter("frm_BringInArchiveLogMode.cmd_RUN_Click()");
        ASSERT_FALSE(errors.isEmpty());
        EXPECT_TRUE(errors.last().contains(refusal)) << errors.last().toStdString();
        if (!keptValuesLost) {
            EXPECT_TRUE(boxes[1].endsWith("The previous parameters were put back from " +
                                          savedParameters() +
                                          " and the database was started again: it is open."));
            EXPECT_EQ(primaryState(), "OPEN NOARCHIVELOG");
            EXPECT_EQ(parameter("log_archive_dest_1"), "LOCATION=/u01/arch/ORCL");
            EXPECT_EQ(parameter("log_archive_dest"), "");
        } else {
            EXPECT_TRUE(boxes[1].contains("The database could not be started again ("));
            EXPECT_TRUE(boxes[1].endsWith("Start it by hand: create spfile from pfile='" +
                                          savedParameters() + "'; startup."));
            EXPECT_EQ(pair.show("PRIM", "status"), "DOWN");
        }
        EXPECT_FALSE(w.isHidden());
        EXPECT_TRUE(w.T_TAB6.enabled());
        prompt.onInform = nullptr;
    }
}

// Before the restart the window reads what the restart would meet; a script that cannot work
// is not run, the database is not touched and the window stays for a correction.
TEST_F(ArchiveLogWindow, ScriptThatCannotWorkIsNotRun) {
    const auto refused = [this](const QString& folder, const QString& addedLine,
                                const QString& reason) {
        frm_SETUP w;
        frm_BringInArchiveLogMode& a = openWindow(w);
        a.txt_logpath->setText(folder);
        if (!addedLine.isEmpty())
            a.txt_SCRIPT->setPlainText(a.txt_SCRIPT->toPlainText().replace(
                "shutdown immediate;", addedLine + "\nshutdown immediate;"));
        a.cmd_RUN_Click();
        EXPECT_EQ(prompt.take(),
                  QStringList{reason + "\nThe script was not run; the database was not touched."});
        EXPECT_TRUE(recorded.archiveRuns.empty());
        EXPECT_EQ(primaryState(), "OPEN NOARCHIVELOG");
        EXPECT_TRUE(w.isHidden());
        EXPECT_EQ(w.archiveLogWindow(), &a);
        EXPECT_FALSE(a.isHidden());
    };
    {
        SCOPED_TRACE("plain parameter file");
        primaryInNoarchivelog(false);
        refused("/u01/arch/NEW", QString(),
                "The database was started from a plain parameter file: the script's settings "
                "(scope=SPFILE) cannot take effect. Put them into the parameter file, or leave "
                "the folder empty.");
    }
    {
        SCOPED_TRACE("LOG_ARCHIVE_DEST beside LOG_ARCHIVE_DEST_1");
        primaryInNoarchivelog(true);
        refused(QString(), "alter system set log_archive_dest = '/u01/arch2' scope=SPFILE;",
                "LOG_ARCHIVE_DEST cannot be used together with LOG_ARCHIVE_DEST_1: the database "
                "would not start again (ORA-16019).");
    }
    {
        SCOPED_TRACE("archives to the recovery area");
        QDir().mkpath(pair.hostPath(SimPair::kPrimaryIp, "/u01/fra"));
        primaryInNoarchivelog(true,
                              "alter system set db_recovery_file_dest = '/u01/fra' scope=SPFILE;\n"
                              "alter system set log_archive_dest_1 = '' scope=SPFILE;\n");
        refused(QString(), QString(),
                "The archives would go to the fast recovery area (/u01/fra), where Oracle names "
                "them itself in a folder per day: the mirror's recovery cannot find them there. "
                "Type an archive folder of your own.");
    }
}

struct WindowCase {
    const char* name;
    const char* version;
    bool onSpfile;
    bool folder;
    // The box before anything is changed; empty: the script runs.
    const char* refusal;
};

void PrintTo(const WindowCase& c, std::ostream* os) { *os << c.name; }

// The window on each release, from a database whose archiver parameter is off (as a DBA's
// NOARCHIVELOG database has it): the database comes back open in ARCHIVELOG mode and archives
// by itself switch after switch, into the folder typed and under the format shown; or nothing
// is changed and the window says why and what to run by hand.
class ArchiveLogWindowByRelease : public ArchiveLogWindow,
                                  public ::testing::WithParamInterface<WindowCase> {
  protected:
    ArchiveLogWindowByRelease() : ArchiveLogWindow({"--version", GetParam().version}) {}
    bool before10g() const { return QString(GetParam().version).startsWith("9."); }
    // The primary's parameter file with LOG_ARCHIVE_START = FALSE in place of its own.
    void archiverParameterOff() {
        const QString path = pair.hostPath(SimPair::kPrimaryIp, home + "/dbs/initORCL.ora");
        QStringList lines = TestProgramFolder::readLines(path).filter(
            QRegularExpression("^(?!.*log_archive_start)"));
        lines.removeAll(QString());
        writeFile(path, (lines.join('\n') + "\n*.log_archive_start=FALSE\n").toUtf8());
    }
    QStringList archivesIn(const QString& folder) const {
        return QDir(pair.hostPath(SimPair::kPrimaryIp, folder)).entryList(QDir::Files);
    }
};

TEST_P(ArchiveLogWindowByRelease, DatabaseComesBackArchivingOrIsLeftAlone) {
    const WindowCase& c = GetParam();
    archiverParameterOff();
    primaryInNoarchivelog(c.onSpfile);
    const QString folder = c.folder ? QStringLiteral("/u01/arch/NEW") : "/u01/arch/ORCL";
    QDir().mkpath(pair.hostPath(SimPair::kPrimaryIp, folder));
    frm_SETUP w;
    frm_BringInArchiveLogMode& a = openWindow(w);
    EXPECT_EQ(a.release(), QString(c.version).section('.', 0, 0).toInt());
    const QString format = before10g() ? "arc%s.%T" : "arc%s_%R.%T";
    EXPECT_EQ(a.Label8->text(), format);
    // Before 10g there is no recovery area to name as the archives' default place.
    EXPECT_EQ(a.Label5->text().contains("fast_recovery_area"), !before10g())
        << a.Label5->text().toStdString();
    EXPECT_EQ(a.Label5->text().contains("LOG_ARCHIVE_DEST"), before10g());
    if (c.folder) a.txt_logpath->setText(folder);
    const QString script = a.txt_SCRIPT->toPlainText();
    EXPECT_EQ(script.contains("alter system set log_archive_start = TRUE scope=SPFILE;"),
              before10g())
        << script.toStdString();
    EXPECT_EQ(script.contains("DB_RECOVERY_FILE_DEST"), c.folder && !before10g());
    EXPECT_EQ(script.contains("log_archive_format = '" + format + "'"), c.folder);
    a.cmd_RUN_Click();
    if (c.refusal) {
        EXPECT_EQ(prompt.take(),
                  QStringList{QString(c.refusal) + "\nThe script was not run; the database was not "
                                                   "touched."});
        EXPECT_TRUE(recorded.archiveRuns.empty());
        EXPECT_EQ(primaryState(), "OPEN NOARCHIVELOG");
        return;
    }
    EXPECT_EQ(prompt.take(), QStringList{"Please wait until script is ready "});
    ASSERT_EQ(primaryState(), "OPEN ARCHIVELOG") << recorded.archiveOutput.toStdString();
    // More switches than online logs: each log is archived before it is needed again.
    const QStringList before = archivesIn(folder);
    EXPECT_FALSE(pair.simctl({"switch", "PRIM", "4"}).startsWith("FAILED:"));
    QStringList added = archivesIn(folder);
    for (const QString& name : before) added.removeAll(name);
    EXPECT_EQ(added.size(), 4) << added.join(' ').toStdString();
    if (c.folder) {
        const QRegularExpression named(before10g() ? "^arc\\d+\\.0001$"
                                                   : "^arc\\d+_\\d{10}\\.0001$");
        for (const QString& name : added)
            EXPECT_TRUE(named.match(name).hasMatch()) << name.toStdString();
    }
}

const char* const kPlainFileBefore10g =
    "The database was started from a plain parameter file: the script's settings "
    "(scope=SPFILE) cannot take effect. Before 10g the database archives by itself only with "
    "log_archive_start = TRUE: put it (and the folder's settings) into the parameter file, then "
    "run by hand: shutdown immediate; startup mount; alter database archivelog; alter database "
    "open;";

INSTANTIATE_TEST_SUITE_P(
    Releases, ArchiveLogWindowByRelease,
    ::testing::Values(WindowCase{"Release9Default", "9.2.0.8.0", true, false, nullptr},
                      WindowCase{"Release9Folder", "9.2.0.8.0", true, true, nullptr},
                      WindowCase{"Release9PlainFile", "9.2.0.8.0", false, false,
                                 kPlainFileBefore10g},
                      WindowCase{"Release10Default", "10.2.0.4.0", true, false, nullptr},
                      WindowCase{"Release10Folder", "10.2.0.4.0", true, true, nullptr},
                      WindowCase{"Release10PlainFile", "10.2.0.4.0", false, false, nullptr},
                      WindowCase{"Release11Folder", "11.2.0.4.0", true, true, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

// A release that cannot be read: the script is not run, and the window says what each
// release needs.
TEST_F(ArchiveLogWindow, ReleaseThatCannotBeReadLeavesTheDatabaseAlone) {
    primaryInNoarchivelog(true);
    frm_SETUP w;
    frm_BringInArchiveLogMode& a = openWindow(w);
    w.txt_VERSION->setText("ERROR");
    // SYS refused, through the password file and the operating system alike.
    for (const char* fault : {"refuse-logon", "refuse-sysdba"})
        pair.simctl({"fault", "PRIM", fault});
    frm_BringInArchiveLogMode unread(&w);
    pair.simctl({"clear", "PRIM", "all"});
    EXPECT_EQ(unread.release(), 0);
    unread.cmd_RUN_Click();
    const QStringList boxes = prompt.take();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes[0].startsWith("The database's release could not be read"));
    EXPECT_TRUE(boxes[0].contains("log_archive_start = TRUE"));
    EXPECT_TRUE(recorded.archiveRuns.empty());
    EXPECT_EQ(primaryState(), "OPEN NOARCHIVELOG");
    EXPECT_EQ(a.release(), 10);
}

}  // namespace
