#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "tests/standby_engine/StandbySimTest.h"

// A standby's whole life on the simulated pair: built by the creation on a mirror host that holds
// no database, fed by the mirroring cycle while the primary gains a datafile, then activated.
namespace {

class StandbyLifecycleTest : public StandbySimTest {
  protected:
    explicit StandbyLifecycleTest(const QStringList& pairOptions = {})
        : StandbySimTest(pairOptions) {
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
    // A folder for the primary's database files, made as its DBA makes it.
    virtual void makePrimaryFolder(const QString& path) {
        ASSERT_TRUE(QDir().mkpath(primaryFile(path)));
    }

    // Creation, a structure change while archives ship, activation.
    void liveAWholeLife();
};

void StandbyLifecycleTest::liveAWholeLife() {
    mirror::mirror_create();
    ASSERT_EQ(pair.show("STBY", "status"), "MOUNTED");
    ASSERT_EQ(mainState().lbl_mirror_open_mode.caption(), "MOUNTED");
    const int firstShipped = pair.show("PRIM", "last_archived").toInt() + 1;

    shipArchivesThroughTheCycle(10);
    makePrimaryFolder("/u01/oradata/ORCL/data2");
    ASSERT_TRUE(simctl({"add-datafile", "PRIM", "USERS", "/u01/oradata/ORCL/data2/users02.dbf"}));
    shipArchivesThroughTheCycle(10);
    const int lastArchived = pair.show("PRIM", "last_archived").toInt();
    ASSERT_GE(lastArchived, firstShipped + 19);

    mirror::mirror_activate("NO");

    EXPECT_EQ(pair.show("STBY", "open_mode"), "READ WRITE");
    EXPECT_EQ(mainState().lbl_mirror_open_mode.caption(), "READ WRITE");
    // Every archive the primary made since the standby was built was applied on the mirror: its
    // log history holds each.
    const QStringList applied =
        pair.simctl({"sql", "STBY", "SELECT DISTINCT \"SEQUENCE#\" FROM v_log_history"})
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

// The same life with the instances running as their own user while the program runs as root
// with its umask 077: the standby reads and writes only what the program gave that user (the
// copies keep the primary's owner, the folders made for them too, the password file is the
// Oracle home's owner's); otherwise it could not start, recover nor open.
class OwnedStandbyLifecycleTest : public StandbyLifecycleTest {
  protected:
    OwnedStandbyLifecycleTest() : StandbyLifecycleTest(ownedPairOptions()) {}
    void SetUp() override {
        if (geteuid() != 0)
            GTEST_SKIP() << "needs root: the database's files belong to another user";
        previousUmask_ = ::umask(077);
        // The mirror's Oracle home, as its installation left it: the Oracle owner's.
        for (const QString& folder : {g::Config.ORA_HOME, g::Config.ORA_HOME + "/dbs"})
            giveToOwner(mirrorFile(folder));
    }
    void TearDown() override {
        if (geteuid() == 0) ::umask(previousUmask_);
    }
    void makePrimaryFolder(const QString& path) override {
        StandbyLifecycleTest::makePrimaryFolder(path);
        giveToOwner(primaryFile(path));
    }
    static void giveToOwner(const QString& folder) {
        const QByteArray native = QFile::encodeName(folder);
        ASSERT_EQ(::chown(native.constData(), kInstanceOwner, kInstanceOwner), 0) << native.data();
        ASSERT_EQ(::chmod(native.constData(), 0755), 0) << native.data();
    }

  private:
    mode_t previousUmask_ = 077;
};

}  // namespace

TEST_F(StandbyLifecycleTest, BuiltFromNothingFollowsAStructureChangeAndActivates) {
    liveAWholeLife();
}

TEST_F(OwnedStandbyLifecycleTest, EveryFileWrittenForTheStandbyIsTheInstanceOwners) {
    liveAWholeLife();
    const QString home = g::Config.ORA_HOME;
    QStringList written = primaryDatafiles();
    written << "/u01/oradata/ORCL/control01.ctl"
            << "/u01/oradata/ORCL/control02.ctl" << g::Config.INIT_ORA << "/u01/oradata/ORCL"
            << "/u01/oradata/ORCL/data2"
            << "/u01/arch/ORCL";
    for (const QString& path : written) {
        const Ownership mirror = ownershipOf(mirrorFile(path));
        EXPECT_EQ(mirror.uid, kInstanceOwner) << path.toStdString();
        EXPECT_EQ(mirror.gid, kInstanceOwner) << path.toStdString();
        EXPECT_EQ(mirror.mode, ownershipOf(primaryFile(path)).mode) << path.toStdString();
    }
    const Ownership passwordFile = ownershipOf(mirrorFile(home + "/dbs/orapwORCL"));
    EXPECT_EQ(passwordFile.uid, kInstanceOwner);
    EXPECT_EQ(passwordFile.mode, 0640u);
}
