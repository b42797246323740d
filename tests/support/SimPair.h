#pragma once

#include <QString>
#include <QStringList>

#include "tests/support/TestProgramFolder.h"

// A simulated primary ("PRIM", alias PRIM_TNS, on 10.0.0.1) and its mounted standby ("STBY",
// alias STBY_TNS, on 10.0.0.2), both of SID ORCL, in a private program folder whose peer root
// holds both hosts' files. The settings record is filled as the mirror host (10.0.0.2) holds
// it, so the program's Oracle statements reach the simulated databases.
class SimPair {
  public:
    static constexpr const char* kPrimaryIp = "10.0.0.1";
    static constexpr const char* kMirrorIp = "10.0.0.2";
    static constexpr const char* kSysPassword = "sys/pw@1";

    explicit SimPair(const QStringList& extraOptions = {});
    ~SimPair();

    // Runs simctl with the pair's configuration; returns its output, or the output prefixed
    // with "FAILED:" when it exits non-zero.
    QString simctl(const QStringList& arguments) const;
    // A path of a host as this host reaches it.
    QString hostPath(const QString& ip, const QString& path) const;
    // A key of `simctl show DB`.
    QString show(const QString& db, const QString& key) const;

    // Takes the settings of the other host (10.0.0.1, the primary).
    void actAsPrimaryHost() const;

    TestProgramFolder folder;
    QString configFile;
};
