#pragma once

#include <cstring>
#include <map>
#include <vector>

#include <netdb.h>

#include <QString>

#include "statement_services/NameLookup.h"

// A resolver that answers from its tables and counts what it was asked, so that no lookup of a
// test leaves the machine. Installed for its lifetime.
class FakeNameLookup final : public statement_services::NameLookup {
  public:
    FakeNameLookup() { statement_services::setNameLookup(this); }
    ~FakeNameLookup() override { statement_services::setNameLookup(nullptr); }
    FakeNameLookup(const FakeNameLookup&) = delete;
    FakeNameLookup& operator=(const FakeNameLookup&) = delete;

    std::map<QString, std::vector<quint32>> addresses;
    std::map<quint32, QString> names;
    std::vector<QString> forwardAsked;
    std::vector<quint32> reverseAsked;

    std::vector<quint32> addressesOf(const QString& name, int* error) override {
        forwardAsked.push_back(name);
        const auto found = addresses.find(name);
        if (error) *error = found == addresses.end() ? EAI_NONAME : 0;
        return found == addresses.end() ? std::vector<quint32>() : found->second;
    }
    QString nameOf(quint32 address, int* error) override {
        reverseAsked.push_back(address);
        const auto found = names.find(address);
        if (error) *error = found == names.end() ? EAI_NONAME : 0;
        return found == names.end() ? QString() : found->second;
    }
};

// An IPv4 address in network byte order from its four numbers.
inline quint32 ipv4(int a, int b, int c, int d) {
    const unsigned char bytes[4] = {static_cast<unsigned char>(a), static_cast<unsigned char>(b),
                                    static_cast<unsigned char>(c), static_cast<unsigned char>(d)};
    quint32 value = 0;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}
