#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>

#include "tests/e2e/pair/DemoPair.h"

// The pair for one test, namespaced (skipped without root) unless pairOptions() asks for the
// loopback pair: made in SetUp, removed with the fixture, whatever the test's end. The programs run
// on their own timers, shortened through their settings; the test only polls for the state it
// expects, each wait bounded.
class PairFixture : public ::testing::Test {
  protected:
    using Host = DemoPair::Host;
    static constexpr DemoPair::Host Primary = DemoPair::Primary;
    static constexpr DemoPair::Host Mirror = DemoPair::Mirror;

    // Rows both hosts get over the setup's values; a test may add its own before SetUp.
    virtual pairsetup::ConfigRows settings() const;
    // Whether the programs show their windows (on the display DISPLAY names) or run headless.
    virtual bool withWindows() const { return false; }
    // How the pair is made: by default namespaced, with settings() and withWindows().
    virtual DemoPair::Options pairOptions() const;

    void SetUp() override;
    void TearDown() override;

    void start(Host host);
    // Ends a host's program (as its service's stop would); it may be started again.
    void stop(Host host);
    void startBoth();
    // Stops a host's program and starts it again; waits until its start-up work ran.
    void restart(Host host);
    // Starts both and waits until the primary holds the cluster address, the mirror's start-up
    // work is done (its copies of the primary's control files come last) and the standby has
    // applied what the primary archived.
    void startSettled();
    // From the settled pair: the old primary's program and database stopped and its cluster
    // address gone (as after a reboot), the mirror fails over unheard and takes the address;
    // then the link between the hosts is cut, so the new primary's offers of "SWITCH" do not
    // reach the old primary.
    void failOverUnheardBehindACutLink();
    // From the settled pair: the primary's database stopped while its program runs, the mirror
    // takes over and the old primary, hearing "SWITCH", steps down.
    void failOverHeard();

    // Polls until `done` holds; a failure naming `what` when the deadline passes (by default far
    // above what any step needs) or a program ended meanwhile.
    bool waitFor(const std::function<bool()>& done, const QString& what);
    bool waitFor(const std::function<bool()>& done, const QString& what, qint64 deadlineMs);
    // Polls for `ms` that `holds` keeps holding; a failure naming `what` when it stops holding or
    // a program ended meanwhile.
    bool holdsFor(qint64 ms, const std::function<bool()>& holds, const QString& what);

    int applied() const;       // the standby's last applied sequence
    int lastArchived() const;  // the primary's last archived sequence
    // Waits until the standby applied everything the primary archived, at least `atLeast`.
    bool waitCaughtUp(int atLeast);

    // The archives in the archive folder of a host: file name -> content.
    std::map<QString, QByteArray> archives(Host host) const;
    // Every archive of the primary is on the mirror, byte for byte, with the primary's owner,
    // group and mode (failures name them).
    void expectMirrorHoldsEveryArchive() const;
    // An archive's owner, group and permissions on a host, as one text.
    QString ownership(Host host, const QString& archive) const;

    // Sends `text` over TCP to `address`:`port` from the outsider's namespace, or from a host's
    // (its connection leaves from that host's address). Empty when sent, else what failed.
    QString sendFromOutsider(const QString& address, int port, const QString& text) const;
    QString sendFrom(PairNetwork::Host from, const QString& address, int port,
                     const QString& text) const;

    // The reply (status line, header and body) to an HTTP GET of `target` on `address`'s
    // status page, asked from the outsider's namespace.
    QString getFromOutsider(const QString& address, const QString& target) const;

    bool clusterAddressOn(PairNetwork::Host host) const;
    // Removes the cluster address from a host's interface, as a network restart there would.
    bool removeClusterAddress(PairNetwork::Host host) const;
    QString stored(Host host, const QString& key) const { return pair->storedConfig(host, key); }
    bool simctlOk(const QStringList& arguments) const;
    // The lines of `text` that hold one of `words` (its last 6,000 characters), for a failure
    // report.
    static std::string linesWith(const QString& text, const QStringList& words);

    std::unique_ptr<DemoPair> pair;

  private:
    // A failure naming `what` when a started program is no longer running.
    bool programEnded(const QString& what);

    bool started_[2] = {false, false};
};
