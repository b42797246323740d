#include <gtest/gtest.h>

#include "startup_config/modCRYPT.h"
#include "startup_config/modLOG.h"
#include "tests/support/FakeClock.h"
#include "tests/support/TestProgramFolder.h"

using modCRYPT::CRYPT;
using modCRYPT::UNCRYPT;

TEST(modCRYPT, KnownStoredForms) {
    // offset 9: 'A' (65) at position 1 -> 65 - 9 + 1 = 57 = 0x39
    EXPECT_EQ(CRYPT(""), "duplanexis_");
    EXPECT_EQ(CRYPT("A"), "duplanexis_39");
    // The same character repeated rises by one per position.
    EXPECT_EQ(CRYPT("aaa"), "duplanexis_595A5B");
    // A value below 16 keeps its leading zero; digits are upper case.
    EXPECT_EQ(CRYPT(QString(QChar(10))), "duplanexis_02");
    EXPECT_EQ(CRYPT("~"), "duplanexis_76");
}

TEST(modCRYPT, RoundTripKeepsEveryText) {
    const QString texts[] = {"",
                             "x",
                             "Secret 123!",
                             "with 'quote' and \"double\"",
                             "  blanks  ",
                             QString(100, 'z'),
                             QString::fromLatin1("\xe4\xf6\xfc")};
    for (const QString& text : texts) EXPECT_EQ(UNCRYPT(CRYPT(text)), text) << text.toStdString();
}

TEST(modCRYPT, UnscrambleReadsByPosition) {
    EXPECT_EQ(UNCRYPT("duplanexis_"), "");
    EXPECT_EQ(UNCRYPT("short"), "");
    EXPECT_EQ(UNCRYPT("XXXXXXXXXXX39"), "A");        // the marker is dropped, not checked
    EXPECT_EQ(UNCRYPT("duplanexis_595a5b"), "aaa");  // lower-case digits are read too
}

TEST(modCRYPT, FailuresAreLoggedAndNeverStoredWrongly) {
    TestProgramFolder folder;
    FakeClock clock;
    // A control character early in the text would fall below 0: refused.
    EXPECT_EQ(CRYPT(QString(QChar(1))), "");
    // Outside the single-byte range: refused.
    EXPECT_EQ(CRYPT(QString(QChar(0x20AC))), "");
    // A body pair that is not hexadecimal.
    EXPECT_EQ(UNCRYPT("duplanexis_3Z"), "");
    EXPECT_EQ(UNCRYPT("duplanexis_-1"), "");
    const QStringList lines = TestProgramFolder::readLines(modLOG::errorLogPath());
    ASSERT_EQ(lines.size(), 4);
    EXPECT_TRUE(lines[0].endsWith("modCRYPT.CRYPT() -  - 5:Invalid procedure call or argument"));
    EXPECT_TRUE(lines[2].endsWith("modCRYPT.UNCRYPT() -  - 13:Type mismatch"));
}
