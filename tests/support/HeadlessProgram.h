#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

class TestProgramFolder;

// The staged Duplanexis of a test's program folder, started headless as the service starts it
// (no display, the folder's peer root), its standard output and error kept beside the peers.
// Ended (terminated, killed when it does not end) when it goes.
class HeadlessProgram {
  public:
    // Generous: a sanitizer build starts slowly on a busy machine.
    static constexpr int kTimeoutMs = 120000;

    explicit HeadlessProgram(const TestProgramFolder& folder) : folder_(folder) {}
    ~HeadlessProgram();
    HeadlessProgram(const HeadlessProgram&) = delete;
    HeadlessProgram& operator=(const HeadlessProgram&) = delete;

    // Starts the program on the configuration database `configName`; false when it did not start.
    bool start(const QString& configName);
    // Waits until the program listens on `port` of loopback; false when it ended or the time ran
    // out first.
    bool waitForListening(quint16 port);
    bool running() const { return process_.state() != QProcess::NotRunning; }
    // Waits up to `waitMs` for the program to end; true once it has ended.
    bool waitForEnd(int waitMs);
    // What the program wrote to its standard error.
    QString standardError() const;

    // The text of every log file whose name ends with `nameEnd` (all of them when empty).
    QString logs(const QString& nameEnd = QString()) const;
    // Every line of every log file.
    QStringList logLines() const;
    // The size of the log folder's files together.
    qint64 logBytes() const;

  private:
    const TestProgramFolder& folder_;
    QProcess process_;
};
