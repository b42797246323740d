#include "tests/support/SimPair.h"

#include <cstdlib>

#include <QProcess>

#include "platform/PeerPath.h"
#include "shared_state/Globals.h"

SimPair::SimPair(const QStringList& extraOptions) {
    configFile = folder.peerRoot() + "/../sim.conf";
    setenv("DUPLANEXIS_SIM_CONFIG", configFile.toLocal8Bit().constData(), 1);
    setenv("DUPLANEXIS_SIM_HOST", kMirrorIp, 1);
    QStringList create = {"create-pair",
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
                          kSysPassword,
                          "--system-password",
                          "manager",
                          "--clock",
                          "2024-05-17 14:00:00",
                          "--state-root",
                          folder.peerRoot() + "/../simstate"};
    create << extraOptions;
    const QString created = simctl(create);
    if (created.startsWith("FAILED:")) qFatal("simctl create-pair failed: %s", qPrintable(created));
    // The tests' clients give up on a cut-off host at once; a test of the wait sets a real
    // connect time-out itself.
    if (simctl({"connect-timeout", "0"}).startsWith("FAILED:"))
        qFatal("simctl connect-timeout failed");

    ConfigValues& c = g::Config;
    c.ROLE = "MIRROR";
    c.LOCAL_SID = "ORCL";
    c.REMOTE_SID = "ORCL";
    c.LOCAL_IP = kMirrorIp;
    c.REMOTE_IP = kPrimaryIp;
    c.LOCAL_TNS = "STBY_TNS";
    c.REMOTE_TNS = "PRIM_TNS";
    c.SYS_USER = "sys";
    c.SYS_PASS = kSysPassword;
    c.SYSTEM_USER = "system";
    c.SYSTEM_PASS = "manager";
    c.ORA_HOME = QStringLiteral(DUPLANEXIS_SIM_ORACLE_HOME);
    c.TEMP_MIRROR = "false";
    c.RecoveryDelay = "0";
    platform::setLocalAddress(kMirrorIp);
}

SimPair::~SimPair() {
    unsetenv("DUPLANEXIS_SIM_CONFIG");
    unsetenv("DUPLANEXIS_SIM_HOST");
}

QString SimPair::simctl(const QStringList& arguments) const {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral(DUPLANEXIS_SIMCTL),
                  QStringList({"--config", configFile}) + arguments);
    process.waitForFinished(60000);
    const QString out = QString::fromUtf8(process.readAll());
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return "FAILED:" + out;
    return out;
}

QString SimPair::hostPath(const QString& ip, const QString& path) const {
    return folder.peerRoot() + "/" + ip + path;
}

QString SimPair::show(const QString& db, const QString& key) const {
    for (const QString& line : simctl({"show", db}).split('\n'))
        if (line.startsWith(key + "=")) return line.mid(key.size() + 1);
    return QString();
}

void SimPair::actAsPrimaryHost() const {
    ConfigValues& c = g::Config;
    c.ROLE = "PRIMARY";
    c.LOCAL_IP = kPrimaryIp;
    c.REMOTE_IP = kMirrorIp;
    c.LOCAL_TNS = "PRIM_TNS";
    c.REMOTE_TNS = "STBY_TNS";
    setenv("DUPLANEXIS_SIM_HOST", kPrimaryIp, 1);
    platform::setLocalAddress(kPrimaryIp);
}
