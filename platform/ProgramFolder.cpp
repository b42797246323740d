#include "platform/ProgramFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

namespace platform {
namespace {

QString overrideFolder;

}  // namespace

QString programFolder() {
    if (!overrideFolder.isEmpty()) return overrideFolder;
    if (QCoreApplication::instance()) return QCoreApplication::applicationDirPath();
    return QDir::currentPath();
}

void setProgramFolder(const QString& folder) {
    overrideFolder = folder;
    while (overrideFolder.size() > 1 && overrideFolder.endsWith('/')) overrideFolder.chop(1);
}

QString subFolder(const QString& name) { return programFolder() + "/" + name + "/"; }

void ensureProgramFolders() {
    for (const char* name : {"CONFIG", "LOG", "WORK", "FILES", "IP-SWITCH", "web"}) {
        const QString path = programFolder() + "/" + name;
        if (QDir(path).exists()) continue;
        if (QDir().mkpath(path))
            QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
}

}  // namespace platform
