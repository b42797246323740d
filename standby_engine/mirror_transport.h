#pragma once

#include <functional>

#include <QString>

// The archive transport's way to the primary's zip service.
namespace mirror {

// Sends one ZIP request ("ZIP;" + archive name + ";" + LOCAL_IP) to the primary over the peer
// link; true when it went out. The answer arrives later in g::ZipReply. By default the partner
// link's sender; a test or a benchmark puts the primary's part in its place.
extern std::function<bool(const QString& message)> sendZipRequest;

}  // namespace mirror
