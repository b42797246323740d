#include "web_status/makeContent.h"

#include <functional>
#include <optional>

#include "maintenance/modCheckSpace.h"
#include "platform/Clock.h"
#include "platform/ProgramFolder.h"
#include "shared_state/Globals.h"
#include "shared_state/RoleState.h"
#include "shared_state/frm_MAIN_State.h"
#include "startup_config/ErrorLine.h"
#include "statement_services/OpenMode.h"
#include "web_status/CommandAccess.h"
#include "web_status/ConfigTables.h"
#include "web_status/PageText.h"
#include "web_status/Placeholders.h"
#include "web_status/SpaceRows.h"
#include "web_status/StatusFills.h"
#include "web_status/TemplateReader.h"

namespace modWebServer {

namespace {

const QString kProcedure = QStringLiteral("modWebServer.makeContent()");
const QString kLineEnd = QStringLiteral("\r\n");

using placeholders::Fill;

// The space rows as the page last measured them, for the role the rows were marked for.
struct SpaceFigures {
    QDateTime measured;
    QString role;
    std::optional<QString> tablespaces;
    std::optional<QString> disks;
};
SpaceFigures lastFigures;

// The last figures while they are younger than their maximum age and for this role; measured
// afresh otherwise (also when the clock went back).
SpaceFigures& spaceFigures(const QString& role) {
    const QDateTime now = platform::clock().now();
    const bool fresh = lastFigures.measured.isValid() && lastFigures.role == role &&
                       lastFigures.measured <= now &&
                       lastFigures.measured.msecsTo(now) < kSpaceFiguresMaxAgeMs;
    if (!fresh) lastFigures = {now, role, std::nullopt, std::nullopt};
    return lastFigures;
}

// A figure of the last measurement, measured now where it is missing (a failed measurement is
// tried again on the next page).
QString measuredOnce(std::optional<QString>& figure, const std::function<QString()>& measure) {
    if (!figure) figure = measure();
    return *figure;
}

// The template of this host's role; none for a role other than MIRROR or PRIMARY.
QString templateText(const QString& role) {
    QString name;
    if (role == QLatin1String("MIRROR")) name = QStringLiteral("mirror.htm");
    if (role == QLatin1String("PRIMARY")) name = QStringLiteral("primary.htm");
    if (name.isEmpty()) return QString();
    return templatereader::readTemplate(platform::subFolder(QStringLiteral("web")) + name);
}

QString tablespaceRows() {
    modCheckSpace::CheckTableSpace();
    return spacerows::tablespaceRows(modCheckSpace::ts_info);
}

// The disks of both hosts: the partner's first, then this host's, each marked by the role its
// host has; "- SKIPPED -" when either host gives none.
QString diskRows(const QString& role) {
    const bool primaryHost = role == QLatin1String("PRIMARY");
    const QString partnerMark =
        primaryHost ? QStringLiteral("Mirror: ") : QStringLiteral("Primary: ");
    const QString ownMark = primaryHost ? QStringLiteral("Primary: ") : QStringLiteral("Mirror: ");
    modCheckSpace::CheckSpace(QStringLiteral("PRIMARY"));
    const std::optional<QString> partner =
        spacerows::diskRows(modCheckSpace::hdd_info, partnerMark);
    modCheckSpace::CheckSpace(QStringLiteral("MIRROR"));
    const std::optional<QString> own = spacerows::diskRows(modCheckSpace::hdd_info, ownMark);
    if (!partner || !own) return spacerows::kSkipped;
    return *partner + *own;
}

// Adds the fill of `placeholder` computed by `value`; a failing step leaves the placeholder in
// the page and writes the error line.
template <class Value>
void addFill(std::vector<Fill>& fills, const QString& placeholder, Value&& value) {
    trapStep(kProcedure, [&] { fills.push_back({placeholder, value()}); });
}

// The script that asks the browser's user to acknowledge `message`; on confirmation it loads
// the page's address with "?clear_err" and the token.
QString acknowledgementScript(const QString& message) {
    return kLineEnd + kLineEnd + "<script language='JavaScript'>" + kLineEnd +
           "result = confirm('" + pagetext::scriptString(message) + "');" + kLineEnd +
           "if (result) {" + kLineEnd +
           "new_URL = document.URL.split('?')[0] + '?clear_err&token=" + commandToken() + "';" +
           kLineEnd + "self.location = new_URL;" + kLineEnd + "}" + kLineEnd + "</script>" +
           kLineEnd;
}

// The parts of the page that depend on whether its request may run commands. One that may not
// cannot acknowledge the last message either: the message stands in the warning area instead
// of being asked for, and the command links lose their address and say why.
void addCommandFills(std::vector<Fill>& fills, const QHostAddress& client, CommandRight right) {
    using pagetext::htmlEscaped;
    const bool allowed = right == CommandRight::Granted;
    const bool byAddress = right == CommandRight::NotFromThisClient;
    const QString ownIp = g::Config.LOCAL_IP.trimmed();
    const QString thisHostsAddress =
        "this host's address" + (ownIp.isEmpty() ? QString() : " (" + ownIp + ")") + " or name";
    addFill(fills, "*last_error*", [&] {
        if (allowed || g::LastError.isEmpty()) return QString();
        const QString where =
            byAddress ? "from " + commandHosts() : "on the page opened by " + thisHostsAddress;
        return "Last error: " + htmlEscaped(g::LastError) + "<br>" +
               htmlEscaped("It can be acknowledged only " + where + ".");
    });
    addFill(fills, "*commands_note*", [&] {
        if (allowed) return QString();
        return htmlEscaped(
            byAddress ? "Unavailable from " + plainAddress(client).toString() +
                            ": commands are accepted only from " + commandHosts() + "."
                      : "Unavailable on this page: it was not opened by " + thisHostsAddress + ".");
    });
    // Written in a link as its address attribute, the token after the command:
    // "<a *command_link*=?lca*command_key*>".
    addFill(fills, "*command_link*", [&] {
        return allowed ? QStringLiteral("href") : QStringLiteral("aria-disabled=true data-href");
    });
    addFill(fills, "*command_key*",
            [&] { return allowed ? "&amp;token=" + commandToken() : QString(); });
}

}  // namespace

void forgetSpaceFigures() { lastFigures = {}; }

QByteArray makeContent(frm_MAIN_State& state, const QHostAddress& client, CommandRight right) {
    QString page;
    const bool commands = right == CommandRight::Granted;
    trapStep(kProcedure, [&] {
        const QString role = state.lbl_ROLE.caption();
        QString text = templateText(role);
        if (state.lbl_mirror_open_mode.caption() != openmode::kMounted)
            text = placeholders::withStandbyCaptions(text);
        std::vector<Fill> fills = statusfills::statusFills(state);
        addFill(fills, "*log*", [&] {
            return pagetext::htmlEscaped(
                pagetext::leadingLines(state.Text1.text(), kPageLogLines, kPageLogChars));
        });
        SpaceFigures& space = spaceFigures(role);
        addFill(fills, "*tablespace*",
                [&] { return measuredOnce(space.tablespaces, tablespaceRows); });
        addFill(fills, "*hddspace*",
                [&] { return measuredOnce(space.disks, [&] { return diskRows(role); }); });
        addFill(fills, "*schedule*", configtables::scheduleTable);
        addFill(fills, "*service*", configtables::serviceTable);
        addFill(fills, "*parameters*", configtables::parameterRows);
        addCommandFills(fills, client, right);
        addFill(fills, "*role_state*", [] { return pagetext::htmlEscaped(RoleState::summary()); });
        page = placeholders::filled(text, fills);
    });
    if (commands && !g::LastError.isEmpty()) page += acknowledgementScript(g::LastError);
    return page.toUtf8();
}

}  // namespace modWebServer
