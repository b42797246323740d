#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <utility>
#include <vector>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>

#include "platform/OperatorPrompt.h"
#include "setup/SetupServices.h"
#include "shared_state/Globals.h"
#include "statement_services/DB_FUNC.h"
#include "tests/statement_services/FakeNameLookup.h"
#include "tests/support/FakeClock.h"
#include "tests/support/SimPair.h"

// Answers the wizard's boxes and questions from a script and records every one.
class ScriptedPrompt final : public platform::OperatorPrompt {
  public:
    ScriptedPrompt() { platform::setOperatorPrompt(this); }
    ~ScriptedPrompt() override { platform::setOperatorPrompt(nullptr); }

    void inform(const QString& text, const QString& title, Icon) override {
        informed.emplace_back(title, text);
        if (onInform) onInform(text);
    }
    bool ask(const QString& text, const QString&, Icon, bool) override {
        asked.push_back(text);
        if (answers.empty()) return false;
        const bool answer = answers.front();
        answers.pop_front();
        return answer;
    }
    // Texts of the boxes shown so far, and forgets them.
    QStringList take() {
        QStringList texts;
        for (const auto& box : informed) texts << box.second;
        informed.clear();
        return texts;
    }

    std::vector<std::pair<QString, QString>> informed;
    QStringList asked;
    std::deque<bool> answers;
    std::function<void(const QString&)> onInform;
};

// The outside services replaced by recorders; the archive-log script really runs (hidden,
// waited for), as the operator's terminal would run it.
class RecordedServices {
  public:
    RecordedServices() {
        services.localInterfaces = [this] { return interfaces; };
        services.openFile = [this](const QString& path) { opened << path; };
        services.startProgram = [this](const QString& program, const QStringList& arguments) {
            started.push_back(QStringList{program} + arguments);
            return startSucceeds;
        };
        services.runArchiveScript = [this](const QString& sqlplus, const QStringList& arguments,
                                           const QStringList& environment) {
            archiveRuns.push_back(QStringList{sqlplus} + arguments);
            if (!archiveStarts) return false;
            QProcess process;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            for (const QString& entry : environment)
                env.insert(entry.section('=', 0, 0), entry.section('=', 1));
            process.setProcessEnvironment(env);
            process.setStandardInputFile(QProcess::nullDevice());
            process.setProcessChannelMode(QProcess::MergedChannels);
            process.start(sqlplus, arguments);
            process.waitForFinished(60000);
            archiveOutput += QString::fromUtf8(process.readAll());
            return true;
        };
        services.chooseFolder = [this](const QString& title, const QString& start) {
            folderAsked << title + " @ " + start;
            return chosenFolder;
        };
        services.ping = [this](const QString& host) {
            pinged << host;
            return host == QLatin1String(SimPair::kPrimaryIp) ? QStringLiteral("OK")
                                                              : QStringLiteral("NOK");
        };
        setup::setServices(&services);
    }
    ~RecordedServices() { setup::setServices(nullptr); }

    setup::Services services;
    QStringList interfaces = {"eth0", "eth1"};
    QStringList opened, pinged, folderAsked;
    QString chosenFolder;
    std::vector<QStringList> started, archiveRuns;
    bool startSucceeds = true;
    bool archiveStarts = true;
    QString archiveOutput;
};

// A simulated primary (10.0.0.1, PRIM_TNS) and mirror (10.0.0.2, STBY_TNS) with fresh host
// trees, seen from the primary host, where the wizard runs; no configuration loaded yet.
class SetupPair : public ::testing::Test {
  protected:
    // `pairOptions`: further simctl create-pair options (the databases' release).
    explicit SetupPair(const QStringList& pairOptions = {})
        : pair(QStringList{"--oracle-home", QStringLiteral(DUPLANEXIS_SIM_ORACLE_HOME)} +
               pairOptions) {
        pair.actAsPrimaryHost();
        g::Config = ConfigValues{};
        names.addresses["stby"] = {ipv4(10, 0, 0, 2)};
        home = QStringLiteral(DUPLANEXIS_SIM_ORACLE_HOME);
        DB_FUNC::pollLimits = DB_FUNC::PollLimits{};
        for (const char* ip : {SimPair::kPrimaryIp, SimPair::kMirrorIp}) {
            QDir().mkpath(pair.hostPath(ip, home + "/network/admin"));
            writeFile(tnsPath(ip), "# net service names\n");
        }
        // The mirror host holds the folder the program folder lies in.
        QDir().mkpath(QFileInfo(pair.folder.peerProgramFolder(SimPair::kMirrorIp)).path());
    }

    QString tnsPath(const char* ip) const {
        return pair.hostPath(ip, home + "/network/admin/tnsnames.ora");
    }
    static void writeFile(const QString& path, const QByteArray& content) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
        file.write(content);
    }
    // Runs a script on the simulated primary as its DBA would.
    QString runOnPrimary(const QString& script) const {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("ORACLE_HOME", home);
        env.insert("ORACLE_SID", "ORCL");
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(home + "/bin/sqlplus", {"-s", "/nolog"});
        process.write(script.toUtf8());
        process.closeWriteChannel();
        process.waitForFinished(60000);
        return QString::fromUtf8(process.readAll());
    }

    // The databases' home is the simulated Oracle home, whose bin/sqlplus the wizard runs.
    SimPair pair;
    FakeNameLookup names;
    FakeClock clock;
    ScriptedPrompt prompt;
    RecordedServices recorded;
    QString home;
};
