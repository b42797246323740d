#include "tests/support/TestProgramFolder.h"

#include <cstdlib>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include "platform/PeerPath.h"
#include "platform/ProgramFolder.h"
#include "shared_state/Globals.h"
#include "shared_state/frm_MAIN_State.h"
#include "startup_config/SettingValue.h"
#include "startup_config/modACC.h"
#include "startup_config/modLOG.h"

namespace {

void copyTree(const QString& from, const QString& to) {
    QDir().mkpath(to);
    QDirIterator it(from, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString source = it.next();
        const QString target = to + "/" + QDir(from).relativeFilePath(source);
        if (it.fileInfo().isDir()) {
            QDir().mkpath(target);
        } else {
            QFile::copy(source, target);
            QFile::setPermissions(target, it.fileInfo().permissions() | QFile::WriteOwner);
        }
    }
}

void resetProcessState() {
    modACC::CfgRecordset.reset();
    modACC::CfgConnection = std::make_shared<SqliteDb>();
    g::reset();
    resetMainState();
    modACC::forgetRowsNotStored();
    modACC::forgetClusterAddressState();
    modLOG::resetState();
    settings::forgetRaised();
    platform::setLocalAddress(QString());
}

}  // namespace

TestProgramFolder::TestProgramFolder() {
    copyTree(QStringLiteral(DUPLANEXIS_STAGED_APP_DIR), path());
    QDir().mkpath(peerRoot());
    platform::setProgramFolder(path());
    setenv("DUPLANEXIS_PEER_ROOT", peerRoot().toLocal8Bit().constData(), 1);
    resetProcessState();
}

TestProgramFolder::~TestProgramFolder() {
    resetProcessState();
    unsetenv("DUPLANEXIS_PEER_ROOT");
    platform::setProgramFolder(QString());
}

QString TestProgramFolder::peerProgramFolder(const QString& ip) const {
    return platform::peer_path(ip, path());
}

QString TestProgramFolder::addConfigDatabase(const QString& name) const {
    const QString target = path() + "/CONFIG/" + name;
    QFile::copy(path() + "/CONFIG/install", target);
    QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner);
    return target;
}

QString TestProgramFolder::readFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return QString();
    return QString::fromUtf8(file.readAll());
}

QString TestProgramFolder::readLog(const QString& todaysPath) {
    static const QRegularExpression datedName(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}(.+)$"));
    const QFileInfo today(todaysPath);
    const QRegularExpressionMatch match = datedName.match(today.fileName());
    if (!match.hasMatch()) return readFile(todaysPath);
    QString text;
    const QDir folder = today.dir();
    for (const QString& name : folder.entryList(QDir::Files, QDir::Name)) {
        const QRegularExpressionMatch day = datedName.match(name);
        if (day.hasMatch() && day.captured(1) == match.captured(1))
            text += readFile(folder.filePath(name));
    }
    return text;
}

QStringList TestProgramFolder::readLogLines(const QString& todaysPath) {
    QString text = readLog(todaysPath);
    if (text.endsWith('\n')) text.chop(1);
    return text.isEmpty() ? QStringList() : text.split('\n');
}

QStringList TestProgramFolder::readLines(const QString& path) {
    QString text = readFile(path);
    if (text.endsWith('\n')) text.chop(1);
    return text.isEmpty() ? QStringList() : text.split('\n');
}
