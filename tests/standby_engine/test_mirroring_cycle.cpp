#include <gtest/gtest.h>

#include <QCryptographicHash>

#include "standby_engine/mirror.h"
#include "standby_engine/primary.h"
#include "tests/standby_engine/MirrorSimTest.h"

// The whole road of the archived logs: the primary archives 50 logs, the mirroring cycle copies
// them, applies them and reports, until the standby stands where the primary does.
namespace {

using MirroringCycleTest = MirrorSimTest;

QByteArray checksum(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return QByteArray();
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&file);
    return hash.result();
}

}  // namespace

TEST_F(MirroringCycleTest, FiftyArchivesReachTheStandbyIntact) {
    ASSERT_TRUE(simctl({"switch", "PRIM", "50"}));
    const int last = pair.show("PRIM", "last_archived").toInt();
    ASSERT_EQ(last, 59);

    // The status the program reads at start.
    ASSERT_EQ(mirror::mirror_last_arc("NO"), "9");
    // The archive copy must exist before the cycle can ship anything.
    mainState().lbl_primary_last_arc.setCaption(QString::number(last));
    mirror::copy_arc();
    ASSERT_FALSE(mirrorArchives().isEmpty()) << "mirror::copy_arc copied nothing";

    // Each cycle copies what is archived and applies it; a few are allowed for the way the
    // copy's lower bound settles.
    for (int cycle = 0; cycle < 3 && mainState().lbl_mirror_last_arc.caption() != "59"; ++cycle)
        EXPECT_EQ(primary::primary_last_arc(), "59");

    EXPECT_EQ(pair.show("STBY", "last_applied"), "59");
    EXPECT_EQ(mainState().lbl_mirror_last_arc.caption(), "59");
    EXPECT_EQ(mainState().lbl_primary_last_arc.caption(), "59");
    EXPECT_EQ(mainState().lbl_mirror_open_mode.caption(), "MOUNTED");
    EXPECT_TRUE(mainState().lbl_PROCESS.caption().isEmpty());
    for (int sequence = 10; sequence <= last; ++sequence) {
        SCOPED_TRACE(sequence);
        const QByteArray original = checksum(onPrimary(sequence));
        ASSERT_FALSE(original.isEmpty());
        EXPECT_EQ(checksum(onMirror(sequence)), original);
    }
}
