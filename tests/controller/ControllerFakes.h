#pragma once

#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <ostream>

#include <QString>
#include <QStringList>

#include "controller/EngineActions.h"
#include "platform/OperatorPrompt.h"

inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

// The engine calls that read the first status values, in order, at the start-up work.
inline const QStringList kStatusReads = {
    "mirror_recover_time",    "primary_get_parameters", "copy_controlfiles",
    "primary_open_mode",      "primary_version",        "mirror_last_arc(YES)",
    "mirror_last_copied_log", "primary_last_arc",       "primary_switch_log"};
// The same after a role change: the reads alone, nothing that copies, switches a log, recovers
// or restarts a database.
inline const QStringList kStatusReadsAfterRoleChange = {
    "mirror_recover_time", "primary_get_parameters", "primary_open_mode",
    "primary_version",     "mirror_last_arc(NO)",    "mirror_last_copied_log"};

// A database's answer of its incarnation: open in `mode`, in the incarnation of `change`.
inline primary::DatabaseIncarnation openIn(qint64 change, const char* mode = "READ WRITE") {
    primary::DatabaseIncarnation seen;
    seen.answered = true;
    seen.openMode = mode;
    seen.resetlogsChange = change;
    seen.said = "open mode " + QString(mode);
    return seen;
}

// A database's answer without its incarnation: Oracle's word that its instance is down, or no
// answer at all.
inline primary::DatabaseIncarnation silent(bool instanceDown) {
    primary::DatabaseIncarnation seen;
    seen.notOpen = instanceDown;
    seen.said =
        instanceDown ? "ORA-01034: ORACLE not available" : "no answer within the time limit";
    return seen;
}

// Records every call of the main window's handlers into the engine, in order ("copy_arc",
// "mirror_last_arc(NO)"), mails as "mail:<subject>|<body>". A test can give a call an effect
// (run when it is called) and script the probe's answers. Installed for its lifetime.
class RecordingEngine final : public EngineActions {
  public:
    RecordingEngine() { setEngineActions(this); }
    ~RecordingEngine() override { setEngineActions(nullptr); }
    RecordingEngine(const RecordingEngine&) = delete;
    RecordingEngine& operator=(const RecordingEngine&) = delete;

    QStringList calls;
    QStringList mails;
    std::map<QString, std::function<void()>> effects;
    // Answers of the probe in turn; when used up, `probeAnswer`. A failed answer gives the
    // reason `probeReason`.
    std::deque<std::optional<bool>> probes;
    std::optional<bool> probeAnswer = true;
    QString probeReason = QStringLiteral("ORA-12541: TNS:no listener");
    // The probe as production runs it, instead of the scripted answers.
    std::function<std::optional<bool>(const QString&, const QString&, QString*)> realProbe;
    bool recycleBinFull = false;
    // Whether each role switch was told the primary heard "SWITCH", in order.
    QList<bool> switchesTold;
    // The answer of the check of the network beyond the primary, and how often it was asked.
    bool networkReached = true;
    QString networkFound =
        QStringLiteral("the default gateway 192.0.2.1 on eth0 answered (arping)");
    int networkChecks = 0;
    // What this host's database says it is, and how often it was asked.
    standbycheck::Kind databaseKind = standbycheck::Kind::Standby;
    QString databaseSaid = QStringLiteral("open mode MOUNTED, control file type STANDBY");
    // The incarnation it names (RESETLOGS_CHANGE#, PRIOR_RESETLOGS_CHANGE#): a standby's is the
    // primary's.
    qint64 databaseChange = 1000;
    qint64 databasePriorChange = 1;
    int databaseChecks = 0;
    // Whether each check was allowed to start a down instance, in order.
    QList<bool> databaseStarts;
    // The check as production runs it, instead of the scripted answer.
    std::function<standbycheck::Answer(standbycheck::Start)> realLocalDatabase;
    int publicIpResult = 1;
    // What the open-mode reads answer (of the primary's database, and of this host's own).
    QString openMode = QStringLiteral("READ WRITE");
    // What the incarnation reads answer per side; a side without one gives no answer.
    std::map<QString, primary::DatabaseIncarnation> incarnations;

    QStringList callsWithout(const QStringList& ignored) const {
        QStringList kept;
        for (const QString& call : calls)
            if (!ignored.contains(call)) kept << call;
        return kept;
    }

    void ACC_READ_CONFIG() override { record("ACC_READ_CONFIG"); }
    void SendMail(const QString& subject, const QString& body) override {
        mails << subject + "|" + body;
    }
    std::optional<bool> DoConnect(const QString& side, const QString& user,
                                  QString* reason) override {
        record("DoConnect(" + side + "," + user + ")");
        if (realProbe) return realProbe(side, user, reason);
        std::optional<bool> answer = probeAnswer;
        if (!probes.empty()) {
            answer = probes.front();
            probes.pop_front();
        }
        if (answer != std::optional<bool>(true) && reason) *reason = probeReason;
        return answer;
    }
    int IsSetPupIP(const QString& address) override {
        record("IsSetPupIP(" + address + ")");
        return publicIpResult;
    }
    void mirror_recover_time() override { record("mirror_recover_time"); }
    void primary_get_parameters() override { record("primary_get_parameters"); }
    void copy_controlfiles() override { record("copy_controlfiles"); }
    QString primary_open_mode() override {
        record("primary_open_mode");
        return openMode;
    }
    QString own_open_mode() override {
        record("own_open_mode");
        return openMode;
    }
    primary::DatabaseIncarnation database_incarnation(const QString& side) override {
        record("database_incarnation(" + side + ")");
        const auto answer = incarnations.find(side);
        return answer == incarnations.end() ? primary::DatabaseIncarnation{} : answer->second;
    }
    void primary_version() override { record("primary_version"); }
    void mirror_last_arc(const QString& restart) override {
        record("mirror_last_arc(" + restart + ")");
    }
    void mirror_last_copied_log() override { record("mirror_last_copied_log"); }
    void primary_last_arc() override { record("primary_last_arc"); }
    bool primary_purge_recyclebin(const QString& mode) override {
        record("primary_purge_recyclebin(" + mode + ")");
        return recycleBinFull;
    }
    void primary_switch_log() override { record("primary_switch_log"); }
    void copy_arc() override { record("copy_arc"); }
    void mirror_recover() override { record("mirror_recover"); }
    void mirror_to_read_only() override { record("mirror_to_read_only"); }
    void mirror_back_to_standby() override { record("mirror_back_to_standby"); }
    void mirror_activate(const QString& ask) override { record("mirror_activate(" + ask + ")"); }
    void mirror_create() override { record("mirror_create"); }
    void mirror_create_tempfiles() override { record("mirror_create_tempfiles"); }
    void zip_trace_files() override { record("zip_trace_files"); }
    void SWITCH(bool primaryTold) override {
        switchesTold << primaryTold;
        record("SWITCH");
    }
    bool resumeTakeover() override {
        record("resumeTakeover");
        return false;
    }
    bool networkBeyondPrimary(QString* verified) override {
        ++networkChecks;
        if (verified) *verified = networkFound;
        return networkReached;
    }
    standbycheck::Answer localDatabase(standbycheck::Start start) override {
        ++databaseChecks;
        databaseStarts << (start == standbycheck::Start::IfDown);
        if (realLocalDatabase) return realLocalDatabase(start);
        standbycheck::Answer answer;
        answer.kind = databaseKind;
        answer.said = databaseSaid;
        answer.resetlogsChange = databaseChange;
        answer.priorResetlogsChange = databasePriorChange;
        return answer;
    }
    void make_BACKUP() override { record("make_BACKUP"); }
    void FileSync() override { record("FileSync"); }
    void mirror_BACKUP() override { record("mirror_BACKUP"); }
    void zip_alert_log() override { record("zip_alert_log"); }
    void primary_clean_arc() override { record("primary_clean_arc"); }
    void mirror_clean_arc() override { record("mirror_clean_arc"); }
    void CheckSpace(const QString& which) override { record("CheckSpace(" + which + ")"); }
    void CheckTableSpace() override { record("CheckTableSpace"); }
    void DBCompact() override { record("DBCompact"); }
    void LOG_CLEAN() override { record("LOG_CLEAN"); }

  private:
    void record(const QString& call) {
        calls << call;
        const auto effect = effects.find(call);
        if (effect != effects.end()) effect->second();
    }
};

// Records the window steps; the program's end only records (the test goes on).
class RecordingWindows final : public MainWindows {
  public:
    RecordingWindows() { setMainWindows(this); }
    ~RecordingWindows() override { setMainWindows(nullptr); }
    RecordingWindows(const RecordingWindows&) = delete;
    RecordingWindows& operator=(const RecordingWindows&) = delete;

    QStringList calls;
    QStringList serviceLog;
    QString trayTip;
    bool asService = false;
    // The exit code of the last endProgram; -1 before one.
    int endCode = -1;

    bool runsAsService() override { return asService; }
    void logServiceEvent(int first, int second, const QString& text) override {
        serviceLog << QString("%1,%2,%3").arg(first).arg(second).arg(text);
    }
    void placeWindow() override { calls << "placeWindow"; }
    void makeTransparent() override { calls << "makeTransparent"; }
    void showSplash() override { calls << "showSplash"; }
    void addTrayIcon(const QString& tip) override {
        calls << "addTrayIcon";
        trayTip = tip;
    }
    void removeTrayIcon() override { calls << "removeTrayIcon"; }
    void repaint() override {}
    void hideMain() override { calls << "hideMain"; }
    void showRecoverTo() override { calls << "showRecoverTo"; }
    void unloadEditors() override { calls << "unloadEditors"; }
    void endProgram(int code) override {
        calls << "endProgram";
        endCode = code;
    }
};

// Answers questions as the test says and records what was shown. Installed for its lifetime.
class FakePrompt final : public platform::OperatorPrompt {
  public:
    FakePrompt() { platform::setOperatorPrompt(this); }
    ~FakePrompt() override { platform::setOperatorPrompt(nullptr); }

    bool answer = true;
    QStringList asked;
    std::vector<Icon> askedIcons;
    QStringList shown;

    void inform(const QString& text, const QString& title, Icon) override {
        shown << title + ": " + text;
    }
    bool ask(const QString& text, const QString& title, Icon icon, bool) override {
        asked << title + ": " + text;
        askedIcons.push_back(icon);
        return answer;
    }
};
