#pragma once

#include <QString>

// The engine's messages to the primary host's program: the mirror's status report ("ACT;...")
// and its zip request ("ZIP;..."). The peer link carries them and installs itself when the
// program starts; without it nothing is sent.
class PartnerLink {
  public:
    virtual ~PartnerLink() = default;
    // Each returns true when the message went out.
    virtual bool sendStatusReport(const QString& message) = 0;
    virtual bool sendZipRequest(const QString& message) = 0;
};

PartnerLink& partnerLink();
// Installs the link (nullptr: none). The caller keeps ownership.
void setPartnerLink(PartnerLink* link);
