#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>

#include "operator_windows/frm_CONFIG.h"
#include "operator_windows/frm_SELECT_CONFIG.h"
#include "platform/InstanceLock.h"
#include "tests/operator_windows/OperatorWindowsTest.h"

namespace {

class ChooserTest : public ConfigDbTest {
  protected:
    ChooserTest() {
        folder.addConfigDatabase("a_ORCL.mdb");
        folder.addConfigDatabase("c_ORCL.MDB");
        QFile(folder.path() + "/CONFIG/notes.txt").open(QIODevice::WriteOnly);
        QDir().mkpath(folder.path() + "/CONFIG/d.mdb");
        g::ConfigFile.clear();
    }

    frm_SELECT_CONFIG::MainWindow recorder() {
        return {[this] { calls << "show:" + g::ConfigFile; },
                [this] {
                    // The main window's load reads the settings of the chosen file.
                    calls << "load:" + g::ConfigFile;
                    g::Config.REMOTE_IP = "10.0.0.1";
                }};
    }
    QStringList calls;
};

QStringList entries(const QComboBox* list) {
    QStringList names;
    for (int i = 0; i < list->count(); ++i) names << list->itemText(i);
    return names;
}

}  // namespace

TEST_F(ChooserTest, ListsTheConfigurationDatabasesAndWaitsForAPick) {
    frm_SELECT_CONFIG chooser(recorder());
    EXPECT_EQ(chooser.windowTitle(), "Duplanexis select ConfigFile");
    EXPECT_EQ(chooser.Label1->text(), "Have found one or more ConfigFiles!");
    EXPECT_EQ(chooser.Label2->text(), "You could also create a shortcut!");
    EXPECT_EQ(entries(chooser.txt_FILE),
              QStringList({"a_ORCL.mdb", "c_ORCL.MDB", "host2_ORCL.mdb"}));
    EXPECT_FALSE(chooser.cmd_SELECT->isEnabled());
    EXPECT_FALSE(chooser.cmd_CONFIG->isEnabled());
    chooser.txt_FILE->setCurrentIndex(2);
    EXPECT_TRUE(chooser.cmd_SELECT->isEnabled());
    EXPECT_TRUE(chooser.cmd_CONFIG->isEnabled());

    chooser.show();
    chooser.cmd_SELECT->click();
    EXPECT_EQ(calls, QStringList({"show:host2_ORCL.mdb"}));
    EXPECT_EQ(g::ConfigFile, "host2_ORCL.mdb");
    EXPECT_FALSE(chooser.isVisible());
}

// "Config" runs the program in the background first: the configuration window then measures
// the hosts the chosen settings name.
TEST_F(ChooserTest, ConfigLoadsTheMainWindowBeforeTheConfigurationWindow) {
    disks.remote = std::vector<Disk>{{"/", 1024 * 1024, 0}};
    frm_SELECT_CONFIG chooser(recorder());
    chooser.txt_FILE->setCurrentText("host2_ORCL.mdb");
    chooser.cmd_CONFIG->click();
    EXPECT_EQ(calls, QStringList({"load:host2_ORCL.mdb"}));
    EXPECT_EQ(disks.remoteAsked, "10.0.0.1");
    frm_CONFIG* window = frm_CONFIG::showWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->fieldText("LOCAL_HOST_NAME"), "host2");
    // Opening it again brings up the same window.
    EXPECT_EQ(frm_CONFIG::showWindow(), window);
    window->cmd_EXIT->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Started with "-install" or "-uninstall": either button changes the chosen file's service and
// closes the chooser. The main window is not loaded (its load would apply the role), and no
// lock is taken, so a running instance of the file does not stand in the way.
TEST_F(ChooserTest, ServiceCommandChangesOnlyTheChosenFilesService) {
    const platform::InstanceLock running(folder.path() + "/CONFIG/host2_ORCL.mdb.lock");
    ASSERT_TRUE(running.held());
    for (const bool select : {true, false}) {
        frm_SELECT_CONFIG::MainWindow main = recorder();
        main.changeService = [this] { calls << "service:" + g::ConfigFile; };
        frm_SELECT_CONFIG chooser(main);
        chooser.show();
        chooser.txt_FILE->setCurrentText("host2_ORCL.mdb");
        (select ? chooser.cmd_SELECT : chooser.cmd_CONFIG)->click();
        EXPECT_EQ(calls, QStringList({"service:host2_ORCL.mdb"})) << select;
        EXPECT_FALSE(chooser.isVisible());
        calls.clear();
    }
}
