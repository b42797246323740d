#include "statement_services/modHostIP.h"

#include <limits>
#include <optional>
#include <vector>

#include "platform/NameLookup.h"
#include "platform/NetworkAddresses.h"
#include "startup_config/ErrorLine.h"
#include "startup_config/modLOG.h"
#include "statement_services/NameLookup.h"

namespace modHostIP {
namespace {

// The longest host name handed back, as the classic lookup buffer held it.
constexpr int kMaxHostNameLength = 260;

// The address an argument stands for: a text through the classic dotted-address conversion
// (anything else becomes all bits set, like inet_addr), a whole number of 32 bits as it is.
// Nothing for any other kind of value.
std::optional<quint32> addressOf(const QVariant& ip) {
    switch (ip.metaType().id()) {
        case QMetaType::QString:
            return platform::parseDottedAddress(ip.toString()).value_or(platform::kAddressNone);
        case QMetaType::Int:
            return static_cast<quint32>(ip.toInt());
        case QMetaType::UInt:
            return ip.toUInt();
        case QMetaType::LongLong: {
            const qlonglong value = ip.toLongLong();
            if (value < std::numeric_limits<qint32>::min() ||
                value > std::numeric_limits<quint32>::max())
                return std::nullopt;
            return static_cast<quint32>(value);
        }
        case QMetaType::ULongLong: {
            const qulonglong value = ip.toULongLong();
            if (value > std::numeric_limits<quint32>::max()) return std::nullopt;
            return static_cast<quint32>(value);
        }
        default:
            return std::nullopt;
    }
}

}  // namespace

bool SInit() { return true; }

QString GetIPFromHostName(const QString& name) {
    QString result;
    trapStep(QStringLiteral("modHostIP.GetIPFromHostName()"), [&] {
        if (name.isEmpty()) {
            // The resolver would answer this host's name with the 127.0.1.1 of /etc/hosts,
            // which no other host can reach; the interfaces know the real address.
            const quint32 own = statement_services::firstInterfaceAddress();
            if (own != 0) {
                result = platform::dottedAddress(own);
                return;
            }
        }
        const QString lookedUp = name.isEmpty() ? platform::hostName() : name;
        const std::vector<quint32> found =
            statement_services::nameLookup().addressesOf(lookedUp, nullptr);
        if (!found.empty()) result = platform::dottedAddress(found.front());
    });
    return result;
}

QString GetHostNameFromIP(const QVariant& ip) {
    QString result;
    trapStep(QStringLiteral("modHostIP.GetHostNameFromIP()"), [&] {
        const std::optional<quint32> address = addressOf(ip);
        if (!address) return;
        int error = 0;
        const QString name = statement_services::nameLookup().nameOf(*address, &error);
        if (name.isEmpty()) {
            modLOG::LOG_FUNC("modHostIP GetHostNameFromIP: Fehler: " +
                             QString::number(error != 0 ? error : platform::noNameError()));
            return;
        }
        result = name.left(kMaxHostNameLength);
    });
    return result;
}

int GetLoByte(int value) { return value & 255; }

int GetHiByte(int value) {
    int result = 0;
    trapStep(QStringLiteral("modHostIP.GetHiByte()"), [&] { result = (value / 256) & 255; });
    return result;
}

}  // namespace modHostIP
