#include "controller/ServiceRegistration.h"

#include <cstdio>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include "platform/OperatorPrompt.h"
#include "platform/ProgramFolder.h"
#include "platform/ServiceUnit.h"
#include "shared_state/Globals.h"
#include "startup_config/ErrorLine.h"
#include "startup_config/execShell.h"
#include "startup_config/modACC.h"
#include "startup_config/modLOG.h"

namespace ServiceRegistration {
namespace {

const QString kName = QStringLiteral("frm_MAIN.Form_Load()");
// Each systemctl call is bounded: a service manager that does not answer fails the command.
constexpr int kSystemctlTimeoutMs = 60000;
const QString kTemplate = QStringLiteral("duplanexis.service");

// A step that failed, with the reason the operator is told.
struct Failure {
    QString reason;
};

bool systemctl(const QStringList& arguments) {
    return execShell::ShellRun(QStringList{QStringLiteral("systemctl")} + arguments,
                               kSystemctlTimeoutMs) == 0;
}

QString unitPath() {
    return platform::serviceUnitFolder() + "/" + platform::serviceUnitName(g::Config.LOCAL_SID);
}

QString filled(QString text, const QString& field, const std::optional<QString>& value) {
    if (!value) throw Failure{field + " holds a control character"};
    return text.replace("@" + field + "@", *value);
}

QString unitText() {
    QFile file(platform::programFolder() + "/" + kTemplate);
    if (!file.open(QIODevice::ReadOnly))
        throw Failure{"cannot read the unit template " + file.fileName()};
    QString text = QString::fromUtf8(file.readAll());
    const QString program = QCoreApplication::applicationFilePath();
    const auto executable = platform::unitArgument(program);
    const auto configFile = platform::unitArgument(g::ConfigFile);
    text = filled(text, QStringLiteral("DESCRIPTION"),
                  platform::unitLineValue("Duplanexis " + g::Config.LOCAL_SID));
    text = filled(
        text, QStringLiteral("EXEC_START"),
        executable && configFile ? std::optional(*executable + " " + *configFile) : std::nullopt);
    return filled(text, QStringLiteral("WORKING_DIRECTORY"),
                  platform::unitLineValue(platform::programFolder()));
}

void writeUnit(const QString& path, const QString& text) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0 || !file.commit())
        throw Failure{"cannot write " + path + ": " + file.errorString()};
    // A unit holds no secret; the service manager's tools read it as any user.
    QFile::setPermissions(
        path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
}

void install() {
    const QString path = unitPath();
    // Another configuration of the same SID, or this one, is registered already: its unit is
    // not overwritten.
    if (QFileInfo::exists(path)) throw Failure{path + " exists already"};
    writeUnit(path, unitText());
    const QString name = platform::serviceUnitName(g::Config.LOCAL_SID);
    if (!systemctl({QStringLiteral("daemon-reload")}) ||
        !systemctl({QStringLiteral("enable"), QStringLiteral("--"), name})) {
        // A unit the service manager did not take is not left behind.
        QFile::remove(path);
        systemctl({QStringLiteral("daemon-reload")});
        throw Failure{"systemctl could not enable " + name};
    }
}

void uninstall() {
    const QString path = unitPath();
    if (!QFileInfo::exists(path)) throw Failure{path + " does not exist"};
    const QString name = platform::serviceUnitName(g::Config.LOCAL_SID);
    if (!systemctl({QStringLiteral("disable"), QStringLiteral("--"), name}))
        throw Failure{"systemctl could not disable " + name};
    if (!QFile::remove(path)) throw Failure{"cannot remove " + path};
    systemctl({QStringLiteral("daemon-reload")});
}

void print(FILE* stream, const QString& line) {
    std::fprintf(stream, "%s\n", line.toLocal8Bit().constData());
    std::fflush(stream);
}

}  // namespace

int run(bool installing) {
    modACC::ACC_Connect();
    QString unreadable;
    trapStep(kName, [&] { modACC::ACC_READ_SETTINGS(&unreadable); });
    const QString displayName = "Duplanexis " + g::Config.LOCAL_SID;
    QString reason;
    try {
        if (!unreadable.isEmpty())
            throw Failure{"the settings cannot be read from " + modACC::activeDatabasePath() +
                          ": " + printable(unreadable)};
        // Without a SID the unit would be "duplanexis-.service", shared by every such
        // configuration.
        if (g::Config.LOCAL_SID.trimmed().isEmpty())
            throw Failure{"LOCAL_SID is empty in " + g::ConfigFile};
        installing ? install() : uninstall();
    } catch (const Failure& failure) {
        reason = failure.reason;
    }
    modACC::ACC_Disconnect();

    const bool ok = reason.isEmpty();
    const QString text = displayName + (installing ? " install: " : " uninstall: ") +
                         (ok ? QStringLiteral("SUCCESS") : QStringLiteral("FAILD !!!"));
    modLOG::LOG_DETAIL("Sub Main - " + text + (ok ? QString() : " - " + reason));
    if (ok) {
        print(stdout, text);
    } else {
        print(stderr, text);
        print(stderr, reason);
    }
    platform::operatorPrompt().inform(text, QStringLiteral("Duplanexis"),
                                      ok ? platform::OperatorPrompt::Icon::Information
                                         : platform::OperatorPrompt::Icon::Critical);
    return ok ? 0 : modACC::kExitServiceCommandFailed;
}

}  // namespace ServiceRegistration
