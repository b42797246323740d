#pragma once

#include <memory>

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "platform/InstanceLock.h"

// The network of the two hosts and an outsider: one network namespace per host, each with an
// interface eth0 and its own address, joined through veth pairs to a bridge that lives in a
// namespace of its own (the switch), so nothing of the pair touches this host's own network
// unless `reachFromHost` asks for a link (the demonstration's browser needs one).
//
// Each network claims a subnet of its own, 10.77.<n>.0/24 with n from 1 up, for as long as it
// lives: a lock file per subnet (held by the process, released by the kernel however the
// process ends, and removed with the network) and none of this machine's routes in it. So runs at
// the same time, in one process or several, never share an address: a host of one never reaches a
// host of another, and this machine reaches each run's hosts through that run's own link. Every
// address derives from the subnet: host-side link .1, hosts .2 .3 .4, cluster address .10, and the
// switch's own address .254, every host's default gateway (the network beyond the other host).
//
// Everything is named "dxp<pid>s<n>...", the pid of the process that made it and its subnet;
// the destructor removes it all, and removeLeftovers() what a run that ended without cleaning
// up left.
class PairNetwork {
  public:
    enum Host { Primary = 0, Mirror = 1, Outsider = 2 };
    static constexpr const char* kPrefix = "dxp";
    static constexpr int kPrefixLength = 24;
    static constexpr const char* kInterface = "eth0";

    explicit PairNetwork(bool reachFromHost);
    ~PairNetwork();
    PairNetwork(const PairNetwork&) = delete;
    PairNetwork& operator=(const PairNetwork&) = delete;

    // Empty when every part was made; otherwise what failed.
    const QString& error() const { return error_; }
    // The subnet of this network ("10.77.<n>.0/24"; empty when none was free).
    QString subnet() const;
    // The address of a host's eth0.
    QString address(Host host) const;
    // The cluster address the pair's programs move between them.
    QString clusterAddress() const;
    // This machine's address on the host-side link.
    QString hostSideAddress() const;
    // The hosts' default gateway: the switch's own address.
    QString gateway() const;
    QString nameOf(Host host) const;
    QString switchName() const;
    // The name of the host-side link, when there is one.
    QString hostLink() const;

    // Takes the host's port on the switch down (its cable pulled) or up again.
    bool setConnected(Host host, bool connected);
    // The arguments of `ip` that do it.
    QStringList connectArguments(Host host, bool connected) const;
    // Drops the routes between the primary and the mirror, both ways (each still reaches the
    // gateway and the outsider), or puts them back.
    bool setHostsLinked(bool linked);
    // The addresses of a host's eth0, one per line as `ip -brief` shows them.
    QString addresses(Host host) const;
    // A host's neighbour entry of `address`, as `ip neigh` shows it; empty without one.
    QString neighbour(Host host, const QString& address) const;

    // Why namespaces cannot be made by this process (empty when they can).
    static QString missingPrivilege();
    // Deletes the namespaces and links of runs whose process is gone, and ends what runs in them;
    // removes the subnets' lock files that no run holds.
    static void removeLeftovers();
    // Whether one of `routes` (the JSON of `ip -j route show table all`) lies in `subnet`
    // ("a.b.c.d/len"); a text that is no such list counts as in use.
    static bool subnetInUse(const QByteArray& routes, const QString& subnet);

  private:
    bool ip(const QStringList& arguments);
    // Claims the first free subnet, or says why none is.
    void claimSubnet();
    QString inSubnet(int last) const;
    void create(bool reachFromHost);
    static void removeNamespace(const QString& name);

    std::unique_ptr<platform::InstanceLock> claim_;  // held while the subnet is ours
    int subnet_ = 0;                                 // n of 10.77.<n>.0/24; 0: none
    QString tag_;
    QStringList made_;  // namespaces made, removed in reverse
    bool hostLink_ = false;
    QString error_;
};
