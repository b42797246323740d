#include "platform/ConnectionAge.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace platform {

std::optional<qint64> sincePeerLastSent(qintptr descriptor) {
    if (descriptor < 0) return std::nullopt;
    tcp_info info{};
    socklen_t size = sizeof info;
    if (::getsockopt(int(descriptor), IPPROTO_TCP, TCP_INFO, &info, &size) != 0)
        return std::nullopt;
    // The system counts from a connection's creation until data comes, then from the last data.
    return static_cast<qint64>(info.tcpi_last_data_recv);
}

}  // namespace platform
