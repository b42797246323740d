#include <gtest/gtest.h>

#include "maintenance/DiskSpace.h"
#include "maintenance/modCheckSpace.h"
#include "startup_config/modACC.h"
#include "tests/standby_engine/StandbySimTest.h"

// The space checks: disks from a scripted source, tablespaces from the simulated primary,
// thresholds from the configuration database, mails recorded.
namespace {

using modCheckSpace::hdd_info;
using modCheckSpace::ts_info;
constexpr double kMb = 1024.0 * 1024.0;

struct Mail {
    QString subject, body;
    bool operator==(const Mail&) const = default;
};

class CheckSpaceTest : public StandbySimTest {
  protected:
    CheckSpaceTest() {
        modCheckSpace::setMailSender([this](const QString& subject, const QString& body) {
            mails.push_back({subject, body});
        });
        diskspace::setDiskSource(
            [this](const QString& ip) -> std::optional<std::vector<diskspace::DiskFigure>> {
                asked << ip;
                if (!reachable) return std::nullopt;
                return disks;
            });
        for (auto& row : hdd_info) row.fill(QVariant());
        for (auto& row : ts_info) row.fill(QVariant());
    }
    ~CheckSpaceTest() override {
        modCheckSpace::setMailSender({});
        diskspace::setDiskSource({});
    }
    static void threshold(const QString& machine, const QString& disk, int alert) {
        modACC::ACC_Do("insert into HDD values (?, ?, 0, 0, ?)", {machine, disk, alert});
    }
    static void tablespaceThreshold(const QString& name, int alert) {
        modACC::ACC_Do("insert into TS values (?, 0, 0, ?)", {name, alert});
    }
    // The primary's datafiles sized, and free extents given, per tablespace (none: null).
    void primaryTablespaces(const std::vector<std::pair<QString, double>>& freeBytes) {
        ASSERT_TRUE(simctl({"sql", "PRIM", "UPDATE v_datafile SET BYTES = 104857600"}));
        ASSERT_TRUE(simctl({"sql", "PRIM", "DELETE FROM dba_free_space"}));
        for (const auto& [name, bytes] : freeBytes)
            ASSERT_TRUE(simctl({"sql", "PRIM",
                                QString("INSERT INTO dba_free_space(TABLESPACE_NAME, BYTES) "
                                        "VALUES ('%1', %2)")
                                    .arg(name)
                                    .arg(bytes, 0, 'f', 0)}));
    }
    static int tablespaceRow(const QString& name) {
        for (int row = 1; row <= modCheckSpace::kTablespaceRows; ++row)
            if (ts_info[row][1].toString() == name) return row;
        return -1;
    }

    std::vector<diskspace::DiskFigure> disks;
    bool reachable = true;
    QStringList asked;
    std::vector<Mail> mails;
};

}  // namespace

TEST_F(CheckSpaceTest, DisksAgainstTheirThresholds) {
    disks = {{"/", 10240 * kMb, 2048 * kMb},
             {"/u01", 4096 * kMb, 2048 * kMb},
             {"/u02", 1000 * kMb, 0.5 * kMb},
             {"/u03", 0, 0}};
    threshold("REMOTE", "/", 2048);     // equal: critical
    threshold("REMOTE", "/u01", 2047);  // one below: not
    threshold("LOCAL", "/u02", 100);    // the other host's row: not looked at
    threshold("REMOTE", "/U03", 5);     // mount points differ by case
    g::Config.REMOTE_IP = "10.0.0.1";
    g::Config.LOCAL_IP = "10.0.0.2";
    modCheckSpace::CheckSpace("PRIMARY");

    EXPECT_EQ(asked, QStringList({"10.0.0.1"}));
    const struct {
        QString name;
        double size, free, used, percent;
        QVariant alert;
    } expected[] = {{"/", 10240, 2048, 8192, 20, 2048.0},
                    {"/u01", 4096, 2048, 2048, 50, 2047.0},
                    {"/u02", 1000, 0.5, 999.5, 0, QString()},
                    {"/u03", 0, 0, 0, 0, QString()}};
    int row = 1;
    for (const auto& e : expected) {
        SCOPED_TRACE(e.name.toStdString());
        EXPECT_EQ(hdd_info[row][1].toString(), e.name);
        EXPECT_DOUBLE_EQ(hdd_info[row][2].toDouble(), e.size);
        EXPECT_DOUBLE_EQ(hdd_info[row][3].toDouble(), e.free);
        EXPECT_DOUBLE_EQ(hdd_info[row][4].toDouble(), e.used);
        EXPECT_DOUBLE_EQ(hdd_info[row][5].toDouble(), e.percent);
        EXPECT_EQ(hdd_info[row][6].toString(), e.alert.toString());
        EXPECT_EQ(hdd_info[row][7].toString(), "");
        ++row;
    }
    EXPECT_EQ(mails, std::vector<Mail>({{"Free diskspace on / critical", "/ 2048 MB free"}}));
    EXPECT_TRUE(functionLog().contains("Free diskspace on / <= 2048 MB !!!!!"));

    // This host: its own address and rows; a fraction of a megabyte is kept in the mail.
    asked.clear();
    mails.clear();
    disks = {{"/u02", 1000 * kMb, 0.5 * kMb}};
    modCheckSpace::CheckSpace("MIRROR");
    EXPECT_EQ(asked, QStringList({"10.0.0.2"}));
    EXPECT_EQ(mails, std::vector<Mail>({{"Free diskspace on /u02 critical", "/u02 0.5 MB free"}}));
    // Rows of the earlier, longer result are gone.
    EXPECT_EQ(hdd_info[2][1].toString(), "");
    EXPECT_EQ(hdd_info[4][2].toString(), "");
}

TEST_F(CheckSpaceTest, ManyDisksAndAnUnreachableHost) {
    for (int i = 1; i <= 52; ++i) disks.push_back({QString("/d%1").arg(i), 10 * kMb, 0});
    threshold("LOCAL", "/d51", 0);
    modCheckSpace::CheckSpace("MIRROR");
    EXPECT_EQ(hdd_info[50][1].toString(), "/d50");
    EXPECT_EQ(errorLog().filter("modCheckSpace.CheckSpace()").size(), 2);
    EXPECT_TRUE(mails.empty());

    reachable = false;
    modCheckSpace::CheckSpace("PRIMARY");
    for (int row = 1; row <= modCheckSpace::kDiskRows; ++row)
        EXPECT_EQ(hdd_info[row][1].toString(), "") << row;
}

TEST_F(CheckSpaceTest, TablespacesOfThePrimary) {
    // Stale rows from an earlier, longer answer.
    for (int row = 1; row <= 20; ++row) ts_info[row][1] = QString("OLD%1").arg(row);
    primaryTablespaces({{"SYSTEM", 21474837},  // 20.48 MB
                        {"USERS", 1234567},    // 1.1773... MB, cut to 1.17
                        {"USERS", 1234567}});  // two extents: 2.35 MB
    tablespaceThreshold("SYSTEM", 20);         // 20.48 free: not critical
    tablespaceThreshold("USERS", 3);           // critical
    tablespaceThreshold("SYSAUX", 0);          // no free extent at all: 0, critical
    modCheckSpace::CheckTableSpace();

    const int system = tablespaceRow("SYSTEM");
    const int users = tablespaceRow("USERS");
    const int sysaux = tablespaceRow("SYSAUX");
    const int temp = tablespaceRow("TEMP");
    ASSERT_GT(system, 0);
    ASSERT_GT(users, 0);
    ASSERT_GT(sysaux, 0);
    ASSERT_GT(temp, 0);
    EXPECT_EQ(tablespaceRow("OLD20"), -1);
    EXPECT_EQ(ts_info[temp + 1][1].toString(), "");  // the temporary one comes last
    EXPECT_DOUBLE_EQ(ts_info[users][3].toDouble(), 2.35);
    EXPECT_DOUBLE_EQ(ts_info[system][3].toDouble(), 20.48);
    EXPECT_DOUBLE_EQ(ts_info[sysaux][3].toDouble(), 0);
    EXPECT_DOUBLE_EQ(ts_info[sysaux][5].toDouble(), 100);
    EXPECT_DOUBLE_EQ(ts_info[system][4].toDouble(), ts_info[system][2].toDouble() - 20.48);
    EXPECT_EQ(ts_info[users][6].toString(), "3");
    EXPECT_EQ(ts_info[temp][6].toString(), "");  // no TS row: never alerts
    EXPECT_EQ(mails,
              std::vector<Mail>({{"Tablespace SYSAUX critical size", "SYSAUX available: 0 MB"},
                                 {"Tablespace USERS critical size", "USERS available: 2.35 MB"}}));
    EXPECT_TRUE(functionLog().contains("Tablespace USERS <= 3 MB !!!!!!"));
    EXPECT_TRUE(detailLog().contains("Checking tablespace : USERS 2.35 MB free"));
    EXPECT_TRUE(errorLog().filter("CheckTableSpace").isEmpty());

    // A primary that does not answer leaves the last figures.
    ASSERT_TRUE(simctl({"fault", "PRIM", "refuse-logon"}));
    ts_info[users][3] = 99.0;
    modCheckSpace::CheckTableSpace();
    EXPECT_EQ(tablespaceRow("USERS"), users);
    EXPECT_DOUBLE_EQ(ts_info[users][3].toDouble(), 99.0);
}

// Sums of 10 GB and more exceed SQL*Plus's number width; they are still read to the byte.
TEST_F(CheckSpaceTest, TwelveGigabyteTablespaceIsReadExactly) {
    primaryTablespaces({{"USERS", 11274289152.0}});  // 10752 MiB free
    ASSERT_TRUE(simctl(
        {"sql", "PRIM", "UPDATE v_datafile SET BYTES = 12884901888 WHERE NAME LIKE '%users01%'"}));
    modCheckSpace::CheckTableSpace();
    const int users = tablespaceRow("USERS");
    ASSERT_GT(users, 0);
    EXPECT_DOUBLE_EQ(ts_info[users][2].toDouble(), 12288);
    EXPECT_DOUBLE_EQ(ts_info[users][3].toDouble(), 10752);
    EXPECT_DOUBLE_EQ(ts_info[users][4].toDouble(), 1536);
}

TEST_F(CheckSpaceTest, FullRecycleBinSkipsAndThePrimaryHostNeverChecks) {
    ts_info[1][1] = "USERS";
    ts_info[1][3] = 5.0;
    ASSERT_TRUE(simctl({"sql", "PRIM",
                        "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < "
                        "5001) INSERT INTO dba_recyclebin(OWNER, OBJECT_NAME) SELECT 'SCOTT', "
                        "'BIN$' || x FROM n"}));
    modCheckSpace::CheckTableSpace();
    EXPECT_EQ(ts_info[1][1].toString(), "- SKIPPED -");
    EXPECT_DOUBLE_EQ(ts_info[1][3].toDouble(), 5.0);
    EXPECT_EQ(mails, std::vector<Mail>({{"Clear recyclebin! Run PurgeRecyclebin! Can't check "
                                         "tablespace!",
                                         " "}}));

    mails.clear();
    g::Config.ROLE = "PRIMARY";
    modCheckSpace::CheckTableSpace();
    EXPECT_TRUE(mails.empty());
    EXPECT_TRUE(functionLog().contains("Check tablespace only from MIRROR"));
    EXPECT_EQ(ts_info[1][1].toString(), "- SKIPPED -");
}
