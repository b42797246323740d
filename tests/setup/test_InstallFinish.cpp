// The initial configuration rows and the copy to the mirror.

#include <gtest/gtest.h>

#include "setup/InstallFinish.h"
#include "startup_config/modCRYPT.h"

namespace {

TEST(InstallFinish, RowsOfBothHostsInOrder) {
    InstallFinish::Values v;
    v.primaryHost = "prim";
    v.primaryIp = "10.0.0.1";
    v.mirrorHost = "stby";
    v.mirrorIp = "10.0.0.2";
    v.lanName = "eth0";
    v.mirrorLanName = "ens3";
    v.sid = "ORCL";
    v.sysPass = "s";
    v.systemPass = "m";
    v.socketPort = "49151";
    v.webPort = "50999";
    const auto primary = InstallFinish::configRows(v, false);
    const auto mirror = InstallFinish::configRows(v, true);
    ASSERT_EQ(primary.size(), 39u);
    QStringList keys;
    for (const auto& row : primary) keys << row.first;
    EXPECT_EQ(keys.join(','),
              "ALERT_LOG,ARCHIVE_LOG,BACKUP_FOLDER,CONFIGURED,INIT.ORA,LAN_NAME,LOCAL_HOST_NAME,"
              "LOCAL_IP,LOCAL_SID,LOCAL_TNS,LOG_SWITCH_SECONDS,MIRROR_CLEAN_ARC_MINUTES,ORA_HOME,"
              "PINGS_PRIMARY_DB_ALIVE,PINGS_PRIMARY_MACHINE_ALIVE,PRIMARY_CLEAN_ARC_MINUTES,"
              "PUBLIC_IP,RecoveryDelay,REMOTE_HOST_NAME,REMOTE_IP,REMOTE_SID,REMOTE_TNS,ROLE,"
              "ROLE_SWITCH,SMTP_ENABLED,SMTP_RECIPIENT_MAIL,SMTP_SENDER_MAIL,SMTP_SENDER_NAME,"
              "SMTP_SERVER,SOCKET_PORT,SUBNET_MASK,SYS_PASS,SYS_USER,SYSTEM_PASS,SYSTEM_USER,"
              "TEMP_MIRROR,TRACE_LOG,ARCHIVE_FORMAT,WEB_PORT");
    const std::map<QString, QString> p(primary.begin(), primary.end());
    const std::map<QString, QString> m(mirror.begin(), mirror.end());
    EXPECT_EQ(p.at("ROLE"), "PRIMARY");
    EXPECT_EQ(m.at("ROLE"), "MIRROR");
    EXPECT_EQ(m.at("LOCAL_IP"), "10.0.0.2");
    EXPECT_EQ(m.at("REMOTE_HOST_NAME"), "prim");
    EXPECT_EQ(m.at("LAN_NAME"), "ens3");
    EXPECT_EQ(p.at("BACKUP_FOLDER"), "/");
    EXPECT_EQ(p.at("SYS_PASS"), modCRYPT::CRYPT("s"));
    EXPECT_EQ(m.at("SYSTEM_PASS"), modCRYPT::CRYPT("m"));
    EXPECT_EQ(InstallFinish::databaseName("prim", "ORCL"), "prim_ORCL.mdb");
}

TEST(InstallFinish, CopyLeavesOutWhatIsNoInstallationFile) {
    const QStringList a = InstallFinish::copyArguments("/opt/dx", "/net/10.0.0.2/opt/dx");
    EXPECT_EQ(a.mid(a.size() - 2), QStringList({"/opt/dx/", "/net/10.0.0.2/opt/dx/"}));
    // The template comes before the rule that leaves the rest of CONFIG out.
    EXPECT_LT(a.indexOf("--include=/CONFIG/install"), a.indexOf("--exclude=/CONFIG/*"));
    for (const char* rule : {"--exclude=/LOG/*", "--exclude=/WORK/*", "--exclude=/FILES/*.sql",
                             "--exclude=/install.*", "--exclude=/*.log"})
        EXPECT_TRUE(a.contains(rule)) << rule;
    EXPECT_FALSE(a.contains("--delete"));
}

}  // namespace
