// The standard actions: the engine's operations where they exist in this build; the others
// write one detail-log line, so a call is seen and nothing is pretended.

#include "controller/EngineActions.h"

#include "platform/ProgramEnd.h"
#include "platform/ServiceLog.h"
#include "standby_engine/mirror.h"
#include "standby_engine/modORAERROR.h"
#include "standby_engine/primary.h"
#include "startup_config/modACC.h"
#include "startup_config/modLOG.h"
#include "statement_services/DB_FUNC.h"
#include "statement_services/modSMTP.h"

namespace {

void notBuilt(const char* operation) {
    modLOG::LOG_DETAIL(QString::fromLatin1(operation) + " - not available in this build");
}

class StandbyEngineActions final : public EngineActions {
  public:
    void ACC_READ_CONFIG() override { modACC::ACC_READ_CONFIG(); }
    void SendMail(const QString& subject, const QString& body) override {
        modSMTP::SendMail(subject, body);
    }
    std::optional<bool> DoConnect(const QString& side, const QString& user) override {
        return DB_FUNC::DoConnect(side, user);
    }

    int IsSetPupIP(const QString&) override {
        notBuilt("IsSetPupIP");
        return -1;
    }
    void mirror_recover_time() override { mirror::mirror_recover_time(); }
    void primary_get_parameters() override { notBuilt("primary_get_parameters"); }
    void copy_controlfiles() override { notBuilt("copy_controlfiles"); }
    void primary_open_mode() override { primary::primary_open_mode(); }
    void primary_version() override { primary::primary_version(); }
    void mirror_last_arc(const QString& restart) override { mirror::mirror_last_arc(restart); }
    void mirror_last_copied_log() override { mirror::mirror_last_copied_log(); }
    void primary_last_arc() override { primary::primary_last_arc(); }
    bool primary_purge_recyclebin(const QString&) override {
        notBuilt("primary_purge_recyclebin");
        return false;
    }

    void primary_switch_log() override { primary::primary_switch_log(); }
    void copy_arc() override { mirror::copy_arc(); }
    void mirror_recover() override { mirror::mirror_recover(); }
    void mirror_to_read_only() override { mirror::mirror_to_read_only(); }
    void mirror_back_to_standby() override { mirror::mirror_back_to_standby(); }
    void mirror_activate(const QString&) override { notBuilt("mirror_activate"); }
    void mirror_create() override { notBuilt("mirror_create"); }
    void mirror_create_tempfiles() override { notBuilt("mirror_create_tempfiles"); }
    void zip_trace_files() override { modORAERROR::zip_trace_files(); }
    void SWITCH() override { notBuilt("SWITCH"); }

    void make_BACKUP() override { notBuilt("make_BACKUP"); }
    void FileSync() override { notBuilt("FileSync"); }
};

// Without a display: no window steps; the service manager and the program's end are real.
class WindowlessMain final : public MainWindows {
  public:
    bool runsAsService() override { return platform::startedAsService(); }
    void logServiceEvent(int first, int second, const QString& text) override {
        platform::writeServiceLog(first, second, text);
    }
    void placeWindow() override {}
    void makeTransparent() override {}
    void showSplash() override {}
    void addTrayIcon(const QString&) override {}
    void removeTrayIcon() override {}
    void repaint() override {}
    void hideMain() override {}
    void showRecoverTo() override {}
    void unloadEditors() override {}
    void endProgram() override { platform::endProgram(0); }
};

StandbyEngineActions standardEngine;
EngineActions* currentEngine = &standardEngine;
WindowlessMain windowless;
MainWindows* currentWindows = &windowless;

}  // namespace

EngineActions& engineActions() { return *currentEngine; }
void setEngineActions(EngineActions* replacement) {
    currentEngine = replacement ? replacement : &standardEngine;
}
MainWindows& mainWindows() { return *currentWindows; }
void setMainWindows(MainWindows* replacement) {
    currentWindows = replacement ? replacement : &windowless;
}
