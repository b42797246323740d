#include "tests/e2e/PairFixture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include "tests/e2e/pair/Command.h"

namespace {

// Far above what any step needs, so only a fault reaches it.
constexpr qint64 kDeadlineMs = 240000;
constexpr int kPollMs = 250;

}  // namespace

pairsetup::ConfigRows PairFixture::settings() const {
    return {{"LOG_SWITCH_SECONDS", "2"}, {"PINGS_PRIMARY_DB_ALIVE", "1"}};
}

DemoPair::Options PairFixture::pairOptions() const {
    DemoPair::Options options;
    options.changes = settings();
    options.windows = withWindows();
    // The instances run as the Oracle owner, the programs as root: every file the programs write
    // for a database must stay that user's.
    options.instanceOwner = QStringLiteral("4321:4321");
    return options;
}

void PairFixture::SetUp() {
    const DemoPair::Options options = pairOptions();
    if (options.mode == DemoPair::Mode::Namespaces) {
        const QString noPrivilege = DemoPair::missingPrivilege();
        if (!noPrivilege.isEmpty()) GTEST_SKIP() << noPrivilege.toStdString();
    }
    DemoPair::removeLeftovers();
    pair = std::make_unique<DemoPair>(options);
    const QString failed = pair->prepare();
    ASSERT_TRUE(failed.isEmpty()) << failed.toStdString();
}

void PairFixture::TearDown() {
    if (pair && HasFailure())
        for (Host host : {Primary, Mirror})
            std::printf("---- %s log tail ----\n%s\n%s\n", qPrintable(pair->address(host)),
                        qPrintable(pair->logTails(host, 8000)),
                        qPrintable(pair->programErrors(host).right(2000)));
    pair.reset();
}

void PairFixture::start(Host host) {
    const QString failed = pair->start(host);
    ASSERT_TRUE(failed.isEmpty()) << failed.toStdString();
    started_[host] = true;
}

void PairFixture::stop(Host host) {
    started_[host] = false;
    pair->stop(host);
}

void PairFixture::restart(Host host) {
    // The start-up work logs whether the host holds the cluster address.
    const QString started = QStringLiteral("Public IP is ");
    const qsizetype before = pair->logs(host).count(started);
    stop(host);
    start(host);
    ASSERT_TRUE(waitFor([&] { return pair->logs(host).count(started) > before; },
                        pair->address(host) + "'s program started again"));
}

void PairFixture::startBoth() {
    start(Primary);
    start(Mirror);
}

bool PairFixture::waitFor(const std::function<bool()>& done, const QString& what) {
    return waitFor(done, what, kDeadlineMs);
}

bool PairFixture::waitFor(const std::function<bool()>& done, const QString& what,
                          qint64 deadlineMs) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > deadlineMs) {
            ADD_FAILURE() << "not reached within " << deadlineMs << " ms: " << what.toStdString();
            return false;
        }
        if (programEnded(what)) return false;
        QThread::msleep(kPollMs);
    }
    return true;
}

bool PairFixture::holdsFor(qint64 ms, const std::function<bool()>& holds, const QString& what) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) {
        if (!holds()) {
            ADD_FAILURE() << "no longer holds after " << clock.elapsed()
                          << " ms: " << what.toStdString();
            return false;
        }
        if (programEnded(what)) return false;
        QThread::msleep(kPollMs);
    }
    return true;
}

bool PairFixture::programEnded(const QString& what) {
    for (Host host : {Primary, Mirror})
        if (started_[host] && !pair->running(host)) {
            ADD_FAILURE() << pair->address(host).toStdString() << " ended ("
                          << pair->howItEnded(host).toStdString() << ") while waiting for "
                          << what.toStdString();
            return true;
        }
    return false;
}

void PairFixture::startSettled() {
    startBoth();
    ASSERT_TRUE(waitFor([&] { return clusterAddressOn(PairNetwork::Primary); },
                        "the cluster address on the primary"));
    for (const char* file : {"control01.ctl", "control02.ctl"})
        ASSERT_TRUE(waitFor(
            [&] {
                return QFile::exists(
                    pair->onHost(Mirror, pair->hostPath() + "/u01/oradata/ORCL/" + file + "_cpy"));
            },
            "the mirror's start-up work made its copies of the primary's control files"));
    ASSERT_TRUE(waitCaughtUp(lastArchived() + 1));
}

void PairFixture::failOverUnheardBehindACutLink() {
    ASSERT_NO_FATAL_FAILURE(startSettled());
    stop(Primary);
    ASSERT_TRUE(removeClusterAddress(PairNetwork::Primary));
    ASSERT_TRUE(simctlOk({"fault", "PRIM", "down"}));
    ASSERT_TRUE(waitFor(
        [&] {
            return stored(Mirror, "ROLE") == "PRIMARY" && clusterAddressOn(PairNetwork::Mirror);
        },
        "the mirror took over with the cluster address"));
    ASSERT_TRUE(pair->network()->setHostsLinked(false));
}

void PairFixture::failOverHeard() {
    ASSERT_NO_FATAL_FAILURE(startSettled());
    ASSERT_TRUE(simctlOk({"fault", "PRIM", "down"}));
    ASSERT_TRUE(waitFor([&] { return pair->logs(Mirror).contains("ROLE SWITCH is ready"); },
                        "the mirror took over"));
    ASSERT_TRUE(waitFor([&] { return pair->logs(Primary).contains("ROLE SWITCH is ready"); },
                        "the old primary stepped down"));
}

std::string PairFixture::linesWith(const QString& text, const QStringList& words) {
    QStringList kept;
    for (const QString& line : text.split('\n'))
        for (const QString& word : words)
            if (line.contains(word)) {
                kept << line;
                break;
            }
    return kept.join('\n').right(6000).toStdString();
}

int PairFixture::applied() const { return pair->show("STBY", "last_applied").toInt(); }
int PairFixture::lastArchived() const { return pair->show("PRIM", "last_archived").toInt(); }

bool PairFixture::waitCaughtUp(int atLeast) {
    return waitFor(
        [&] {
            const int last = lastArchived();
            return last >= atLeast && applied() == last;
        },
        "the standby applied every archive up to " + QString::number(atLeast));
}

std::map<QString, QByteArray> PairFixture::archives(Host host) const {
    std::map<QString, QByteArray> files;
    const QDir folder(pair->seenBy(host, pair->archiveFolder()));
    for (const QString& name : folder.entryList({"*.dbf"}, QDir::Files)) {
        QFile file(folder.filePath(name));
        if (file.open(QIODevice::ReadOnly)) files[name] = file.readAll();
    }
    return files;
}

void PairFixture::expectMirrorHoldsEveryArchive() const {
    // The mirror's timer keeps forcing log switches: archives newer than what the standby has
    // applied may still be on their way.
    const int upTo = applied();
    const auto primary = archives(Primary);
    const auto mirror = archives(Mirror);
    for (const auto& [name, content] : primary) {
        if (name.section('_', 1, 1).toInt() > upTo) continue;
        const auto copy = mirror.find(name);
        if (copy == mirror.end())
            ADD_FAILURE() << "archive missing on the mirror: " << name.toStdString();
        else if (copy->second != content)
            ADD_FAILURE() << "archive differs on the mirror: " << name.toStdString();
        else if (ownership(Mirror, name) != ownership(Primary, name))
            ADD_FAILURE() << "archive not owned as the primary's on the mirror: "
                          << name.toStdString() << " " << ownership(Mirror, name).toStdString();
    }
}

QString PairFixture::ownership(Host host, const QString& archive) const {
    const QFileInfo file(pair->seenBy(host, pair->archiveFolder()) + "/" + archive);
    return QStringLiteral("%1:%2 %3")
        .arg(file.ownerId())
        .arg(file.groupId())
        .arg(static_cast<int>(file.permissions()), 0, 16);
}

QString PairFixture::sendFromOutsider(const QString& address, int port, const QString& text) const {
    return sendFrom(PairNetwork::Outsider, address, port, text);
}

QString PairFixture::sendFrom(PairNetwork::Host from, const QString& address, int port,
                              const QString& text) const {
    const pairsetup::CommandResult sent =
        pairsetup::runCommand("ip", {"netns", "exec", pair->network()->nameOf(from), "timeout",
                                     "20", "bash", "-c", "printf %s \"$1\" > \"/dev/tcp/$2/$3\"",
                                     "send", text, address, QString::number(port)});
    return sent.ok ? QString() : sent.output;
}

QString PairFixture::getFromOutsider(const QString& address, const QString& target) const {
    // Both namespaced hosts listen on the same port; it is not read from a configuration
    // database, which a test may have spoilt.
    const QString port = pair->webPort(Mirror);
    return pairsetup::runCommand(
               "ip", {"netns", "exec", pair->network()->nameOf(PairNetwork::Outsider), "timeout",
                      "20", "bash", "-c",
                      "exec 3<>\"/dev/tcp/$1/$2\" && printf 'GET %s HTTP/1.0\\r\\n\\r\\n' "
                      "\"$3\" >&3 && cat <&3",
                      "get", address, port, target})
        .output;
}

bool PairFixture::clusterAddressOn(PairNetwork::Host host) const {
    return pair->network()->addresses(host).contains(pair->network()->clusterAddress() + "/");
}

bool PairFixture::removeClusterAddress(PairNetwork::Host host) const {
    PairNetwork& network = *pair->network();
    for (const QString& word : network.addresses(host).split(' ', Qt::SkipEmptyParts))
        if (word.startsWith(network.clusterAddress() + "/"))
            return pairsetup::runCommand("ip", {"-n", network.nameOf(host), "address", "del",
                                                word.trimmed(), "dev", PairNetwork::kInterface})
                .ok;
    ADD_FAILURE() << "no cluster address on " << network.nameOf(host).toStdString();
    return false;
}

bool PairFixture::simctlOk(const QStringList& arguments) const {
    const QString out = pair->simctl(arguments);
    if (out.startsWith("FAILED:")) ADD_FAILURE() << "simctl: " << out.toStdString();
    return !out.startsWith("FAILED:");
}
