#include "tests/support/HeadlessProgram.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHostAddress>
#include <QProcessEnvironment>
#include <QTcpSocket>

#include "tests/support/TestProgramFolder.h"

namespace {

constexpr int kPollMs = 50;

}  // namespace

HeadlessProgram::~HeadlessProgram() {
    if (!running()) return;
    process_.terminate();
    if (!process_.waitForFinished(kTimeoutMs)) {
        process_.kill();
        process_.waitForFinished();
    }
}

bool HeadlessProgram::start(const QString& configName) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove("DISPLAY");
    environment.remove("WAYLAND_DISPLAY");
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    environment.insert("DUPLANEXIS_PEER_ROOT", folder_.peerRoot());
    process_.setProcessEnvironment(environment);
    process_.setStandardInputFile(QProcess::nullDevice());
    process_.setStandardOutputFile(folder_.peerRoot() + "/stdout.txt");
    process_.setStandardErrorFile(folder_.peerRoot() + "/stderr.txt");
    process_.start(folder_.path() + "/Duplanexis", {configName});
    return process_.waitForStarted(kTimeoutMs);
}

bool HeadlessProgram::waitForListening(quint16 port) {
    QElapsedTimer elapsed;
    elapsed.start();
    while (elapsed.elapsed() < kTimeoutMs) {
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, port);
        if (probe.waitForConnected(kPollMs * 20)) return true;
        if (waitForEnd(kPollMs)) return false;
    }
    return false;
}

bool HeadlessProgram::waitForEnd(int waitMs) {
    return !running() || process_.waitForFinished(waitMs);
}

QString HeadlessProgram::standardError() const {
    return TestProgramFolder::readFile(folder_.peerRoot() + "/stderr.txt");
}

QString HeadlessProgram::logs(const QString& nameEnd) const {
    QString text;
    QDirIterator files(folder_.path() + "/LOG", QDir::Files);
    while (files.hasNext()) {
        const QString file = files.next();
        if (file.endsWith(nameEnd)) text += TestProgramFolder::readFile(file);
    }
    return text;
}

QStringList HeadlessProgram::logLines() const {
    QStringList lines;
    QDirIterator files(folder_.path() + "/LOG", QDir::Files);
    while (files.hasNext()) lines << TestProgramFolder::readLines(files.next());
    return lines;
}

qint64 HeadlessProgram::logBytes() const {
    qint64 bytes = 0;
    QDirIterator files(folder_.path() + "/LOG", QDir::Files);
    while (files.hasNext()) bytes += QFileInfo(files.next()).size();
    return bytes;
}
