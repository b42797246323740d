#include "web_status/getContent.h"

#include <functional>
#include <optional>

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
const QString kTokenField = QStringLiteral("&token=");
const QString kGet = QStringLiteral("GET");
const QString kNotFromThePage = QStringLiteral(
    "a command runs only from a link of this host's status page, opened by this host's address "
    "or name.");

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

// The command a path names: its part before the first "&".
const Command* commandOf(const QString& path) {
    const QStringView named = QStringView(path).left(path.indexOf(QLatin1Char('&')));
    for (const Command& command : commands())
        if (named == QLatin1String(command.path)) return &command;
    return nullptr;
}

// The command a request names whatever its method: by its path, else by its request line's
// target (the path is cut as after "GET /", so "POST /?lca" gives the path "/?lca").
const Command* namedCommand(const QString& path, const RequestFacts& request) {
    if (const Command* command = commandOf(path)) return command;
    return commandOf(request.target);
}

// Whether a command's path carries this start's token: the command, "&token=" and the token,
// nothing else.
bool carriesToken(const QString& path, const Command& command) {
    const QString prefix = QLatin1String(command.path) + kTokenField;
    return path.startsWith(prefix) && isCommandToken(QStringView(path).mid(prefix.size()));
}

bool isPicture(const QString& path) {
    for (const char* ending : {".ICO", ".GIF", ".JPG"})
        if (path.contains(QLatin1String(ending), Qt::CaseInsensitive)) return true;
    return false;
}

// Why a GET of a command is refused, in the words of its log line; none when it runs.
struct Refusal {
    QString why;
    QString kind;   // one log line per kind and minute
    QString reply;  // the 403's text; empty: the one for another address
};

std::optional<Refusal> refusalOf(const QString& path, const Command& command,
                                 const QHostAddress& client, const RequestFacts& request) {
    const CommandRight right = commandRight(client, request.host);
    if (right == CommandRight::NotFromThisClient)
        return Refusal{QStringLiteral("commands only from this host and its partner"),
                       "WEB refused " + plainAddress(client).toString(), QString()};
    // A request that says two things at once about where it comes from (a second Sec-Fetch-Site
    // line after the browser's own, say) is believed in neither.
    if (!request.disagreeing.isEmpty())
        return Refusal{"its " + request.disagreeing.join(QStringLiteral(", ")) + " lines disagree",
                       QStringLiteral("WEB refused disagreeing lines"), kNotFromThePage};
    // A command the operator's browser was made to send by a page of another site (an image, a
    // link, a form) lacks the token, which such a page cannot read; one sent by a page whose name
    // was made to resolve to this host names that name in its Host line.
    if (right == CommandRight::NotByThisHostsName)
        return Refusal{QStringLiteral("its Host line does not name this host"),
                       QStringLiteral("WEB refused Host"), kNotFromThePage};
    // The browser says that a page of another site sent it: refused even with the token, which
    // may have leaked (a history, a screenshot, a proxy's log).
    if (fromAnotherSite(request))
        return Refusal{QStringLiteral("sent by another site's page"),
                       QStringLiteral("WEB refused another site"), kNotFromThePage};
    if (!carriesToken(path, command))
        return Refusal{QStringLiteral("without the token of this host's page"),
                       QStringLiteral("WEB refused token"), kNotFromThePage};
    return std::nullopt;
}

QByteArray page(const QHostAddress& client, CommandRight right) {
    QByteArray body;
    trapStep(kName, [&] { body = makeContent(mainState(), client, right); });
    return body;
}

// Logs a refused command, one line per kind of refusal and minute: a client repeating it, or a
// page firing it without end, must not fill the log.
void logRefused(const QHostAddress& client, const QString& path, const QString& why,
                const QString& kind) {
    modLOG::LOG_FUNC(
        "WEB (" + plainAddress(client).toString() + "): " + logLabel(path) + " refused: " + why,
        kind);
}

}  // namespace

bool startsJob(const QString& path, const QHostAddress& client, const RequestFacts& request) {
    const Command* command = commandOf(path);
    return command && request.method == kGet &&
           QLatin1String(command->path) != QLatin1String("?clear_err") &&
           !refusalOf(path, *command, client, request);
}

QByteArray getContent(const QString& path, const QHostAddress& client,
                      const RequestFacts& request) {
    QByteArray header;
    trapStep(kName, [&] { header = getHTTPHeader(path); });
    // A command changes something: it runs only by GET, as the page's links and acknowledgement
    // send it; any other method that names one, by its path or its target, gets 405. The page and
    // its pictures are answered whatever the method.
    const Command* command = commandOf(path);
    if (namedCommand(path, request) && request.method != kGet) {
        logRefused(client, command ? path : request.target,
                   "sent by " + shownMethod(request.method) + ", not GET",
                   QStringLiteral("WEB refused method"));
        return methodNotAllowedReply(kGet);
    }
    const CommandRight right = commandRight(client, request.host);
    if (path.isEmpty() || path == QLatin1String("/") || path == QLatin1String("?refresh"))
        return header + page(client, right);
    if (isPicture(path)) {
        std::optional<QByteArray> picture;
        trapStep(kName, [&] { picture = readPicture(path, kName); });
        return header + (picture ? *picture : QByteArrayLiteral("[Interner Fehler]"));
    }
    // Any other path (a robots.txt, a command misspelt) names nothing here.
    if (!command) return notFoundReply();
    if (const std::optional<Refusal> refusal = refusalOf(path, *command, client, request)) {
        logRefused(client, path, refusal->why, refusal->kind);
        return forbiddenReply(refusal->reply);
    }
    trapStep(kName, command->run);
    return header + page(client, right);
}

}  // namespace modWebServer
