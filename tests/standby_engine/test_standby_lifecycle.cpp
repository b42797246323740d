#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "tests/standby_engine/StandbySimTest.h"

// A standby's whole life on the simulated pair: built by the creation on a mirror host that holds
// no database, fed by the mirroring cycle while the primary gains a datafile, then activated.
namespace {

class StandbyLifecycleTest : public StandbySimTest {
  protected:
    StandbyLifecycleTest() {
        storeSettings();
        // The mirror host before its standby exists: no instance, no database files, no
        // parameter or password file; only the Oracle home's dbs folder.
        EXPECT_TRUE(simctl({"fault", "STBY", "down"}));
        for (const char* tree : {"/u01/oradata", "/u01/arch", "/u01/admin"})
            EXPECT_TRUE(QDir(mirrorFile(tree)).removeRecursively());
        for (const QString& name :
             QDir(mirrorFile(QFileInfo(g::Config.INIT_ORA).path())).entryList(QDir::Files))
            QFile::remove(mirrorFile(QFileInfo(g::Config.INIT_ORA).path() + "/" + name));
        QDir().mkpath(mirrorFile(g::Config.ORA_HOME + "/dbs"));
        prompt.answers = {{"(re)create mirror?", true},
                          {"(re)create new SID?", true},
                          {"create mirror from backup", false},
                          {"Copy init.ora from PRIMARY to MIRROR?", true},
                          {"Perform full recovery?", true}};
    }

    // One mirroring cycle after each of `count` log switches on the primary.
    void shipArchivesThroughTheCycle(int count) {
        for (int i = 0; i < count; ++i) {
            ASSERT_TRUE(simctl({"switch", "PRIM", "1"}));
            primary::primary_last_arc();
        }
    }
    QStringList primaryDatafiles() const {
        return pair.simctl({"sql", "PRIM", "SELECT NAME FROM v_datafile ORDER BY 1"})
            .split('\n', Qt::SkipEmptyParts);
    }
};

}  // namespace

TEST_F(StandbyLifecycleTest, BuiltFromNothingFollowsAStructureChangeAndActivates) {
    mirror::mirror_create();
    ASSERT_EQ(pair.show("STBY", "status"), "MOUNTED");
    ASSERT_EQ(mainState().lbl_mirror_open_mode.caption(), "MOUNTED");
    const int firstShipped = pair.show("PRIM", "last_archived").toInt() + 1;

    shipArchivesThroughTheCycle(10);
    ASSERT_TRUE(QDir().mkpath(primaryFile("/u01/oradata/ORCL/data2")));
    ASSERT_TRUE(simctl({"add-datafile", "PRIM", "USERS", "/u01/oradata/ORCL/data2/users02.dbf"}));
    shipArchivesThroughTheCycle(10);
    const int lastArchived = pair.show("PRIM", "last_archived").toInt();
    ASSERT_GE(lastArchived, firstShipped + 19);

    mirror::mirror_activate("NO");

    EXPECT_EQ(pair.show("STBY", "open_mode"), "READ WRITE");
    EXPECT_EQ(mainState().lbl_mirror_open_mode.caption(), "READ WRITE");
    // Every archive the primary made since the standby was built was applied on the mirror.
    const QStringList applied =
        pair.simctl({"sql", "STBY",
                     "SELECT DISTINCT \"SEQUENCE#\" FROM v_archived_log WHERE APPLIED = 'YES'"})
            .split('\n', Qt::SkipEmptyParts);
    for (int sequence = firstShipped; sequence <= lastArchived; ++sequence)
        EXPECT_TRUE(applied.contains(QString::number(sequence))) << sequence;
    // Every datafile of the primary is a datafile of the activated database, on its disk.
    const QStringList activated =
        pair.simctl({"sql", "STBY", "SELECT NAME FROM v_datafile ORDER BY 1"})
            .split('\n', Qt::SkipEmptyParts);
    EXPECT_EQ(activated.join(", ").toStdString(), primaryDatafiles().join(", ").toStdString());
    for (const QString& file : primaryDatafiles())
        EXPECT_TRUE(QFile::exists(mirrorFile(file))) << file.toStdString();
}
