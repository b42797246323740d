// The standard actions: the engine's operations and the maintenance jobs.

#include "controller/EngineActions.h"

#include "maintenance/modBACKUP.h"
#include "maintenance/modCheckSpace.h"
#include "maintenance/modFileSync.h"
#include "platform/ProgramEnd.h"
#include "platform/ServiceLog.h"
#include "standby_engine/mirror.h"
#include "standby_engine/modBACKUP_RESTORE.h"
#include "standby_engine/modORAERROR.h"
#include "standby_engine/modSWITCH.h"
#include "standby_engine/primary.h"
#include "startup_config/modACC.h"
#include "startup_config/modLOG.h"
#include "statement_services/DB_FUNC.h"
#include "statement_services/modSMTP.h"

namespace {

class StandbyEngineActions final : public EngineActions {
  public:
    void ACC_READ_CONFIG() override { modACC::ACC_READ_CONFIG(); }
    void SendMail(const QString& subject, const QString& body) override {
        modSMTP::SendMail(subject, body);
    }
    std::optional<bool> DoConnect(const QString& side, const QString& user,
                                  QString* reason) override {
        return DB_FUNC::DoConnect(side, user, reason);
    }

    int IsSetPupIP(const QString& address) override { return modSWITCH::IsSetPupIP(address); }
    void mirror_recover_time() override { mirror::mirror_recover_time(); }
    void primary_get_parameters() override { primary::primary_get_parameters(); }
    void copy_controlfiles() override { modBACKUP_RESTORE::copy_controlfiles(); }
    QString primary_open_mode() override { return primary::primary_open_mode(); }
    QString own_open_mode() override { return primary::own_open_mode(); }
    primary::DatabaseIncarnation database_incarnation(const QString& side) override {
        return primary::database_incarnation(side);
    }
    void primary_version() override { primary::primary_version(); }
    void mirror_last_arc(const QString& restart) override { mirror::mirror_last_arc(restart); }
    void mirror_last_copied_log() override { mirror::mirror_last_copied_log(); }
    void primary_last_arc() override { primary::primary_last_arc(); }
    bool primary_purge_recyclebin(const QString& mode) override {
        return primary::primary_purge_recyclebin(mode);
    }

    void primary_switch_log() override { primary::primary_switch_log(); }
    void copy_arc() override { mirror::copy_arc(); }
    void mirror_recover() override { mirror::mirror_recover(); }
    void mirror_to_read_only() override { mirror::mirror_to_read_only(); }
    void mirror_back_to_standby() override { mirror::mirror_back_to_standby(); }
    void mirror_activate(const QString& ask) override { mirror::mirror_activate(ask); }
    void mirror_create() override { mirror::mirror_create(); }
    void mirror_create_tempfiles() override { mirror::mirror_create_tempfiles(); }
    void zip_trace_files() override { modORAERROR::zip_trace_files(); }
    void SWITCH(bool primaryTold) override { modSWITCH::SWITCH(primaryTold); }
    bool resumeTakeover() override { return modSWITCH::resumeTakeover(); }
    bool networkBeyondPrimary(QString* verified) override {
        return modSWITCH::networkBeyondPrimary(verified);
    }
    standbycheck::Answer localDatabase(standbycheck::Start start) override {
        return standbycheck::askMounted(start);
    }

    void make_BACKUP() override { modBACKUP::make_BACKUP(); }
    void FileSync() override { modFileSync::FileSync(); }
    void mirror_BACKUP() override { modBACKUP::mirror_BACKUP(); }
    void zip_alert_log() override { modORAERROR::zip_alert_log(); }
    void primary_clean_arc() override { primary::primary_clean_arc(); }
    void mirror_clean_arc() override { mirror::mirror_clean_arc(); }
    void CheckSpace(const QString& which) override { modCheckSpace::CheckSpace(which); }
    void CheckTableSpace() override { modCheckSpace::CheckTableSpace(); }
    void DBCompact() override {
        QString path = modACC::activeDatabasePath();
        modACC::DBCompact(path, QString());
    }
    void LOG_CLEAN() override { modLOG::LOG_CLEAN(); }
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
    void endProgram(int code) override { platform::endProgram(code); }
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
