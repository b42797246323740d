#include "startup_config/SettingValue.h"

#include <QHash>

#include "shared_state/Globals.h"
#include "shared_state/SettingText.h"
#include "startup_config/ErrorLine.h"
#include "startup_config/OperatorAlarm.h"
#include "startup_config/TextNumber.h"

namespace settings {
namespace {

// Longest part of a setting's text an alarm shows.
constexpr qsizetype kMaxShownChars = 64;

// The text last raised for each key; a key whose text reads well again is forgotten.
QHash<QString, QString>& raised() {
    static QHash<QString, QString> keys;
    return keys;
}

void readWell(const QString& key) { raised().remove(key); }

void raise(const QString& key, const QString& text, const QString& what, const QString& instead,
           const QString& procedure) {
    if (const auto it = raised().constFind(key); it != raised().constEnd() && *it == text) return;
    // Noted before the alarm: the alarm's mail reads SMTP_ENABLED, which may be this setting.
    raised().insert(key, text);
    const QString message = "Configuration error: " + key + " \"" +
                            printable(text.left(kMaxShownChars)) + "\" is " + what + " - " +
                            instead;
    logError(procedure, dxerr::kTypeMismatch, message);
    OperatorAlarm::raise(QStringLiteral("Configuration error !!!"), message);
}

}  // namespace

bool flag(const QString& key, const QString& text, bool safe, const QString& instead,
          const QString& procedure) {
    if (const std::optional<bool> value = settingtext::flagOf(text)) {
        readWell(key);
        return *value;
    }
    raise(key, text, QStringLiteral("neither \"true\" nor \"false\""), instead, procedure);
    return safe;
}

std::optional<double> number(const QString& key, const QString& text, const QString& instead,
                             const QString& procedure) {
    const std::optional<double> value = textnumber::numberOf(text);
    if (value)
        readWell(key);
    else
        raise(key, text, QStringLiteral("no number"), instead, procedure);
    return value;
}

bool roleSwitch(const QString& procedure) {
    return flag(QStringLiteral("ROLE_SWITCH"), g::Config.ROLE_SWITCH, false,
                QStringLiteral("automatic failover stays off until it reads \"true\""), procedure);
}

bool tempMirror(const QString& procedure) {
    return flag(QStringLiteral("TEMP_MIRROR"), g::Config.TEMP_MIRROR, true,
                QStringLiteral("this mirror runs as a temporary one (no forced log switch, no "
                               "status report, no failover) until it reads \"false\""),
                procedure);
}

bool preErrorDetect(const QString& procedure) {
    return flag(QStringLiteral("PRE_ERROR_DETECT"), g::Config.PRE_ERROR_DETECT, true,
                QStringLiteral("the primary's alert log is checked before each forced log "
                               "switch"),
                procedure);
}

bool smtpEnabled(const QString& text, const QString& procedure) {
    return flag(QStringLiteral("SMTP_ENABLED"), text, true,
                QStringLiteral("alert mail is sent until it reads \"false\""), procedure);
}

void forgetRaised() { raised().clear(); }

}  // namespace settings
