/*
 * Tests for SpaceAlert's refresh of the HDD and TS tables and for fixedDisksOf, which filters
 * mount table lines. Disk sizes come from the fixture's fake disks, and sqlplus is faked by
 * writing given lines into the spool file that its script names. The fixture configures this host
 * as MIRROR, so the primary is the remote side. A separate test runs the tablespace query against
 * SimPair, and another checks that the recycle bin is cleared only after the operator agrees.
 */
#include <QFile>

#include "operator_windows/SpaceAlert.h"
#include "statement_services/DB_FUNC.h"
#include "tests/operator_windows/OperatorWindowsTest.h"
#include "tests/support/SimPair.h"

namespace {

// The tables store whole megabytes, so sizes built from kMb read back as their multiplier.
constexpr quint64 kMb = 1024 * 1024;

class SpaceAlertTest : public ConfigDbTest {
  protected:
    SpaceAlertTest() {
        g::Config.LOCAL_IP = "10.0.0.2";
        g::Config.REMOTE_IP = "10.0.0.1";
        g::Config.ROLE = "MIRROR";
        g::Config.SYS_USER = "sys";
        g::Config.SYS_PASS = "sys";
        g::Config.LOCAL_TNS = "STBY_TNS";
        g::Config.REMOTE_TNS = "PRIM_TNS";
    }

    // sqlplus answers the tablespace query with `lines` in its spool.
    void answerTablespaces(const QStringList& lines) {
        // sqlplus ends at once with exit code 0. The script path is its second argument minus the
        // first character; the script text is kept in lastScript, and every "spool " line gets the
        // given lines written into its file, ending with a newline.
        processes.outcomes["sqlplus"] = {FakeProcesses::Runs::EndsAtOnce, 0};
        processes.onStart = [this, lines](const platform::ProcessSpec& spec) {
            QFile script(spec.arguments.value(1).mid(1));
            ASSERT_TRUE(script.open(QIODevice::ReadOnly));
            lastScript = QString::fromUtf8(script.readAll());
            for (const QString& line : lastScript.split('\n')) {
                if (!line.startsWith("spool ")) continue;
                QFile spool(line.mid(6));
                ASSERT_TRUE(spool.open(QIODevice::WriteOnly));
                spool.write((lines.join('\n') + '\n').toUtf8());
            }
        };
    }
    QString lastScript;
};

}  // namespace

TEST_F(SpaceAlertTest, DisksGetARowOnceAndKeepTheirThresholds) {
    db.exec("insert into HDD values ('LOCAL', '/u01', 10, 5, 300)");
    db.exec("insert into HDD values ('REMOTE', '/u01', 10, 5, 400)");
    // 20 * kMb + 5 bytes is truncated to 20 MB; a disk new to the table gets threshold 0, while
    // /u01 keeps its 300.
    disks.local = std::vector<Disk>{{"/", 20 * kMb + 5, 7 * kMb}, {"/u01", 100 * kMb, 42 * kMb}};
    // The partner cannot be reached: its rows keep their figures.
    disks.remote.reset();

    SpaceAlert::HDDSpace("LOCAL");
    SpaceAlert::HDDSpace("REMOTE");
    EXPECT_EQ(disks.remoteAsked, "10.0.0.1");
    EXPECT_EQ(rows("select * from HDD order by MACHINE1, HDD1"),
              QList<QVariantList>({{"LOCAL", "/", 20, 7, 0},
                                   {"LOCAL", "/u01", 100, 42, 300},
                                   {"REMOTE", "/u01", 10, 5, 400}}));

    // A second refresh adds nothing; a name with an apostrophe is stored as it is.
    disks.remote = std::vector<Disk>{{"/u01", 50 * kMb, 1 * kMb}, {"/data's", 2 * kMb, 0}};
    SpaceAlert::HDDSpace("LOCAL");
    SpaceAlert::HDDSpace("REMOTE");
    EXPECT_EQ(rows("select * from HDD order by MACHINE1, HDD1"),
              QList<QVariantList>({{"LOCAL", "/", 20, 7, 0},
                                   {"LOCAL", "/u01", 100, 42, 300},
                                   {"REMOTE", "/data's", 2, 0, 0},
                                   {"REMOTE", "/u01", 50, 1, 400}}));
}

TEST(FixedDisks, OnlyDiskFilesystemsOnBlockDevicesEachDeviceOnce) {
    // Kept lines are /dev devices with disk file systems; \040 becomes a space. Dropped lines: the
    // second mount of /dev/sda1, proc, tmpfs, the network share, the iso9660 CD and overlay.
    const QString table =
        "/dev/sda1 / ext4 rw,relatime 0 0\n"
        "proc /proc proc rw 0 0\n"
        "tmpfs /run tmpfs rw 0 0\n"
        "/dev/sdb1 /u01\\040data xfs rw 0 0\n"
        "/dev/sda1 /srv/bind ext4 rw 0 0\n"
        "//nas/share /mnt/nas cifs rw 0 0\n"
        "/dev/sr0 /media/cdrom iso9660 ro 0 0\n"
        "overlay /var/lib/docker overlay rw 0 0\n";
    QStringList names;
    for (const Disk& disk : fixedDisksOf(table)) names << disk.name;
    EXPECT_EQ(names, QStringList({"/", "/u01 data"}));
}

TEST_F(SpaceAlertTest, TablespacesOfThePrimaryWithNothingFreeCountAsZero) {
    db.exec("insert into TS values ('USERS', 1, 1, 25)");
    // Fields are split by |: field 0 is the name, 2 the total bytes and 4 the free bytes. For
    // example, 524288000 gives 500 and 104857600 gives 100; a null free gives 0. USERS keeps its
    // threshold of 25, and new rows get 0.
    answerTablespaces({"SYSTEM|x|524288000|x|104857600", "USERS|x|209715200|x|null",
                       "O'HARA|x|10485760|x|5242880"});
    SpaceAlert::TSSpace();
    // On the mirror host the primary is the other side.
    EXPECT_TRUE(lastScript.contains("@PRIM_TNS as sysdba;")) << lastScript.toStdString();
    // The script holds the exact query text followed by a semicolon.
    EXPECT_TRUE(lastScript.contains(SpaceAlert::tablespaceQuery() + ";"));
    EXPECT_EQ(rows("select * from TS order by TS_NAME"),
              QList<QVariantList>(
                  {{"O'HARA", 10, 5, 0}, {"SYSTEM", 500, 100, 0}, {"USERS", 200, 0, 25}}));
}

// The window's tablespace query against the simulated primary: a 12 GiB tablespace, more than
// SQL*Plus's number width shows, comes to the byte.
TEST(SpaceAlertQuery, TwelveGigabyteSumsComeToTheByte) {
    SimPair pair;
    // Every datafile is set to 6442450944 bytes, and a second 6 GiB file is added to USERS, so
    // USERS sums to 12884901888.
    ASSERT_FALSE(pair.simctl({"sql", "PRIM", "UPDATE v_datafile SET BYTES = 6442450944"})
                     .startsWith("FAILED"));
    ASSERT_FALSE(pair.simctl({"add-datafile", "PRIM", "USERS", "/u01/oradata/ORCL/users02.dbf",
                              "6442450944"})
                     .startsWith("FAILED"));
    QString query = SpaceAlert::tablespaceQuery();
    std::shared_ptr<ResultTable> table;
    // DoSelect returns null when it fails; in the rows it yields, field 1 is the tablespace name
    // and field 2 its byte total.
    ASSERT_NE(DB_FUNC::DoSelect(query, "REMOTE", "SYS", table, "tspace1"), nullptr);
    QStringList users;
    for (table->moveFirst(); !table->eof(); table->moveNext())
        if (table->field(1) == "USERS") users << table->field(2);
    EXPECT_EQ(users, QStringList({"12884901888"}));
}

TEST_F(SpaceAlertTest, AnOverfullRecycleBinIsClearedOnlyWhenTheOperatorSaysYes) {
    answerTablespaces({"USERS|x|209715200|x|1048576"});
    engine.recycleBinFull = true;
    for (const bool yes : {false, true}) {
        engine.calls.clear();
        prompt.asked.clear();
        // The same prompt is asked on each pass; only a yes adds the clear call after the show
        // call.
        prompt.answer = yes;
        SpaceAlert::TSSpace();
        EXPECT_EQ(prompt.asked, QStringList({"Duplanexis: To much objects in recyclebin! Clear?"}));
        QStringList expected = {"primary_purge_recyclebin(show)"};
        if (yes) expected << "primary_purge_recyclebin(clear)";
        EXPECT_EQ(engine.calls, expected);
        // The tablespace refresh runs either way.
        EXPECT_EQ(column("select FREE1 from TS"), QVariantList({1}));
    }
}

TEST_F(SpaceAlertTest, AFailedTablespaceQueryLeavesTheTable) {
    db.exec("insert into TS values ('USERS', 1, 1, 25)");
    // Without answerTablespaces no spool lines are supplied, and the existing row keeps its
    // figures.
    SpaceAlert::TSSpace();
    EXPECT_EQ(rows("select * from TS"), QList<QVariantList>({{"USERS", 1, 1, 25}}));
}
