#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// A private copy of the staged program folder for one test, with a peer root beside it.
// Process-wide state (settings, main window state, connection) starts afresh and is reset
// again when the fixture goes.
class TestProgramFolder {
  public:
    TestProgramFolder();
    ~TestProgramFolder();

    QString path() const { return root_.path() + "/app"; }
    QString peerRoot() const { return root_.path() + "/peers"; }
    // The program folder as another host at `ip` holds it under the peer root.
    QString peerProgramFolder(const QString& ip) const;

    // Creates CONFIG/<name> as a copy of the template; returns its path.
    QString addConfigDatabase(const QString& name) const;

    static QString readFile(const QString& path);
    static QStringList readLines(const QString& path);

  private:
    QTemporaryDir root_;
};
