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
    // A log the program names by the day it writes on (`todaysPath`, as modLOG gives it now):
    // the files of every day in its folder with the same name after the date, the oldest day
    // first. A test on the system clock that writes before midnight and reads after it still
    // finds its entries.
    static QString readLog(const QString& todaysPath);
    static QStringList readLogLines(const QString& todaysPath);

  private:
    QTemporaryDir root_;
};
