#pragma once

// Two hosts as two real Duplanexis processes, started headless as the service starts them: the
// loopback pair of DemoPair, without privileges. The primary runs on 127.0.0.2 and the mirror on
// 127.0.0.3, each with its own program folder, configuration database and status page port, one
// peer root holding both hosts' trees, the simulated pair behind them. The cluster-address tools
// and systemctl are stubs on PATH that only record their calls.

#include "tests/e2e/PairFixture.h"

class TwoHosts : public PairFixture {
  protected:
    // A log switch forced every second, the failover after two failed probes, ports picked free
    // as other programs may run beside; the cluster address outside loopback, so no host holds
    // it before the role switch takes it over.
    DemoPair::Options pairOptions() const override {
        DemoPair::Options options;
        options.mode = DemoPair::Mode::Loopback;
        options.freePorts = true;
        options.changes = {
            {"PUBLIC_IP", "10.99.0.1"},  {"LAN_NAME", "testlan0"},
            {"ROLE_SWITCH", "true"},     {"PINGS_PRIMARY_DB_ALIVE", "2"},
            {"LOG_SWITCH_SECONDS", "1"}, {"PRE_ERROR_DETECT", "false"},
        };
        return options;
    }
};
