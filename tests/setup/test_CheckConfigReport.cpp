// The self-check report of a configured pair, compared with a reviewed report.

#include <QDir>
#include <QFile>

#include "platform/NetworkAddresses.h"
#include "setup/CheckConfigReport.h"
#include "setup/InstallFinish.h"
#include "setup/frm_check_config.h"
#include "startup_config/SqliteDb.h"
#include "startup_config/modCRYPT.h"
#include "tests/setup/SetupFixture.h"
#include "tests/support/FakeProcesses.h"

namespace {

void fill(const QString& path, const std::vector<std::pair<QString, QString>>& rows) {
    SqliteDb db;
    db.open(path);
    for (const auto& [key, value] : rows)
        db.exec("insert into CONFIG (VAR, VAL) values (?, ?)", {key, value});
}

QString valueOf(const QString& path, const QString& key) {
    SqliteDb db;
    db.open(path);
    SqliteStatement s(db, "select VAL from CONFIG where VAR = ?");
    s.bind({key});
    return s.step() ? s.value(0).toString() : QString();
}

class CheckConfig : public SetupPair {
  protected:
    CheckConfig() {
        InstallFinish::Values v;
        v.primaryHost = "prim";
        v.primaryIp = SimPair::kPrimaryIp;
        v.mirrorHost = "stby";
        v.mirrorIp = SimPair::kMirrorIp;
        v.publicIp = "10.0.0.9";
        v.socketPort = "49151";
        v.webPort = "50999";
        v.oraHome = home;
        v.sid = "ORCL";
        v.localTns = "PRIM_TNS";
        v.remoteTns = "STBY_TNS";
        v.initOra = home + "/dbs/initORCL.ora";
        v.sysPass = SimPair::kSysPassword;
        v.systemPass = "manager";
        auto primary = InstallFinish::configRows(v, false);
        // Written in plain text by an older setup: the self-check scrambles it.
        for (auto& row : primary)
            if (row.first == "SYS_PASS") row.second = SimPair::kSysPassword;
        local = pair.folder.addConfigDatabase("prim_ORCL.mdb");
        fill(local, primary);
        const QString mirrorConfig = pair.folder.peerProgramFolder(SimPair::kMirrorIp) + "/CONFIG";
        QDir().mkpath(mirrorConfig);
        for (const char* name : {"stby_ORCL.mdb", "zz_OTHER.mdb"}) {
            QFile::copy(pair.folder.path() + "/CONFIG/install", mirrorConfig + "/" + name);
            QFile::setPermissions(mirrorConfig + "/" + name, QFile::ReadOwner | QFile::WriteOwner);
        }
        partner = mirrorConfig + "/stby_ORCL.mdb";
        auto mirrorRows = InstallFinish::configRows(v, true);
        for (auto& row : mirrorRows)
            if (row.first == "SYSTEM_PASS") row.second = "manager";
        fill(partner, mirrorRows);
        g::ConfigFile = "prim_ORCL.mdb";
        writeFile(pair.hostPath(SimPair::kPrimaryIp, home + "/network/admin/listener.ora"),
                  "LISTENER =\n  (ADDRESS = (PROTOCOL = TCP)(HOST = 10.0.0.1)(PORT = 1521))\n");
        QDir().mkpath(pair.hostPath(SimPair::kMirrorIp, "/etc"));
        writeFile(pair.hostPath(SimPair::kMirrorIp, "/etc/os-release"),
                  "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nVERSION=\"12 (bookworm)\"\n");
        names.names[statement_services::firstInterfaceAddress()] = "prim.corp";
    }

    // The report with what differs between machines and runs replaced by names.
    QString normalized() const {
        QString text = TestProgramFolder::readFile(CheckConfigReport::reportPath());
        text.replace(pair.folder.peerRoot(), "<PEERS>");
        text.replace(pair.folder.path(), "<APP>");
        text.replace(home, "<ORACLE_HOME>");
        text.replace(platform::dottedAddress(statement_services::firstInterfaceAddress()),
                     "<THIS HOST>");
        text.replace(QRegularExpression("CHECK_CONFIG \\S+ \\S+"), "CHECK_CONFIG <DATE>");
        return text;
    }

    QString local, partner;
};

TEST_F(CheckConfig, ReportOfAConfiguredPair) {
    const QByteArray partnerBefore = [&] {
        QFile f(partner);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    frm_check_config window;
    EXPECT_EQ(window.windowTitle(), " Duplanexis check_config");
    EXPECT_EQ(window.lbl_DO->text(), "Wait...");
    EXPECT_EQ(window.T_check.interval(), 5000);
    window.show();
    window.T_check_Timer();
    window.T_check_Timer();  // a further tick writes nothing more

    const QString expectedPath =
        QStringLiteral(DUPLANEXIS_TEST_SOURCE_DIR) + "/expected_check_report.txt";
    const QString report = normalized();
    const QString expected = TestProgramFolder::readFile(expectedPath);
    if (expected.isEmpty()) {
        QFile out(expectedPath + ".new");
        out.open(QIODevice::WriteOnly);
        out.write(report.toUtf8());
    }
    EXPECT_EQ(report, expected);
    EXPECT_FALSE(report.contains("sys/pw@1"));
    EXPECT_FALSE(report.contains("PASS"));

    EXPECT_EQ(recorded.opened, QStringList({CheckConfigReport::reportPath()}));
    ASSERT_EQ(prompt.informed.size(), 1u);
    EXPECT_EQ(prompt.informed[0].second, "If you have trouble, please send this file \n" +
                                             CheckConfigReport::reportPath() +
                                             "\n to support@duplanexis.example.");
    EXPECT_FALSE(window.isVisible());
    // The local plain password is scrambled; the partner's database is not touched.
    EXPECT_EQ(valueOf(local, "SYS_PASS"), modCRYPT::CRYPT(SimPair::kSysPassword));
    QFile after(partner);
    after.open(QIODevice::ReadOnly);
    EXPECT_EQ(after.readAll(), partnerBefore);
    EXPECT_TRUE(QDir(pair.folder.path() + "/FILES").entryList({"*.sql"}).isEmpty());
}

// A database that archives into the fast recovery area only is named in the report, right
// after its logon probe: its archives cannot reach the mirror.
TEST_F(CheckConfig, ReportWarnsOfArchivesInTheRecoveryAreaOnly) {
    QDir().mkpath(pair.hostPath(SimPair::kPrimaryIp, "/u01/fra"));
    const QString set = runOnPrimary(
        "connect sys/\"sys/pw@1\"@PRIM_TNS as sysdba\n"
        "alter system set db_recovery_file_dest = '/u01/fra';\n"
        "alter system set log_archive_dest_1 = '';\nexit\n");
    ASSERT_FALSE(set.contains("ORA-")) << set.toStdString();
    const QStringList lines = CheckConfigReport::write();
    const QStringList warnings = lines.filter(QRegularExpression("^WARNING: "));
    ASSERT_EQ(warnings.size(), 1) << lines.join('\n').toStdString();
    EXPECT_EQ(warnings[0],
              "WARNING: this database archives into the fast recovery area only "
              "(USE_DB_RECOVERY_FILE_DEST). Oracle names those archives itself, in a folder per "
              "day; the mirror's recovery cannot find them, and they are not shipped. Set "
              "LOG_ARCHIVE_DEST_1 = 'LOCATION=<folder>' on both databases.");
    const qsizetype at = lines.indexOf(warnings[0]);
    EXPECT_GT(at, lines.indexOf("Connect Database sqlplus Local"));
    EXPECT_LT(at, lines.indexOf("Connect Database sqlplus Remote"));
}

// The lines of a section of the report: from its separator to the next section's heading.
QStringList section(const QStringList& report, const QString& heading) {
    const QString separator(57, '=');
    const qsizetype at = report.indexOf(heading);
    if (at < 0 || at + 1 >= report.size() || report[at + 1] != separator) return {};
    QStringList lines;
    for (qsizetype i = at + 2; i < report.size(); ++i) {
        if (i + 1 < report.size() && report[i + 1] == separator) break;
        lines << report[i];
    }
    return lines;
}

// The partner cut off, as the report meets it: its host gives no files (nothing of its tree is
// there) and its database no logon (Oracle's client gives up with ORA-12170); and SQL*Plus giving
// no answer at all within the probes' limit. Each section that has nothing to show says why.
TEST_F(CheckConfig, EverySectionSaysWhyItIsEmpty) {
    const QString partnerTree = pair.folder.peerRoot() + "/" + SimPair::kMirrorIp;
    const QString because = "(empty: ";
    const auto has = [](const QStringList& lines, const QString& line) {
        return lines.contains(line)
                   ? ::testing::AssertionSuccess()
                   : ::testing::AssertionFailure() << lines.join('\n').toStdString();
    };

    {
        SCOPED_TRACE("partner cut off");
        ASSERT_TRUE(QDir(partnerTree).removeRecursively());
        ASSERT_FALSE(pair.simctl({"fault", "STBY", "cut-off"}).startsWith("FAILED:"));
        const QStringList report = CheckConfigReport::write();
        const QString notThere = because + "the file is not there)";
        EXPECT_TRUE(has(section(report, "Operating System"),
                        because + partnerTree + "/etc/os-release: the file is not there)"));
        EXPECT_FALSE(section(report, "Connect Database sqlplus Remote")
                         .filter("ORA-12170: TNS:Connect timeout occurred")
                         .isEmpty())
            << report.join('\n').toStdString();
        for (const char* file : {"listener.ora", "tnsnames.ora", "init.ora"})
            EXPECT_TRUE(has(section(report, QString("Remote Config ") + file), notThere)) << file;
        EXPECT_TRUE(has(section(report, "Parameters REMOTE"),
                        because + partnerTree + pair.folder.path() + "/CONFIG/ is not there)"));
    }
    {
        SCOPED_TRACE("no answer from SQL*Plus");
        FakeProcesses processes;
        processes.defaultOutcome = {FakeProcesses::Runs::UntilTold};
        processes.waitingTakesTime = true;
        const QStringList report = CheckConfigReport::write();
        const QString noAnswer = because +
                                 "SQL*Plus gave no answer within 90 s and was ended: the "
                                 "database, its listener or its host does not answer)";
        for (const char* side : {"Local", "Remote"})
            EXPECT_TRUE(has(section(report, QString("Connect Database sqlplus ") + side), noAnswer))
                << side;
        EXPECT_TRUE(has(section(report, "V$PARAMETER"),
                        because + "the local database gave no answer within 60 s)"));
    }
}

}  // namespace
