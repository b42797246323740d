#include <gtest/gtest.h>

#include "platform/DefaultGateway.h"

namespace {

const char* const kHeader =
    "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";

}  // namespace

// The default gateway as /proc/net/route lists it: addresses in the kernel's byte order, only an
// up default route through a gateway counts.
TEST(DefaultGateway, FirstUpDefaultRouteThroughAGateway) {
    const struct {
        const char* rows;
        std::optional<platform::Gateway> gateway;
    } cases[] = {
        {"eth0\t00000000\t010200C0\t0003\t0\t0\t0\t00000000\t0\t0\t0\n"
         "eth0\t000200C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n",
         platform::Gateway{"192.0.2.1", "eth0"}},
        // The subnet route first, a gateway of another interface later.
        {"eth0\t00054D0A\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n"
         "bond0\t00000000\tFE054D0A\t0003\t0\t0\t100\t00000000\t0\t0\t0\n",
         platform::Gateway{"10.77.5.254", "bond0"}},
        // No default route; a default route without a gateway (point to point); one that is down.
        {"eth0\t000200C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n", std::nullopt},
        {"ppp0\t00000000\t00000000\t0001\t0\t0\t0\t00000000\t0\t0\t0\n", std::nullopt},
        {"eth0\t00000000\t010200C0\t0002\t0\t0\t0\t00000000\t0\t0\t0\n", std::nullopt},
        // A host route through a gateway is no default route.
        {"eth0\t0A0A0A0A\t010200C0\t0007\t0\t0\t0\tFFFFFFFF\t0\t0\t0\n", std::nullopt},
        {"not a route\n", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rows);
        EXPECT_EQ(platform::gatewayFromRouteTable(QByteArray(kHeader) + c.rows), c.gateway);
    }
    EXPECT_EQ(platform::gatewayFromRouteTable(QByteArray()), std::nullopt);
}
