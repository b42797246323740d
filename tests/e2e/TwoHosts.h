#pragma once

// Two hosts as two real Duplanexis processes, started headless as the service starts them: the
// primary on 127.0.0.2 and the mirror on 127.0.0.3, each with its own program folder,
// configuration database and status page port, one peer root holding both hosts' trees, the
// simulated pair behind them. The cluster-address tools and systemctl are stubs on PATH that
// only record their calls.

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTcpServer>
#include <QTemporaryDir>

#include "startup_config/SqliteDb.h"

namespace twohosts {

// Each wait polls with this deadline: far above what the steps need, so only a fault reaches it.
inline constexpr qint64 kDeadlineMs = 180000;
inline constexpr int kPollMs = 200;
inline const char* const kPrimaryIp = "127.0.0.2";
inline const char* const kMirrorIp = "127.0.0.3";

inline QString readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

inline void copyTree(const QString& from, const QString& to) {
    QDir().mkpath(to);
    QDirIterator it(from, QDir::AllEntries | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString source = it.next();
        const QString target = to + "/" + QDir(from).relativeFilePath(source);
        if (it.fileInfo().isDir())
            QDir().mkpath(target);
        else
            QFile::copy(source, target);
    }
}

inline quint16 freePort() {
    QTcpServer probe;
    probe.listen(QHostAddress::Any, 0);
    return probe.serverPort();
}

class TwoHosts : public ::testing::Test {
  protected:
    struct Host {
        QString ip;
        QString webPort;  // WEB_PORT: the host's status page
        QString folder;   // its program folder
        QProcess process;
    };

    void SetUp() override {
        ASSERT_TRUE(root.isValid());
        QDir().mkpath(peers());
        QDir().mkpath(stubs());
        for (const char* tool : {"ip", "arping", "systemctl"}) {
            QFile stub(stubs() + "/" + tool);
            ASSERT_TRUE(stub.open(QIODevice::WriteOnly));
            stub.write(QString("#!/bin/sh\necho \"%1 $*\" >> '%2/calls.txt'\n")
                           .arg(tool, stubs())
                           .toUtf8());
            stub.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        const QString created = simctl({"create-pair",
                                        "--sid",
                                        "ORCL",
                                        "--primary",
                                        "PRIM",
                                        "--primary-host",
                                        kPrimaryIp,
                                        "--standby",
                                        "STBY",
                                        "--standby-host",
                                        kMirrorIp,
                                        "--primary-alias",
                                        "PRIM_TNS",
                                        "--standby-alias",
                                        "STBY_TNS",
                                        "--sys-password",
                                        "sys",
                                        "--system-password",
                                        "manager",
                                        "--state-root",
                                        root.path() + "/simstate"});
        ASSERT_FALSE(created.startsWith("FAILED:")) << created.toStdString();

        socketPort = QString::number(freePort());
        primary.webPort = QString::number(freePort());
        mirror.webPort = QString::number(freePort());
        primary.ip = kPrimaryIp;
        primary.folder = root.path() + "/primary/app";
        mirror.ip = kMirrorIp;
        mirror.folder = root.path() + "/mirror/app";
        configure(primary, "PRIMARY", kMirrorIp, "PRIM_TNS", "STBY_TNS");
        configure(mirror, "MIRROR", kPrimaryIp, "STBY_TNS", "PRIM_TNS");
    }

    void TearDown() override {
        for (Host* host : {&primary, &mirror}) {
            if (host->process.state() == QProcess::NotRunning) continue;
            host->process.terminate();
            if (!host->process.waitForFinished(30000)) {
                host->process.kill();
                host->process.waitForFinished();
            }
        }
    }

    QString peers() const { return root.path() + "/peers"; }
    QString stubs() const { return root.path() + "/bin"; }
    QString simConfig() const { return root.path() + "/sim.conf"; }

    QProcessEnvironment environment(const QString& ip) const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("DUPLANEXIS_PEER_ROOT", peers());
        env.insert("DUPLANEXIS_SIM_CONFIG", simConfig());
        env.insert("DUPLANEXIS_SIM_HOST", ip);
        env.insert("PATH", stubs() + ":" + env.value("PATH"));
        return env;
    }

    QString simctl(const QStringList& arguments) const {
        QProcess process;
        process.setProcessEnvironment(environment(kMirrorIp));
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(QStringLiteral(DUPLANEXIS_SIMCTL),
                      QStringList({"--config", simConfig()}) + arguments);
        process.waitForFinished(60000);
        const QString out = QString::fromUtf8(process.readAll());
        return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0
                   ? out
                   : "FAILED:" + out;
    }

    QString show(const QString& db, const QString& key) const {
        for (const QString& line : simctl({"show", db}).split('\n'))
            if (line.startsWith(key + "=")) return line.mid(key.size() + 1);
        return QString();
    }

    // The standby's parameter file as its host names it.
    QString parameterFile(const QString& ip) const {
        const QString hostRoot = peers() + "/" + ip;
        QDirIterator files(hostRoot, {"initORCL.ora"}, QDir::Files, QDirIterator::Subdirectories);
        return files.hasNext() ? files.next().mid(hostRoot.size()) : QString();
    }

    void configure(Host& host, const QString& role, const QString& remoteIp,
                   const QString& localTns, const QString& remoteTns) {
        copyTree(QStringLiteral(DUPLANEXIS_STAGED_APP_DIR), host.folder);
        const QString database = host.folder + "/CONFIG/" + role.toLower() + "_ORCL.mdb";
        ASSERT_TRUE(QFile::copy(host.folder + "/CONFIG/install", database));
        QFile::setPermissions(database, QFile::ReadOwner | QFile::WriteOwner);
        SqliteDb db;
        db.open(database);
        const std::pair<const char*, QString> rows[] = {
            {"ROLE", role},
            {"LOCAL_SID", "ORCL"},
            {"REMOTE_SID", "ORCL"},
            {"LOCAL_HOST_NAME", role.toLower()},
            {"REMOTE_HOST_NAME", role == "MIRROR" ? "primary" : "mirror"},
            {"LOCAL_IP", host.ip},
            {"REMOTE_IP", remoteIp},
            {"PUBLIC_IP", "10.99.0.1"},
            {"LAN_NAME", "testlan0"},
            {"LOCAL_TNS", localTns},
            {"REMOTE_TNS", remoteTns},
            {"SYS_USER", "sys"},
            {"SYS_PASS", "sys"},
            {"SYSTEM_USER", "system"},
            {"SYSTEM_PASS", "manager"},
            {"ORA_HOME", QStringLiteral(DUPLANEXIS_SIM_ORACLE_HOME)},
            {"INIT.ORA", parameterFile(host.ip)},
            {"TEMP_MIRROR", "false"},
            {"RecoveryDelay", "0"},
            {"ROLE_SWITCH", "true"},
            {"PINGS_PRIMARY_DB_ALIVE", "2"},
            {"LOG_SWITCH_SECONDS", "1"},
            {"PRE_ERROR_DETECT", "false"},
            {"SMTP_ENABLED", "false"},
            {"SOCKET_PORT", socketPort},
            {"WEB_PORT", host.webPort},
        };
        for (const auto& [key, value] : rows) {
            db.exec("delete from CONFIG where VAR = ?", {QString(key)});
            db.exec("insert into CONFIG (VAR, VAL) values (?, ?)", {QString(key), value});
        }
    }

    void start(Host& host, const QString& configFile) {
        host.process.setProcessEnvironment(environment(host.ip));
        host.process.setStandardInputFile(QProcess::nullDevice());
        host.process.setStandardOutputFile(host.folder + "/../stdout.txt");
        host.process.setStandardErrorFile(host.folder + "/../stderr.txt");
        host.process.start(host.folder + "/Duplanexis", {configFile});
        ASSERT_TRUE(host.process.waitForStarted(60000));
    }

    // The host's logs (function, detail and error log) as one text.
    QString logs(const Host& host) const {
        QString text;
        QDirIterator logs(host.folder + "/LOG", QDir::Files);
        while (logs.hasNext()) text += readFile(logs.next());
        return text;
    }

    // Polls until `done` holds or the deadline passes, with both programs still running.
    template <class Done>
    bool waitFor(Done done, const char* what) {
        QElapsedTimer clock;
        clock.start();
        while (!done()) {
            if (clock.elapsed() > kDeadlineMs) {
                ADD_FAILURE() << "not reached within the deadline: " << what;
                return false;
            }
            for (Host* host : {&primary, &mirror})
                if (host->process.state() == QProcess::NotRunning) {
                    ADD_FAILURE() << host->ip.toStdString() << " ended: " << what << "\n"
                                  << readFile(host->folder + "/../stderr.txt").toStdString();
                    return false;
                }
            // The wait between polls ends at once should the mirror end.
            mirror.process.waitForFinished(kPollMs);
        }
        return true;
    }

    QTemporaryDir root;
    QString socketPort;
    Host primary, mirror;
};

}  // namespace twohosts
