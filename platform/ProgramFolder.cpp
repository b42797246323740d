#include "platform/ProgramFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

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
    const QFileDevice::Permissions ownerOnly =
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
    for (const char* name : {"CONFIG", "LOG", "WORK", "FILES", "IP-SWITCH", "web"}) {
        const QString path = programFolder() + "/" + name;
        if (!QDir(path).exists() && QDir().mkpath(path)) QFile::setPermissions(path, ownerOnly);
    }
    // The settings (with the database passwords), the logs and the work files are the owner's
    // alone, whatever made them: an installation, an unpacked archive, a copy under another umask.
    for (const char* name : {"CONFIG", "LOG", "WORK"}) {
        const QString path = programFolder() + "/" + name;
        if (QFileInfo(path).isDir()) QFile::setPermissions(path, ownerOnly);
    }
    const QDir config(programFolder() + "/CONFIG");
    // A linked file is left alone: its target lies elsewhere and may serve more than this.
    for (const QFileInfo& file :
         config.entryInfoList(QDir::Files | QDir::Hidden | QDir::NoSymLinks))
        QFile::setPermissions(file.filePath(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

}  // namespace platform
