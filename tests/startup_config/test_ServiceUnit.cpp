// Values written into the systemd unit: a name that names no other file, and arguments and
// lines the service manager reads back unchanged.

#include <gtest/gtest.h>

#include "platform/ServiceUnit.h"

TEST(ServiceUnit, NamesAndValuesAreEscaped) {
    EXPECT_EQ(platform::serviceUnitName("ORCL"), "duplanexis-ORCL.service");
    EXPECT_EQ(platform::serviceUnitName("db_1.x"), "duplanexis-db_1.x.service");
    EXPECT_EQ(platform::serviceUnitName("../etc"), "duplanexis-\\x2e.\\x2fetc.service");
    EXPECT_EQ(platform::serviceUnitName("A B$"), "duplanexis-A\\x20B\\x24.service");

    EXPECT_EQ(platform::unitArgument("/opt/dup lanexis/Duplanexis"),
              "\"/opt/dup lanexis/Duplanexis\"");
    EXPECT_EQ(platform::unitArgument("a\"b\\c%d$e"), "\"a\\\"b\\\\c%%d$$e\"");
    EXPECT_EQ(platform::unitArgument("x.mdb\nExecStartPre=/bin/rm"), std::nullopt);
    EXPECT_EQ(platform::unitLineValue("Duplanexis 100%"), "Duplanexis 100%%");
    EXPECT_EQ(platform::unitLineValue("a\rb"), std::nullopt);
}
