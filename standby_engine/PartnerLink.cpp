#include "standby_engine/PartnerLink.h"

#include "startup_config/modLOG.h"

namespace {

// Without a peer link no message leaves this host.
class NoPartnerLink final : public PartnerLink {
  public:
    bool sendStatusReport(const QString& message) override { return dropped(message); }
    bool sendZipRequest(const QString& message) override { return dropped(message); }

  private:
    static bool dropped(const QString& message) {
        modLOG::LOG_DETAIL("no peer link: not sent: " + message.left(100));
        return false;
    }
};

PartnerLink* installed = nullptr;

}  // namespace

PartnerLink& partnerLink() {
    static NoPartnerLink none;
    return installed ? *installed : none;
}

void setPartnerLink(PartnerLink* link) { installed = link; }
