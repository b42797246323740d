#include <gtest/gtest.h>

#include <QWidget>

#include "startup_config/modLOG.h"
#include "statement_services/modTransparentForm.h"
#include "tests/support/TestProgramFolder.h"

namespace {

using modTransparentForm::Mache_Transparent;

TEST(TransparencyTest, OpacityFollowsAlpha) {
    QWidget window;
    EXPECT_DOUBLE_EQ(window.windowOpacity(), 1.0);
    struct Step {
        quint8 alpha;
        double opacity;
    } steps[] = {{245, 245 / 255.0}, {255, 1.0}, {255, 1.0}, {0, 0.0}, {239, 239 / 255.0}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.alpha);
        Mache_Transparent(&window, step.alpha);
        EXPECT_NEAR(window.windowOpacity(), step.opacity, 0.5 / 255);
    }
}

TEST(TransparencyTest, NoWindowIsLogged) {
    TestProgramFolder folder;
    Mache_Transparent(nullptr, 245);
    EXPECT_TRUE(TestProgramFolder::readLog(modLOG::errorLogPath())
                    .contains("modTransparentForm.Mache_Transparent() -  - "));
}

}  // namespace
