#pragma once

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QHostAddress>

#include "maintenance/DiskSpace.h"
#include "maintenance/modCheckSpace.h"
#include "shared_state/Globals.h"
#include "shared_state/frm_MAIN_State.h"
#include "startup_config/modACC.h"
#include "startup_config/modLOG.h"
#include "tests/support/FakeProcesses.h"
#include "tests/support/TestProgramFolder.h"
#include "web_status/makeContent.h"

// The status page of a host on a private program folder with a configuration database: disks
// from a scripted source per address, mails recorded, no program ever started (the tablespace
// check finds no database program and keeps the figures a test puts into its table).
class PageTest : public ::testing::Test {
  protected:
    static constexpr double kMb = 1024.0 * 1024.0;
    static constexpr const char* kPartnerIp = "10.0.0.1";
    static constexpr const char* kOwnIp = "10.0.0.2";
    static inline const QHostAddress kThisHost{QHostAddress::LocalHost};

    struct Mail {
        QString subject, body;
    };

    PageTest() {
        folder.addConfigDatabase("host1_ORCL.mdb");
        g::ConfigFile = "host1_ORCL.mdb";
        modACC::ACC_Connect();
        ConfigValues& c = g::Config;
        c.LOCAL_SID = "ORCL";
        c.LOCAL_HOST_NAME = "host1";
        c.LOCAL_IP = kOwnIp;
        c.REMOTE_IP = kPartnerIp;
        c.ROLE = "MIRROR";
        c.SMTP_ENABLED = "false";
        processes.defaultOutcome = {FakeProcesses::Runs::CannotStart, 0};
        modCheckSpace::setMailSender([this](const QString& subject, const QString& body) {
            mails.push_back({subject, body});
        });
        diskspace::setDiskSource(
            [this](const QString& ip) -> std::optional<std::vector<diskspace::DiskFigure>> {
                const auto& disks = ip == kPartnerIp ? partnerDisks : ownDisks;
                if (!disks) return std::nullopt;
                return *disks;
            });
        for (auto& row : modCheckSpace::hdd_info) row.fill(QVariant());
        for (auto& row : modCheckSpace::ts_info) row.fill(QVariant());
    }
    ~PageTest() override {
        modCheckSpace::setMailSender({});
        diskspace::setDiskSource({});
    }

    static frm_MAIN_State& state() { return mainState(); }

    // Replaces a template of the program folder's web folder.
    void writeTemplate(const QString& name, const QByteArray& text) const {
        QFile file(folder.path() + "/web/" + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    }
    // The page of this host with its role label reading `role`, as `client` gets it (this host
    // itself unless told) asking for it by `host` (this host's loopback name unless told). Space
    // figures are measured afresh for each such page.
    static QString page(const QString& role, const QHostAddress& client = kThisHost,
                        const QString& host = QStringLiteral("localhost")) {
        modWebServer::forgetSpaceFigures();
        state().lbl_ROLE.setCaption(role);
        return QString::fromUtf8(
            modWebServer::makeContent(state(), client, modWebServer::commandRight(client, host)));
    }
    // The page of a one-line template, without the line end the reader adds.
    QString pageOf(const QByteArray& templateLine, const QString& role = "MIRROR",
                   const QHostAddress& client = kThisHost,
                   const QString& host = QStringLiteral("localhost")) const {
        writeTemplate(role == "PRIMARY" ? "primary.htm" : "mirror.htm", templateLine);
        QString text = page(role, client, host);
        if (text.endsWith("\r\n")) text.chop(2);
        return text;
    }

    static void set(const QString& key, const QString& value) {
        modACC::ACC_Do("delete from CONFIG where VAR = ?", {key});
        modACC::ACC_Do("insert into CONFIG (VAR, VAL) values (?, ?)", {key, value});
    }
    static QStringList errorLog() {
        return TestProgramFolder::readLogLines(modLOG::errorLogPath());
    }

    TestProgramFolder folder;
    FakeProcesses processes;
    std::vector<Mail> mails;
    std::optional<std::vector<diskspace::DiskFigure>> partnerDisks, ownDisks;
};
