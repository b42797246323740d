/*
 * Tests modTOOLS::fread_binary_seq, which takes the number after the case-sensitive "Seq# " tag
 * near the start of a file and returns it as a double. Each case writes a header to WORK/log.arc,
 * then compares the result and whether one error line was added. A missing tag or an unreadable
 * file gives 0.
 */
#include <gtest/gtest.h>

#include <QFile>

#include "startup_config/modLOG.h"
#include "startup_config/modTOOLS.h"
#include "tests/support/TestProgramFolder.h"

namespace {

// Pads with 'x' bytes so the tag starts at a chosen offset, which probes where the reading window
// ends.
QByteArray at(int offset, const QByteArray& text) { return QByteArray(offset, 'x') + text; }
// The bytes of a literal, NUL bytes included.
template <std::size_t N>
QByteArray raw(const char (&text)[N]) {
    // N - 1 drops the literal's terminating NUL while keeping embedded NUL bytes, which a plain
    // char* constructor would stop at.
    return QByteArray(text, N - 1);
}

}  // namespace

TEST(FreadBinarySeq, ReadsTheSequenceFromTheHeader) {
    TestProgramFolder folder;
    struct Case {
        const char* name;
        QByteArray header;
        double sequence;
        const char* errorStart;  // nullptr: no error line
    };
    // A digit cut off by the window shortens the number, as 4 from 0000000042 shows. A comma, or a
    // byte such as 21 that is kept, inside the number's field gives 0 and an error line. A dropped
    // control byte closes the gap it leaves.
    const Case cases[] = {
        {"tag and ten digits", raw("\x00\x13Thread 0001, Seq# 0000000042,SCN"), 42, nullptr},
        {"lower-case tag", "Thread 0001, seq# 0000000042,", 0, nullptr},
        {"no tag", "Thread 0001, Seq#0000000042", 0, nullptr},
        {"digits end at byte 1000", at(986, "Seq# 0000000042"), 42, nullptr},
        {"last digit beyond byte 1000", at(987, "Seq# 0000000042"), 4, nullptr},
        {"tag after byte 1000", at(1001, "Seq# 0000000042"), 0, nullptr},
        {"blanks around the number", "Seq#   42      x", 42, nullptr},
        {"five digits then a comma", "Seq# 00042, Thread 1", 0,
         "modTOOLS.fread_binary_seq() -  - 13:"},
        {"control byte dropped",
         raw("Seq# 00000\x01"
             "00042,"),
         42, nullptr},
        {"byte 21 kept",
         raw("Seq# 00000\x15"
             "00042,"),
         0, "modTOOLS.fread_binary_seq() -  - 13:"},
        {"digit group sign", "Seq# 00,0000042", 0, "modTOOLS.fread_binary_seq() -  - 13:"},
    };
    for (const Case& c : cases) {
        const QString path = folder.path() + "/WORK/log.arc";
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.header);
        file.close();
        // The error log persists across cases, so each case compares against the count taken just
        // before it.
        const qsizetype before = TestProgramFolder::readLogLines(modLOG::errorLogPath()).size();

        EXPECT_EQ(modTOOLS::fread_binary_seq(path), c.sequence) << c.name;

        const QStringList errors = TestProgramFolder::readLogLines(modLOG::errorLogPath());
        if (c.errorStart) {
            ASSERT_EQ(errors.size(), before + 1) << c.name;
            EXPECT_TRUE(errors.last().contains(c.errorStart)) << c.name;
        } else {
            EXPECT_EQ(errors.size(), before) << c.name;
        }
    }
}

TEST(FreadBinarySeq, MissingFileGivesZeroAndOneErrorLine) {
    TestProgramFolder folder;
    // The path lies under a peer folder with no such file, so the read fails and is logged once.
    EXPECT_EQ(modTOOLS::fread_binary_seq(folder.peerRoot() + "/10.0.0.2/arc/none.arc"), 0);
    const QStringList errors = TestProgramFolder::readLogLines(modLOG::errorLogPath());
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].contains("modTOOLS.fread_binary_seq() -  - 53:"));
}
