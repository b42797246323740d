#pragma once

#include <utility>
#include <vector>

#include <QString>
#include <QStringList>

// The finish of a new installation: the program folder copied to the mirror host, both
// configuration databases made from the template and filled, the main program started.
namespace InstallFinish {

// The wizard's fields as they stand when Finish is clicked.
struct Values {
    QString primaryHost, primaryIp, mirrorHost, mirrorIp;
    QString lanName, mirrorLanName, publicIp, socketPort, webPort;
    QString oraHome, sid, localTns, remoteTns;
    QString sysPass, systemPass;
    QString alertLog, initOra, traceLog;
};

// The CONFIG rows of one host in the order they are written; the passwords in their scrambled
// form.
std::vector<std::pair<QString, QString>> configRows(const Values& values, bool mirror);

// Configuration database name of a host: host name + "_" + SID + ".mdb".
QString databaseName(const QString& host, const QString& sid);

// The arguments of the copy of the program folder to the mirror: installation files only (no
// configuration databases, logs, work files, scripts or spools), empty folders included.
QStringList copyArguments(const QString& programFolder, const QString& mirrorFolder);

// Longest wait for the copy to the mirror.
inline constexpr int kCopyTimeoutMs = 30 * 60 * 1000;

// Runs every step, each even when an earlier one failed. Returns the texts of the steps that
// failed; empty when the installation succeeded.
QStringList run(const Values& values);

}  // namespace InstallFinish
