#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QEvent>

#include <map>
#include <optional>
#include <vector>

#include <QString>
#include <QVariant>

#include "operator_windows/DiskSource.h"
#include "shared_state/Globals.h"
#include "shared_state/frm_MAIN_State.h"
#include "startup_config/SqliteDb.h"
#include "startup_config/modACC.h"
#include "startup_config/modCRYPT.h"
#include "tests/controller/ControllerFakes.h"
#include "tests/support/FakeProcesses.h"
#include "tests/support/TestProgramFolder.h"

// Disks as the test lists them; a host without an entry cannot be measured.
class FakeDisks final : public DiskSource {
  public:
    FakeDisks() { setDiskSource(this); }
    ~FakeDisks() override { setDiskSource(nullptr); }
    std::optional<std::vector<Disk>> local;
    std::optional<std::vector<Disk>> remote;
    QString remoteAsked;
    std::optional<std::vector<Disk>> localDisks() override { return local; }
    std::optional<std::vector<Disk>> remoteDisks(const QString& address) override {
        remoteAsked = address;
        return remote;
    }
};

// A configuration database of a mirror host with every setting the configuration window
// edits, connected as the active one; the engine, the prompts, the disks and the programs
// are recorded fakes, so nothing outside the test's folder runs.
class ConfigDbTest : public ::testing::Test {
  protected:
    static constexpr const char* kFile = "host2_ORCL.mdb";

    ConfigDbTest() {
        g::ConfigFile = QString::fromLatin1(kFile);
        path = folder.addConfigDatabase(g::ConfigFile);
        db.open(path);
        for (const auto& [key, value] : settings()) put(key, value);
        put("SYS_PASS", modCRYPT::CRYPT("sys"));
        put("SYSTEM_PASS", modCRYPT::CRYPT("manager"));
        modACC::ACC_Connect();
        processes.defaultOutcome = {FakeProcesses::Runs::CannotStart, 0};
    }

    static std::vector<std::pair<QString, QString>> settings() {
        return {{"ROLE", "MIRROR"},
                {"PUBLIC_IP", "10.0.0.10"},
                {"SOCKET_PORT", "50001"},
                {"SYS_USER", "sys"},
                {"SYS_PASS", "duplanexis_6A6A6C"},
                {"SYSTEM_USER", "system"},
                {"SYSTEM_PASS", "duplanexis_6566686D"},
                {"SUBNET_MASK", "255.255.255.0"},
                {"LAN_NAME", "eth0"},
                {"WEB_PORT", "50999"},
                {"TEMP_MIRROR", "false"},
                {"LOCAL_HOST_NAME", "host2"},
                {"LOCAL_IP", "10.0.0.2"},
                {"LOCAL_SID", "ORCL"},
                {"LOCAL_TNS", "STBY_TNS"},
                {"REMOTE_HOST_NAME", "host1"},
                {"REMOTE_IP", "10.0.0.1"},
                {"REMOTE_SID", "ORCL"},
                {"REMOTE_TNS", "PRIM_TNS"},
                {"LOG_SWITCH_SECONDS", "600"},
                {"MIRROR_CLEAN_ARC_MINUTES", "3"},
                {"RecoveryDelay", "0"},
                {"PINGS_PRIMARY_DB_ALIVE", "3"},
                {"PINGS_PRIMARY_MACHINE_ALIVE", "3"},
                {"ROLE_SWITCH", "true"},
                {"PRIMARY_CLEAN_ARC_MINUTES", "5"},
                {"PRE_ERROR_DETECT", "true"},
                {"CLEAN_APP_LOGS", "14"},
                {"SMTP_ENABLED", "false"},
                {"SMTP_SERVER", "mail.example.org"},
                {"SMTP_SENDER_NAME", "Duplanexis"},
                {"SMTP_SENDER_MAIL", "dx@example.org"},
                {"SMTP_RECIPIENT_MAIL", "dba@example.org"},
                {"INIT.ORA", "/u01/app/oracle/dbs/initORCL.ora"},
                {"ALERT_LOG", "/u01/admin/ORCL/bdump/alert_ORCL.log"},
                {"TRACE_LOG", "/u01/admin/ORCL/udump"},
                {"ORA_HOME", "/u01/app/oracle"},
                {"BACKUP_FOLDER", "/backup"},
                {"BACKUP_LW", " "},
                {"BACKUP_UNC", " "},
                {"BACKUP_USER", " "},
                {"BACKUP_PASS", " "},
                {"CONFIGURED", "false"},
                {"ARCHIVE_LOG", "/u01/arch"},
                {"ARCHIVE_FORMAT", "arc%s.%T"}};
    }

    // A few rows of every operator table, local disks to measure and two backup sets: what an
    // operator's windows show on a host in use.
    void fillSampleRows() {
        db.exec(
            "insert into SCHEDULE (TASK, STARTDATE, LASTDATE, INTERVAL_CNT, INTERVAL_VAL) "
            "values ('Backup', '2027-01-01 02:00:00', '2026-12-31 02:00:00', 1, 'day(s)')");
        db.exec(
            "insert into SCHEDULE (TASK, STARTDATE, INTERVAL_CNT, INTERVAL_VAL) values "
            "('DiskSpace', '2026-12-14 06:00:00', 4, 'hour(s)')");
        db.exec(
            "insert into SCHEDULE (TASK, STARTDATE, LASTDATE, INTERVAL_CNT, INTERVAL_VAL) "
            "values ('PurgeRecyclebin', '2026-12-28 23:45:00', '2026-11-28 23:45:00', 12, "
            "'month(s)')");
        db.exec("insert into SERVICES values (10, 'S', 'oracle-listener')");
        db.exec("insert into SERVICES values (20, 'P', '/opt/app/bin/server --port 8080')");
        db.exec("insert into FILE_SYNC values ('/srv/app/config')");
        db.exec("insert into FILE_SYNC values ('/srv/app/reports')");
        db.exec("insert into TS values ('SYSTEM', 500, 120, 50)");
        db.exec("insert into TS values ('USERS', 2000, 0, 100)");
        db.exec("insert into HDD values ('REMOTE', '/', 40000, 12000, 2000)");
        disks.local = std::vector<Disk>{{"/", 40000ull << 20, 15000ull << 20},
                                        {"/u01", 200000ull << 20, 80000ull << 20}};
        g::Config.BACKUP_FOLDER = folder.path() + "/backup";
        for (const char* set : {"2026-12-13_0200", "2026-12-14_0200"})
            QDir().mkpath(g::Config.BACKUP_FOLDER + "/" + set);
    }

    void put(const QString& key, const QVariant& value) {
        if (db.exec("update CONFIG set VAL = ? where VAR = ?", {value, key}) == 0)
            db.exec("insert into CONFIG (VAR, VAL) values (?, ?)", {key, value});
    }
    QVariant stored(const QString& key) {
        SqliteStatement statement(db, "select VAL from CONFIG where VAR = ?");
        statement.bind({key});
        return statement.step() ? statement.value(0) : QVariant();
    }
    QVariantList column(const QString& query, const QVariantList& params = {}) {
        SqliteStatement statement(db, query);
        statement.bind(params);
        QVariantList values;
        while (statement.step()) values << statement.value(0);
        return values;
    }
    QList<QVariantList> rows(const QString& query) {
        SqliteStatement statement(db, query);
        QList<QVariantList> all;
        while (statement.step()) {
            QVariantList row;
            for (int c = 0; c < statement.columnCount(); ++c) row << statement.value(c);
            all << row;
        }
        return all;
    }

    TestProgramFolder folder;
    QString path;
    SqliteDb db;
    RecordingEngine engine;
    FakePrompt prompt;
    FakeDisks disks;
    FakeProcesses processes;
};
