#include "web_status/getContent.h"

#include <functional>

#include "controller/EngineActions.h"
#include "controller/MainController.h"
#include "shared_state/Globals.h"
#include "shared_state/frm_MAIN_State.h"
#include "startup_config/ErrorLine.h"
#include "startup_config/modLOG.h"
#include "web_status/CommandAccess.h"
#include "web_status/HttpHeader.h"
#include "web_status/WebFolder.h"
#include "web_status/makeContent.h"

namespace modWebServer {

namespace {

const QString kName = QStringLiteral("modWebServer.getContent()");

struct Command {
    const char* path;
    std::function<void()> run;
};

void clearLastError() {
    modLOG::LOG_FUNC("ClearLastError:" + g::LastError);
    g::LastError.clear();
}

// The operator commands: each runs its operation (which applies its own guards) before the
// fresh page is built.
const std::vector<Command>& commands() {
    static const std::vector<Command> table = {
        {"?lca", [] { engineActions().mirror_last_copied_log(); }},
        {"?mla", [] { engineActions().mirror_last_arc(QStringLiteral("NO")); }},
        {"?pla", [] { engineActions().primary_last_arc(); }},
        {"?switch", [] { engineActions().primary_switch_log(); }},
        {"?ro", [] { mainController().cmd_READ_ONLY_Click(); }},
        {"?clear_bin", [] { engineActions().primary_purge_recyclebin(QStringLiteral("clear")); }},
        {"?copy_arc", [] { engineActions().copy_arc(); }},
        {"?recover", [] { engineActions().mirror_recover(); }},
        {"?filesync", [] { engineActions().FileSync(); }},
        {"?clear_err", clearLastError},
    };
    return table;
}

const Command* commandOf(const QString& path) {
    for (const Command& command : commands())
        if (path == QLatin1String(command.path)) return &command;
    return nullptr;
}

bool isPicture(const QString& path) {
    for (const char* ending : {".ICO", ".GIF", ".JPG"})
        if (path.contains(QLatin1String(ending), Qt::CaseInsensitive)) return true;
    return false;
}

QByteArray page(const QHostAddress& client) {
    QByteArray body;
    trapStep(kName, [&] { body = makeContent(mainState(), client); });
    return body;
}

}  // namespace

bool startsJob(const QString& path) {
    const Command* command = commandOf(path);
    return command && path != QLatin1String("?clear_err");
}

QByteArray getContent(const QString& path, const QHostAddress& client, bool fromAnotherSite) {
    QByteArray header;
    trapStep(kName, [&] { header = getHTTPHeader(path); });
    if (path.isEmpty() || path == QLatin1String("/") || path == QLatin1String("?refresh"))
        return header + page(client);
    if (isPicture(path)) {
        std::optional<QByteArray> picture;
        trapStep(kName, [&] { picture = readPicture(path, kName); });
        return header + (picture ? *picture : QByteArrayLiteral("[Interner Fehler]"));
    }
    const Command* command = commandOf(path);
    if (!command) return {};
    if (!commandsAllowedFrom(client)) {
        // One line per refusing host and minute: a host repeating commands it may not send
        // must not fill the log.
        const QString host = plainAddress(client).toString();
        modLOG::LOG_FUNC("WEB (" + host + "): " + path +
                             " refused: commands only from this host and its partner",
                         "WEB refused " + host);
        return forbiddenReply();
    }
    if (fromAnotherSite) {
        // A page of another site that the operator's browser opened (an image, a link, a form)
        // must not run a command: the browser would send it from an allowed address. One line a
        // minute: such a page may fire requests without end.
        modLOG::LOG_FUNC("WEB (" + plainAddress(client).toString() + "): " + path +
                             " refused: sent from another site's page",
                         QStringLiteral("WEB refused from another site"));
        return forbiddenReply();
    }
    trapStep(kName, command->run);
    return header + page(client);
}

}  // namespace modWebServer
