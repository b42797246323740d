#include "tests/e2e/pair/PairNetwork.h"

#include <unistd.h>
#include <csignal>

#include <QDir>
#include <QFileInfo>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include "tests/e2e/pair/Command.h"

using pairsetup::runCommand;

namespace {

const QString kSwitchSuffix = QStringLiteral("-sw");
// The subnets 10.77.<n>.0/24 a network may claim. 10.77.0.0/24 is left to earlier versions of
// the pair, which took it without a claim.
const QString kSubnetStem = QStringLiteral("10.77.");
constexpr int kFirstSubnet = 1;
constexpr int kLastSubnet = 254;
// The last byte of each address in the subnet.
constexpr int kHostSide = 1;
constexpr int kFirstHost = 2;
constexpr int kCluster = 10;
constexpr int kGateway = 254;

QString portName(int host) { return "p" + QString::number(host); }

QString subnetText(int n) {
    return kSubnetStem + QString::number(n) + ".0/" + QString::number(PairNetwork::kPrefixLength);
}

// Where the claims on subnets are kept: one folder for every process of this machine.
QString claimFolder() {
    return QDir(QStringLiteral("/run/lock")).exists() ? QStringLiteral("/run/lock")
                                                      : QDir::tempPath();
}

// The lock file of the claim on subnet n.
QString claimFile(int n) {
    return claimFolder() + "/dxpair-" + kSubnetStem + QString::number(n) + ".lock";
}

}  // namespace

PairNetwork::PairNetwork(bool reachFromHost) {
    claimSubnet();
    tag_ = QString::fromLatin1(kPrefix) + QString::number(getpid());
    if (subnet_ != 0) tag_ += "s" + QString::number(subnet_);
    create(reachFromHost);
}

PairNetwork::~PairNetwork() {
    if (hostLink_) runCommand("ip", {"link", "del", hostLink()});
    for (auto it = made_.crbegin(); it != made_.crend(); ++it) removeNamespace(*it);
}

void PairNetwork::claimSubnet() {
    const QStringList arguments{"-j", "-4", "route", "show", "table", "all"};
    const pairsetup::CommandResult routes = runCommand("ip", arguments);
    if (!routes.ok) {
        error_ = pairsetup::commandLine("ip", arguments) + ": " + routes.output.trimmed();
        return;
    }
    for (int n = kFirstSubnet; n <= kLastSubnet; ++n) {
        if (subnetInUse(routes.output.toUtf8(), subnetText(n))) continue;
        auto claim = std::make_unique<platform::InstanceLock>(
            claimFile(n), platform::InstanceLock::File::Removed);
        if (!claim->error().isEmpty()) {
            error_ = claim->error();
            return;
        }
        if (!claim->held()) continue;
        claim_ = std::move(claim);
        subnet_ = n;
        return;
    }
    error_ = "no free subnet among " + subnetText(kFirstSubnet) + " ... " +
             subnetText(kLastSubnet) + ": each is claimed by another run or routed on this machine";
}

bool PairNetwork::subnetInUse(const QByteArray& routes, const QString& subnet) {
    const QPair<QHostAddress, int> net = QHostAddress::parseSubnet(subnet);
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(routes, &error);
    if (net.second < 0 || error.error != QJsonParseError::NoError || !document.isArray())
        return true;
    for (const QJsonValue& route : document.array()) {
        const QString destination = route.toObject().value("dst").toString();
        if (destination.isEmpty() || destination == "default") continue;
        const QPair<QHostAddress, int> target = QHostAddress::parseSubnet(
            destination.contains('/') ? destination : destination + "/32");
        if (target.second >= net.second && target.first.isInSubnet(net)) return true;
    }
    return false;
}

QString PairNetwork::inSubnet(int last) const {
    if (subnet_ == 0) return QString();
    return kSubnetStem + QString::number(subnet_) + "." + QString::number(last);
}

QString PairNetwork::subnet() const { return subnet_ == 0 ? QString() : subnetText(subnet_); }
QString PairNetwork::address(Host host) const { return inSubnet(kFirstHost + host); }
QString PairNetwork::clusterAddress() const { return inSubnet(kCluster); }
QString PairNetwork::hostSideAddress() const { return inSubnet(kHostSide); }
QString PairNetwork::gateway() const { return inSubnet(kGateway); }

QString PairNetwork::nameOf(Host host) const { return tag_ + "-h" + QString::number(host); }
QString PairNetwork::switchName() const { return tag_ + kSwitchSuffix; }
QString PairNetwork::hostLink() const { return tag_; }

bool PairNetwork::ip(const QStringList& arguments) {
    if (!error_.isEmpty()) return false;
    const pairsetup::CommandResult result = runCommand("ip", arguments);
    if (!result.ok)
        error_ = pairsetup::commandLine("ip", arguments) + ": " + result.output.trimmed();
    return result.ok;
}

void PairNetwork::create(bool reachFromHost) {
    const QString sw = switchName();
    if (!ip({"netns", "add", sw})) return;
    made_ << sw;
    ip({"-n", sw, "link", "add", "br0", "type", "bridge"});
    ip({"-n", sw, "link", "set", "br0", "up"});
    ip({"-n", sw, "address", "add", gateway() + "/" + QString::number(kPrefixLength), "dev",
        "br0"});
    for (Host host : {Primary, Mirror, Outsider}) {
        const QString ns = nameOf(host);
        if (!ip({"netns", "add", ns})) return;
        made_ << ns;
        const QString port = portName(host);
        ip({"-n", ns, "link", "add", kInterface, "type", "veth", "peer", "name", port, "netns",
            sw});
        ip({"-n", sw, "link", "set", port, "master", "br0"});
        ip({"-n", sw, "link", "set", port, "up"});
        ip({"-n", ns, "address", "add", address(host) + "/" + QString::number(kPrefixLength), "dev",
            kInterface});
        // Gratuitous ARP enters the neighbour tables, so a test sees an address announced.
        ip({"netns", "exec", ns, "sysctl", "-q", "-w", "net.ipv4.conf.all.arp_accept=1"});
        ip({"-n", ns, "link", "set", "lo", "up"});
        ip({"-n", ns, "link", "set", kInterface, "up"});
        ip({"-n", ns, "route", "add", "default", "via", gateway()});
    }
    if (!reachFromHost) return;
    if (!ip({"link", "add", hostLink(), "type", "veth", "peer", "name", "phost", "netns", sw}))
        return;
    hostLink_ = true;
    ip({"-n", sw, "link", "set", "phost", "master", "br0"});
    ip({"-n", sw, "link", "set", "phost", "up"});
    ip({"address", "add", hostSideAddress() + "/" + QString::number(kPrefixLength), "dev",
        hostLink()});
    ip({"link", "set", hostLink(), "up"});
}

bool PairNetwork::setConnected(Host host, bool connected) {
    return runCommand("ip", connectArguments(host, connected)).ok;
}

QStringList PairNetwork::connectArguments(Host host, bool connected) const {
    return {"-n", switchName(), "link", "set", portName(host), connected ? "up" : "down"};
}

bool PairNetwork::setHostsLinked(bool linked) {
    bool done = true;
    for (const auto& [from, to] : {std::pair{Primary, Mirror}, std::pair{Mirror, Primary}})
        done = runCommand("ip", {"-n", nameOf(from), "route", linked ? "del" : "add", "blackhole",
                                 address(to) + "/32"})
                   .ok &&
               done;
    return done;
}

QString PairNetwork::addresses(Host host) const {
    return runCommand("ip", {"-n", nameOf(host), "-brief", "address", "show", "dev", kInterface})
        .output;
}

QString PairNetwork::neighbour(Host host, const QString& address) const {
    return runCommand("ip", {"-n", nameOf(host), "neigh", "show", address}).output.trimmed();
}

QString PairNetwork::missingPrivilege() {
    if (geteuid() != 0)
        return QStringLiteral(
            "root (CAP_SYS_ADMIN and CAP_NET_ADMIN) is needed to make network and mount "
            "namespaces");
    return QString();
}

// Ends every process still in the namespace (the programs of the pair and their children have
// been asked to end before; what is left is ended hard), then deletes it.
void PairNetwork::removeNamespace(const QString& name) {
    const QStringList pids =
        runCommand("ip", {"netns", "pids", name}).output.split('\n', Qt::SkipEmptyParts);
    for (const QString& text : pids) {
        bool isNumber = false;
        const pid_t pid = static_cast<pid_t>(text.trimmed().toInt(&isNumber));
        if (isNumber && pid > 1 && pid != getpid()) ::kill(pid, SIGKILL);
    }
    runCommand("ip", {"netns", "del", name});
}

void PairNetwork::removeLeftovers() {
    if (!missingPrivilege().isEmpty()) return;
    // dxp<pid>, s<subnet> (not in names of earlier versions), -<part> on all but the host link.
    static const QRegularExpression ours(
        QStringLiteral("^%1(\\d+)(?:s\\d+)?(-\\S+)?$").arg(kPrefix));
    auto gone = [](const QString& pid) {
        return pid.toLongLong() != getpid() && !QDir("/proc/" + pid).exists();
    };
    const QStringList namespaces =
        runCommand("ip", {"netns", "list"}).output.split('\n', Qt::SkipEmptyParts);
    for (const QString& line : namespaces) {
        const QString name = line.trimmed().section(' ', 0, 0);
        const QRegularExpressionMatch match = ours.match(name);
        if (match.hasMatch() && gone(match.captured(1))) removeNamespace(name);
    }
    const QStringList links =
        runCommand("ip", {"-o", "link", "show", "type", "veth"}).output.split('\n');
    for (const QString& line : links) {
        const QString name = line.section(':', 1, 1).trimmed().section('@', 0, 0);
        const QRegularExpressionMatch match = ours.match(name);
        if (match.hasMatch() && match.captured(2).isEmpty() && gone(match.captured(1)))
            runCommand("ip", {"link", "del", name});
    }
    // A claim left by a run that ended hard: taken, it goes with its release; one that a run
    // holds stays.
    for (int n = kFirstSubnet; n <= kLastSubnet; ++n)
        if (QFileInfo::exists(claimFile(n)))
            const platform::InstanceLock left(claimFile(n), platform::InstanceLock::File::Removed);
}
