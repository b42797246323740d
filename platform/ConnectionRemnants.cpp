#include "platform/ConnectionRemnants.h"

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstring>
#include <optional>
#include <vector>

namespace platform {
namespace {

// The system answers at once; the bound only keeps a socket layer that does not from holding
// the thread.
constexpr int kAnswerTimeoutMs = 1000;
// Room for one batch of a listing (the system sends a few dozen sockets per batch).
constexpr std::size_t kBatchBytes = 64 * 1024;

// The socket descriptor, closed on every path.
class DiagSocket {
  public:
    DiagSocket() : fd_(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG)) {
        if (fd_ < 0) return;
        const timeval timeout{kAnswerTimeoutMs / 1000, (kAnswerTimeoutMs % 1000) * 1000};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    }
    ~DiagSocket() {
        if (fd_ >= 0) ::close(fd_);
    }
    DiagSocket(const DiagSocket&) = delete;
    DiagSocket& operator=(const DiagSocket&) = delete;
    int fd() const { return fd_; }

  private:
    int fd_;
};

struct Request {
    nlmsghdr header;
    inet_diag_req_v2 body;
};

bool send(const DiagSocket& socket, quint16 type, quint16 flags, const inet_diag_req_v2& body) {
    static quint32 sequence = 0;
    Request request{};
    request.header.nlmsg_len = sizeof request;
    request.header.nlmsg_type = type;
    request.header.nlmsg_flags = static_cast<quint16>(NLM_F_REQUEST | flags);
    request.header.nlmsg_seq = ++sequence;
    request.body = body;
    return ::send(socket.fd(), &request, sizeof request, 0) == static_cast<ssize_t>(sizeof request);
}

// Hands each message of the answer to `take` until the answer ends; false when it failed.
// `take` returns false to stop at an error message of the system.
template <class Take>
bool readAnswer(const DiagSocket& socket, Take&& take) {
    std::vector<char> batch(kBatchBytes);
    for (;;) {
        const ssize_t received = ::recv(socket.fd(), batch.data(), batch.size(), 0);
        if (received <= 0) return false;
        std::size_t at = 0;
        const auto size = static_cast<std::size_t>(received);
        while (at + sizeof(nlmsghdr) <= size) {
            nlmsghdr header;
            std::memcpy(&header, batch.data() + at, sizeof header);
            if (header.nlmsg_len < sizeof header || at + header.nlmsg_len > size) return false;
            const char* payload = batch.data() + at + NLMSG_HDRLEN;
            const std::size_t payloadSize = header.nlmsg_len - NLMSG_HDRLEN;
            if (header.nlmsg_type == NLMSG_DONE) return true;
            if (header.nlmsg_type == NLMSG_ERROR) {
                nlmsgerr error{};
                if (payloadSize < sizeof error) return false;
                std::memcpy(&error, payload, sizeof error);
                return take(std::nullopt, error.error);
            }
            if (payloadSize >= sizeof(inet_diag_msg)) {
                inet_diag_msg message;
                std::memcpy(&message, payload, sizeof message);
                if (!take(std::optional<inet_diag_msg>(message), 0)) return false;
            }
            at += NLMSG_ALIGN(header.nlmsg_len);
        }
    }
}

// Kept by the system after its owner closed it: ended, or ended on this side while the other
// end has not closed yet. No process holds it.
bool isRemnant(const inet_diag_msg& socket) {
    return socket.idiag_inode == 0 &&
           (socket.idiag_state == TCP_TIME_WAIT || socket.idiag_state == TCP_FIN_WAIT2);
}

// The TCP sockets of `family` on the local port; none when the system cannot list them.
std::optional<std::vector<inet_diag_msg>> socketsOn(const DiagSocket& socket, quint8 family,
                                                    quint16 port) {
    inet_diag_req_v2 body{};
    body.sdiag_family = family;
    body.sdiag_protocol = IPPROTO_TCP;
    body.idiag_states = ~0U;
    if (!send(socket, SOCK_DIAG_BY_FAMILY, NLM_F_DUMP, body)) return std::nullopt;
    std::vector<inet_diag_msg> found;
    const bool listed = readAnswer(socket, [&](std::optional<inet_diag_msg> message, int) {
        if (!message) return false;
        if (ntohs(message->id.idiag_sport) == port) found.push_back(*message);
        return true;
    });
    if (!listed) return std::nullopt;
    return found;
}

bool end(const DiagSocket& socket, const inet_diag_msg& remnant) {
    inet_diag_req_v2 body{};
    body.sdiag_family = remnant.idiag_family;
    body.sdiag_protocol = IPPROTO_TCP;
    body.idiag_states = ~0U;
    body.id = remnant.id;
    if (!send(socket, SOCK_DESTROY, NLM_F_ACK, body)) return false;
    int result = -1;
    readAnswer(socket, [&](std::optional<inet_diag_msg>, int error) {
        result = error;
        return true;
    });
    return result == 0;
}

}  // namespace

int endConnectionRemnants(quint16 port) {
    if (port == 0) return 0;
    const DiagSocket socket;
    if (socket.fd() < 0) return 0;
    std::vector<inet_diag_msg> remnants;
    for (const quint8 family : {quint8(AF_INET), quint8(AF_INET6)}) {
        const auto sockets = socketsOn(socket, family, port);
        if (!sockets) return 0;
        for (const inet_diag_msg& found : *sockets) {
            if (!isRemnant(found)) return 0;
            remnants.push_back(found);
        }
    }
    int ended = 0;
    for (const inet_diag_msg& remnant : remnants)
        if (end(socket, remnant)) ++ended;
    return ended;
}

}  // namespace platform
