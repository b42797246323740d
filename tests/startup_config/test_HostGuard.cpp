#include <gtest/gtest.h>

#include "shared_state/Globals.h"
#include "startup_config/HostGuard.h"
#include "startup_config/modLOG.h"
#include "tests/support/FakeClock.h"
#include "tests/support/TestProgramFolder.h"

TEST(hostsDistinct, SameHostInAnySpellingIsRefusedAndReported) {
    struct Case {
        const char* local;
        const char* remote;
        bool distinct;
    };
    const Case cases[] = {
        {"10.0.0.1", "10.0.0.2", true},  {"10.0.0.1", "10.0.0.1", false},
        {"fd00::1", "FD00:0::1", false}, {"10.0.0.1", "::ffff:10.0.0.1", false},
        {"host1", "HOST1", false},       {"", "", false},
        {"10.0.0.1", "", true},
    };
    for (const Case& c : cases) {
        TestProgramFolder folder;
        FakeClock clock;
        g::Config.LOCAL_IP = c.local;
        g::Config.REMOTE_IP = c.remote;
        const std::string name = std::string(c.local) + " / " + c.remote;
        EXPECT_EQ(hostsDistinct("step.name()"), c.distinct) << name;
        const QStringList errors = TestProgramFolder::readLines(modLOG::errorLogPath());
        if (c.distinct) {
            EXPECT_TRUE(errors.isEmpty()) << name;
            EXPECT_TRUE(g::LastError.isEmpty()) << name;
            continue;
        }
        ASSERT_EQ(errors.size(), 1) << name;
        EXPECT_TRUE(errors[0].endsWith(QString("step.name() -  - 5:LOCAL_IP '%1' and REMOTE_IP "
                                               "'%2' name the same host: no files are deleted "
                                               "on either host")
                                           .arg(c.local, c.remote)))
            << errors[0].toStdString();
        EXPECT_TRUE(g::LastError.contains("name the same host")) << name;
    }
}
