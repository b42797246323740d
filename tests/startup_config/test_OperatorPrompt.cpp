#include <gtest/gtest.h>

#include <QGuiApplication>

#include "platform/OperatorPrompt.h"

// Without a display (the offscreen platform, as a service runs), nobody sees a message or
// answers a question: each default the program goes on with is logged, text and answer.
TEST(OperatorPrompt, DefaultAnswersWithoutADisplayAreLogged) {
    ASSERT_EQ(QGuiApplication::platformName(), "offscreen");
    QStringList lines;
    platform::setDefaultAnswerLog([&](const QString& line) { lines << line; });
    platform::OperatorPrompt& prompt = platform::operatorPrompt();

    EXPECT_FALSE(prompt.ask("Momentary role is PRIMARY.\n\nChange to MIRROR ?", "Flip", false));
    EXPECT_TRUE(prompt.ask("Keep going?", "Check", true));
    prompt.inform("Mirror created", "Setup", platform::OperatorPrompt::Icon::Information);
    platform::setDefaultAnswerLog(nullptr);
    EXPECT_FALSE(prompt.ask("Not logged", "Any", false));

    EXPECT_EQ(lines, QStringList({
                         "No operator - Flip: Momentary role is PRIMARY.  Change to MIRROR ? -> No",
                         "No operator - Check: Keep going? -> Yes",
                         "No operator - Setup: Mirror created -> OK",
                     }));
}
