#include "web_status/makeContent.h"

#include "maintenance/modCheckSpace.h"
#include "platform/Clock.h"
#include "platform/EventPump.h"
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

// The role the space figures are measured for: the role label's caption, and since when this
// host holds its role. Figures measured before a role change belong to the old role.
struct RolePeriod {
    QString role;
    QDateTime since;
    bool operator==(const RolePeriod&) const = default;
};

// The space rows as the page last measured them.
struct SpaceFigures {
    QDateTime measured;  // when the measurement ended; invalid before the first
    RolePeriod period;
    QString tablespaces;
    QString disks;
};
SpaceFigures lastFigures;
// A measurement is running (the page that runs it waits for its statements), or one is asked
// for once the waits in progress are over.
bool measuring = false;
bool measurementAsked = false;

RolePeriod currentPeriod(const frm_MAIN_State& state) {
    return {state.lbl_ROLE.caption(), RoleState::since()};
}

bool figuresOf(const RolePeriod& period) {
    return lastFigures.measured.isValid() && lastFigures.period == period;
}

// Whether the figures of `period` must be measured: there are none, or they are a minute old
// (also when the clock went back). A measurement that got no answer counts like one that did.
bool due(const RolePeriod& period) {
    if (!figuresOf(period)) return true;
    const QDateTime now = platform::clock().now();
    return lastFigures.measured > now || lastFigures.measured.msecsTo(now) >= kSpaceFiguresMaxAgeMs;
}

// The template of this host's role; none for a role other than MIRROR or PRIMARY.
QString templateText(const QString& role) {
    QString name;
    if (role == QLatin1String("MIRROR")) name = QStringLiteral("mirror.htm");
    if (role == QLatin1String("PRIMARY")) name = QStringLiteral("primary.htm");
    if (name.isEmpty()) return QString();
    return templatereader::readTemplate(platform::subFolder(QStringLiteral("web")) + name);
}

// The tablespace rows after a check. On the primary the check measures nothing (they are
// checked from the mirror host): what the table holds there was measured in another role.
QString tablespaceRows(const QString& role) {
    modCheckSpace::CheckTableSpace();
    if (role == QLatin1String("PRIMARY")) return QString();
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

// Measures the space figures of this host's role when they are due and no measurement runs,
// with the space checks' own log lines and mails. The tablespace check leaves its table as it
// was when it gets no answer: once the role has changed since the last figures, the table starts
// empty, so that the page never shows figures measured in a role the host gave up. Figures of a
// role given up while they were measured are not kept.
void measure(frm_MAIN_State& state) {
    const RolePeriod period = currentPeriod(state);
    if (measuring || !due(period)) return;
    measuring = true;
    if (lastFigures.measured.isValid() && !(lastFigures.period == period))
        for (modCheckSpace::InfoRow& row : modCheckSpace::ts_info) row.fill(QVariant());
    QString tablespaces;
    QString disks;
    trapStep(kProcedure, [&] { tablespaces = tablespaceRows(period.role); });
    trapStep(kProcedure, [&] { disks = diskRows(period.role); });
    measuring = false;
    if (currentPeriod(state) == period)
        lastFigures = {platform::clock().now(), period, tablespaces, disks};
}

// Asks for a measurement once the waits in progress are over: a page answered inside another
// handler's wait starts no statement, copy or look at the partner's files of its own, which
// would hold that handler (the watchdog's probe, a job) until it ended.
void askMeasurement(frm_MAIN_State& state) {
    if (measurementAsked) return;
    measurementAsked = true;
    platform::whenWaitsEnd(&state, [&state] {
        measurementAsked = false;
        // Run from inside a later wait, it asks again.
        if (platform::insideWait())
            askMeasurement(state);
        else
            measure(state);
    });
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
        // Outside any wait the page measures what is due itself; inside one it shows the last
        // figures of this role (none yet: empty tables) and the measurement follows the waits.
        const RolePeriod period = currentPeriod(state);
        if (due(period)) {
            if (platform::insideWait())
                askMeasurement(state);
            else
                measure(state);
        }
        const bool measured = figuresOf(period);
        addFill(fills, "*tablespace*",
                [&] { return measured ? lastFigures.tablespaces : QString(); });
        addFill(fills, "*hddspace*", [&] { return measured ? lastFigures.disks : QString(); });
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
