#include <gtest/gtest.h>

#include <optional>

#include "shared_state/Globals.h"
#include "startup_config/SettingValue.h"
#include "startup_config/modLOG.h"
#include "tests/support/FakeClock.h"
#include "tests/support/TestProgramFolder.h"

namespace {

QStringList errors() { return TestProgramFolder::readLines(modLOG::errorLogPath()); }

}  // namespace

// A flag typed by hand reads in any letter case; any other text keeps the safe value and is
// raised as a configuration error: one error line, the function log and LastError.
TEST(SettingValue, FlagsReadInAnyCaseAndOtherTextsKeepTheSafeValue) {
    const struct {
        const char* text;
        std::optional<bool> reads;  // none: unclear
    } cases[] = {
        {"true", true},       {"TRUE", true},        {"True", true},           {" true ", true},
        {"false", false},     {"FALSE", false},      {"False", false},         {"fAlSe\t", false},
        {"no", std::nullopt}, {"yes", std::nullopt}, {"0", std::nullopt},      {"1", std::nullopt},
        {"", std::nullopt},   {"f", std::nullopt},   {"false!", std::nullopt},
    };
    for (const auto& c : cases) {
        for (const bool safe : {false, true}) {
            TestProgramFolder folder;
            FakeClock clock;
            const std::string name =
                std::string("\"") + c.text + "\" safe " + (safe ? "on" : "off");
            EXPECT_EQ(
                settings::flag("SOME_FLAG", c.text, safe, "it stays as it was", "step.name()"),
                c.reads.value_or(safe))
                << name;
            const QStringList lines = errors();
            if (c.reads) {
                EXPECT_TRUE(lines.isEmpty()) << name;
                EXPECT_TRUE(g::LastError.isEmpty()) << name;
                continue;
            }
            const QString raised = QString(
                                       "Configuration error: SOME_FLAG \"%1\" is neither "
                                       "\"true\" nor \"false\" - it stays as it was")
                                       .arg(c.text);
            ASSERT_EQ(lines.size(), 1) << name;
            EXPECT_TRUE(lines[0].endsWith("step.name() -  - 13:" + raised))
                << lines[0].toStdString();
            EXPECT_EQ(g::LastError, raised);
        }
    }
}

// The flags of the settings record keep the value that cannot start anything on a guess.
TEST(SettingValue, EachFlagKeepsItsSafeValue) {
    TestProgramFolder folder;
    FakeClock clock;
    g::Config.ROLE_SWITCH = g::Config.TEMP_MIRROR = g::Config.PRE_ERROR_DETECT = "no";
    EXPECT_FALSE(settings::roleSwitch("step.name()"));
    EXPECT_TRUE(settings::tempMirror("step.name()"));
    EXPECT_TRUE(settings::preErrorDetect("step.name()"));
    EXPECT_TRUE(settings::smtpEnabled("no", "step.name()"));
    EXPECT_EQ(errors().size(), 4);
}

// A number setting read every second or every cycle: a text that is no number is raised once,
// however often it is read; another text, or the same one after a number was read, is raised
// anew. Every number passes, with blanks around it.
TEST(SettingValue, NumbersAreRaisedOncePerText) {
    TestProgramFolder folder;
    FakeClock clock;
    const auto read = [](const char* text) {
        return settings::number("LIMIT", text, "nothing is forced", "timer.tick()");
    };
    for (int i = 0; i < 100; ++i) EXPECT_EQ(read(""), std::nullopt);
    EXPECT_EQ(errors().size(), 1);
    EXPECT_EQ(g::LastError, "Configuration error: LIMIT \"\" is no number - nothing is forced");
    for (int i = 0; i < 100; ++i) EXPECT_EQ(read("30s"), std::nullopt);
    EXPECT_EQ(errors().size(), 2);
    EXPECT_EQ(read(" 300 "), 300.0);
    EXPECT_EQ(read("0"), 0.0);
    EXPECT_EQ(read("-1.5"), -1.5);
    EXPECT_EQ(errors().size(), 2);
    EXPECT_EQ(read("30s"), std::nullopt);
    EXPECT_EQ(read("30s"), std::nullopt);
    EXPECT_EQ(errors().size(), 3);
    EXPECT_TRUE(errors().last().endsWith(
        "timer.tick() -  - 13:Configuration error: LIMIT \"30s\" is no number - nothing is "
        "forced"));
    // Another key's text is its own.
    EXPECT_EQ(settings::number("OTHER", "30s", "x", "timer.tick()"), std::nullopt);
    EXPECT_EQ(errors().size(), 4);
}
