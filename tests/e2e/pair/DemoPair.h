#pragma once

#include <memory>
#include <optional>

#include <QProcess>
#include <QString>
#include <QStringList>

#include "tests/e2e/pair/PairConfig.h"
#include "tests/e2e/pair/PairNetwork.h"

// Two hosts running Duplanexis against the simulated Oracle pair, as the demonstration and the
// end-to-end tests use them.
//
// With namespaces (root), each host is a network namespace of PairNetwork and runs its program
// in a mount namespace of its own: its tree is bind-mounted onto one common path (hostPath()),
// so both hosts use the same paths with different contents, and the trees of all hosts appear
// at /net/<address>, the program's normal peer paths. The cluster address is really added and
// announced in a host's namespace. Without namespaces the two hosts are 127.0.0.2 and
// 127.0.0.3 on this machine, the other host's files reach through DUPLANEXIS_PEER_ROOT, and
// the cluster-address tools are stubs that record their calls.
//
// On disk (run folder R): R/roots/<address>/<host path>/... is the tree of each host (app: its
// program folder, u01: the database files, oracle: its Oracle home's dbs folder), R/simstate
// and R/sim.conf the simulated databases, R/bin the stubs. The destructor ends both programs
// and removes the namespaces and the run folder.
class DemoPair {
  public:
    enum class Mode { Namespaces, Loopback };
    enum Host { Primary = 0, Mirror = 1 };

    struct Options {
        Mode mode = Mode::Namespaces;
        // A link from this host to the pair's bridge (the .1 of its subnet), for a browser.
        bool reachFromHost = false;
        // Rows written over the setup's values on both hosts (timers, limits, ports).
        pairsetup::ConfigRows changes;
        // The programs' windows on this host's display; otherwise headless.
        bool windows = false;
        // Size of every redo log and archive the simulated databases write; 0: the default.
        qint64 redoBytes = 0;
        // The link's port and the status pages' ports picked among the free ones rather than
        // the fixed ones, which another program on this machine may hold (loopback tests).
        bool freePorts = false;
        // The user the simulated instances run as ("uid:gid"), whose files they are; empty: the
        // user running the pair, as the programs. Another user needs root.
        QString instanceOwner;
        // How long the hosts' Oracle clients wait for a host cut off from the network before
        // ORA-12170 (TCP.CONNECT_TIMEOUT; Oracle's default is 60 seconds).
        int connectTimeoutSeconds = 60;
        // The release of the simulated databases (simctl's --version); empty: its default.
        QString release;
        // The mirror with nothing of the database yet, as before its first standby, which the
        // program's "create mirror" makes.
        bool withoutStandby = false;
    };

    explicit DemoPair(Options options);
    ~DemoPair();
    DemoPair(const DemoPair&) = delete;
    DemoPair& operator=(const DemoPair&) = delete;

    // Prepares the trees, the simulated pair and both configuration databases; empty on success.
    QString prepare();
    // Starts the program of a host; empty on success.
    QString start(Host host);
    // Asks the program of a host to end (SIGTERM), then ends it hard after a grace period.
    void stop(Host host);
    bool running(Host host) const;
    // Waits at most `ms` for a host's program to end by itself: its exit code (-1 when a signal
    // ended it); none when it still runs or was never started.
    std::optional<int> waitForExit(Host host, int ms);

    // Redo and archive size of what the databases write from now on (programs started later).
    void setRedoBytes(qint64 bytes) { options_.redoBytes = bytes; }
    Mode mode() const { return options_.mode; }
    QString address(Host host) const;
    // The port of a host's status page (WEB_PORT).
    QString webPort(Host host) const { return webPorts_[host]; }
    QString runFolder() const { return run_; }
    // The path both hosts keep their files under.
    QString hostPath() const { return run_ + "/host"; }
    QString programFolder() const { return hostPath() + "/app"; }
    QString archiveFolder() const { return hostPath() + "/u01/arch/ORCL"; }
    QString configDatabase(Host host) const;
    // `path` (as the host names it) as this process reaches it in the host's tree; the same
    // files the program sees, whether or not it runs (SQLite opens these: it resolves the
    // links of /proc/<pid>/root).
    QString onHost(Host host, const QString& path) const;
    // `path` as the running program sees it, mounts of its own namespace included.
    QString seenBy(Host host, const QString& path) const;
    // The function, detail and error logs of a host, as one text.
    QString logs(Host host) const;
    // The end of each log file of a host, named, for a failure report.
    QString logTails(Host host, int characters) const;
    QString storedConfig(Host host, const QString& key) const;

    // simctl on the pair's databases; its output, or "FAILED:" + output.
    QString simctl(const QStringList& arguments) const;
    // One key of `simctl show DB`.
    QString show(const QString& db, const QString& key) const;
    // Runs `statements` (ended by ";") in SQL*Plus as SYSDBA on a host's own instance, as its
    // DBA would there; its output, or "FAILED:" + output.
    QString sqlplusAsSysdba(Host host, const QString& statements) const {
        return sqlplus(host, QStringLiteral("/ as sysdba"), statements);
    }
    // The same logged on with `logon` (such as "sys/sys@STBY_TNS as sysdba") from the host.
    QString sqlplus(Host host, const QString& logon, const QString& statements) const;
    // Cuts a host off from the network, or connects it again: its port on the switch (with
    // namespaces), and the simulated databases' traffic between it and any other host, both
    // ways. Empty on success, otherwise what failed.
    QString setCutOff(Host host, bool cut);
    // The command line that does the same, for the operator (namespaced pair).
    QString cutOffCommand(Host host, bool cut) const;
    // The command line that stops the primary's database, for the operator.
    QString stopDatabaseCommand() const;
    // The command line that runs the self-check (-check_config) on a host, as its program sees
    // the host; it writes its report into the host's program folder (selfCheckReport).
    QString selfCheckCommand(Host host) const;
    // The self-check report of a host, as this process reaches it.
    QString selfCheckReport(Host host) const {
        return onHost(host, programFolder() + "/duplanexis_check.log");
    }
    // Copies what a user reads after a run into `folder`/<host name>/ for each host: its LOG
    // folder, its program's standard output and error, and its self-check report when there is
    // one. Empty on success, otherwise what failed.
    QString keepLogs(const QString& folder) const;
    // Names `folder` in the run folder as the place of this run's logs: a run that ends without
    // keeping them (kill -9) has them kept there by the removeLeftovers() of a later run. Empty
    // on success, otherwise what failed.
    QString recordKeptLogs(const QString& folder) const;

    // Runs a command inside the host's namespaces (network and mount); its output or
    // "FAILED:" + output.
    QString runOnHost(Host host, const QStringList& command) const;
    PairNetwork* network() const { return network_.get(); }
    // The calls the recording stubs received (systemctl; ip and arping without namespaces).
    QString recordedCalls() const;
    // The standard error of a host's program.
    QString programErrors(Host host) const;
    // How a host's program that ended by itself ended: its exit code, or the signal that ended it,
    // then the last line of its own error log (what it said went wrong, where its standard error
    // may end with a library's warning). Empty while it runs or when it was never started.
    QString howItEnded(Host host) const;

    // Whether this process may make namespaces; the reason when not.
    static QString missingPrivilege() { return PairNetwork::missingPrivilege(); }
    // Removes the namespaces and run folders of earlier runs whose process is gone; the logs of a
    // run that recorded where they are kept are copied there first, and a run folder whose logs
    // could not be copied stays for the next try.
    static void removeLeftovers();

  private:
    QProcessEnvironment environment(Host host) const;
    // What keepLogs() copies of a host, whether or not it exists yet.
    QStringList logSources(Host host) const;
    // simctl with `arguments` on the pair's databases, as a command line for the operator.
    QString simctlCommand(const QStringList& arguments) const;
    QString writeStubs() const;
    QString stageTree(Host host) const;
    QString hostTree(Host host) const;

    Options options_;
    QString run_;
    QString socketPort_;
    QString webPorts_[2];
    std::unique_ptr<PairNetwork> network_;
    std::unique_ptr<QProcess> processes_[2];
};
