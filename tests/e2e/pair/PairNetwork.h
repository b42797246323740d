#pragma once

#include <QString>
#include <QStringList>

// The network of the two hosts and an outsider: one network namespace per host, each with an
// interface eth0 and its own address, joined through veth pairs to a bridge that lives in a
// namespace of its own (the switch), so nothing of the pair touches this host's own network
// unless `reachFromHost` asks for a link (the demonstration's browser needs one). Everything is
// named "dxp<pid>-...", the pid of the process that made it; the destructor removes it all, and
// removeLeftovers() what a run that ended without cleaning up left.
class PairNetwork {
  public:
    enum Host { Primary = 0, Mirror = 1, Outsider = 2 };
    static constexpr const char* kPrefix = "dxp";
    static constexpr const char* kHostAddresses[] = {"10.77.0.2", "10.77.0.3", "10.77.0.4"};
    static constexpr const char* kHostSideAddress = "10.77.0.1";
    static constexpr const char* kClusterAddress = "10.77.0.10";
    static constexpr int kPrefixLength = 24;
    static constexpr const char* kInterface = "eth0";

    explicit PairNetwork(bool reachFromHost);
    ~PairNetwork();
    PairNetwork(const PairNetwork&) = delete;
    PairNetwork& operator=(const PairNetwork&) = delete;

    // Empty when every part was made; otherwise what failed.
    const QString& error() const { return error_; }
    QString nameOf(Host host) const;
    QString switchName() const;
    // The name of the host-side link, when there is one.
    QString hostLink() const;

    // Takes the host's port on the switch down (its cable pulled) or up again.
    bool setConnected(Host host, bool connected);
    // The addresses of a host's eth0, one per line as `ip -brief` shows them.
    QString addresses(Host host) const;
    // A host's neighbour entry of `address`, as `ip neigh` shows it; empty without one.
    QString neighbour(Host host, const QString& address) const;

    // Why namespaces cannot be made by this process (empty when they can).
    static QString missingPrivilege();
    // Deletes the namespaces and links of runs whose process is gone, and ends what runs in them.
    static void removeLeftovers();

  private:
    bool ip(const QStringList& arguments);
    void create(bool reachFromHost);
    static void removeNamespace(const QString& name);

    QString tag_;
    QStringList made_;  // namespaces made, removed in reverse
    bool hostLink_ = false;
    QString error_;
};
