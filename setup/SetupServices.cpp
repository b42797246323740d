#include "setup/SetupServices.h"

#include <cstdio>

#include <QApplication>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHostAddress>
#include <QRegularExpression>
#include <QStandardPaths>

#include "platform/NetworkAddresses.h"
#include "platform/Processes.h"
#include "statement_services/modPING.h"

namespace setup {
namespace {

QStringList systemInterfaces() {
    QStringList names;
    for (const platform::LinkInterface& link : platform::linkInterfaces()) {
        if (link.loopback || !link.hasHardwareAddress) continue;
        // One entry per name, as the list of connections shows each adapter once.
        if (!names.isEmpty() && names.last() == link.name) continue;
        names << link.name;
    }
    return names;
}

void openWithDesktop(const QString& path) {
    if (hasDisplay() && !QStandardPaths::findExecutable(QStringLiteral("xdg-open")).isEmpty()) {
        QString error;
        if (platform::processes().startDetached({QStringLiteral("xdg-open"), {path}}, &error))
            return;
    }
    std::printf("%s\n", path.toLocal8Bit().constData());
    std::fflush(stdout);
}

bool startOnItsOwn(const QString& program, const QStringList& arguments) {
    QString error;
    return platform::processes().startDetached({program, arguments}, &error);
}

// In a terminal window when the desktop has one, so the operator sees SQL*Plus work; else
// hidden, ending at the end of its script.
bool startArchiveScript(const QString& sqlplus, const QStringList& arguments,
                        const QStringList& environment) {
    const QString terminal = QStandardPaths::findExecutable(QStringLiteral("x-terminal-emulator"));
    platform::ProcessSpec spec{sqlplus, arguments, environment, false};
    if (hasDisplay() && !terminal.isEmpty()) {
        spec.program = terminal;
        spec.arguments = QStringList{QStringLiteral("-e"), sqlplus} + arguments;
        spec.visible = true;
    }
    QString error;
    return platform::processes().startDetached(spec, &error);
}

QString askForFolder(const QString& title, const QString& start) {
    return QFileDialog::getExistingDirectory(nullptr, title, start);
}

Services standardServices() {
    Services s;
    s.localInterfaces = systemInterfaces;
    s.openFile = openWithDesktop;
    s.startProgram = startOnItsOwn;
    s.runArchiveScript = startArchiveScript;
    s.chooseFolder = askForFolder;
    s.ping = modPING::DoPing;
    return s;
}

Services& standard() {
    static Services s = standardServices();
    return s;
}

Services* current = nullptr;

}  // namespace

Services& services() { return current ? *current : standard(); }
void setServices(Services* replacement) { current = replacement; }

bool hasDisplay() {
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return false;
    const QString name = QGuiApplication::platformName();
    return name != QLatin1String("offscreen") && name != QLatin1String("minimal");
}

bool isIpv4Address(const QString& text) {
    static const QRegularExpression dotted(
        QStringLiteral("^(25[0-5]|2[0-4]\\d|1\\d\\d|[1-9]?\\d)(\\.(25[0-5]|2[0-4]\\d|1\\d\\d|[1-9]?"
                       "\\d)){3}$"));
    return dotted.match(text).hasMatch();
}

bool isHostName(const QString& text) {
    static const QRegularExpression name(
        QStringLiteral("^[A-Za-z0-9]([A-Za-z0-9-]{0,62})(\\.[A-Za-z0-9]([A-Za-z0-9-]{0,62}))*$"));
    return text.size() <= 253 && name.match(text).hasMatch();
}

bool isHostOrAddress(const QString& text) { return isIpv4Address(text) || isHostName(text); }

bool isSid(const QString& text) {
    static const QRegularExpression sid(QStringLiteral("^[A-Za-z][A-Za-z0-9_$#]{0,29}$"));
    return sid.match(text).hasMatch();
}

}  // namespace setup
