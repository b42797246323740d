// Entry point of the Duplanexis program.

#include <QApplication>
#include <QFileInfo>
#include <QStringList>
#include <memory>
#include <optional>

#include "controller/EngineActions.h"
#include "controller/PeerLink.h"
#include "controller/ServiceRegistration.h"
#include "controller/frm_MAIN.h"
#include "controller/frm_MAIN_Windows.h"
#include "operator_windows/OperatorMenu.h"
#include "operator_windows/frm_SELECT_CONFIG.h"
#include "platform/Display.h"
#include "platform/OperatorPrompt.h"
#include "platform/ProcessMask.h"
#include "platform/ProgramFolder.h"
#include "setup/SetupServices.h"
#include "setup/frm_SETUP.h"
#include "setup/frm_check_config.h"
#include "shared_state/Globals.h"
#include "startup_config/modACC.h"
#include "startup_config/modLOG.h"
#include "web_status/WebIntake.h"

namespace {

// The first windows of the process, each one process-wide instance.
class ApplicationWindows final : public FirstWindows {
  public:
    ~ApplicationWindows() override { setMainWindows(nullptr); }
    void showSetup() override { show(setup_); }
    bool hasDisplay() const override { return setup::hasDisplay(); }
    void showCheckConfig() override { show(checkConfig_); }
    // Started with "-install" or "-uninstall", the chosen file's service is changed instead of
    // the main window loaded; the program then ends with that outcome.
    void showSelectConfig() override {
        if (!selectConfig_) {
            frm_SELECT_CONFIG::MainWindow main{[this] { showMain(); }, [this] { loadMain(); }};
            if (modACC::isServiceCommand(g::CommandLine))
                main.changeService = [this] {
                    serviceExitCode_ = changeService(g::CommandLine == QStringLiteral("-install"));
                    QCoreApplication::quit();
                };
            selectConfig_ = std::make_unique<frm_SELECT_CONFIG>(std::move(main));
        }
        selectConfig_->show();
    }
    // The exit code of a service change made from the chooser, else of the self-check.
    int exitCode(int endCode) const {
        if (serviceExitCode_) return *serviceExitCode_;
        if (checkConfig_ && checkConfig_->exitCode() != 0) return checkConfig_->exitCode();
        return endCode;
    }
    void showMain() override {
        loadMain();
        if (main_) main_->show();
    }
    // Once the main window is loaded the program lives on while it is hidden (in the tray, or
    // behind the configuration window opened from the chooser): closing the other windows does
    // not end it. With a display the view and its window set (splash, tray, menu, editors) exist
    // before the load, so the load's window steps reach them; without one (the service, a
    // terminal without X) the main window is its state alone and those steps do nothing.
    void loadMain() {
        if (mainLoaded_) return;
        mainLoaded_ = true;
        QGuiApplication::setQuitOnLastWindowClosed(false);
        if (platform::hasDisplay()) {
            main_ = std::make_unique<frm_MAIN>(mainState());
            windows_ = std::make_unique<OperatorWindows>(main_.get());
            setMainWindows(windows_.get());
        }
        frm_MAIN::load();
    }
    void unloadMain() override {
        setMainWindows(nullptr);
        windows_.reset();
        main_.reset();
        mainLoaded_ = false;
    }

    int changeService(bool install) override { return ServiceRegistration::run(install); }

    bool anyLoaded() const { return setup_ || checkConfig_ || selectConfig_ || mainLoaded_; }

  private:
    template <class Window>
    static void show(std::unique_ptr<Window>& window) {
        if (!window) window = std::make_unique<Window>();
        window->show();
    }

    std::unique_ptr<frm_SETUP> setup_;
    std::unique_ptr<frm_check_config> checkConfig_;
    std::unique_ptr<frm_SELECT_CONFIG> selectConfig_;
    std::unique_ptr<frm_MAIN> main_;
    std::unique_ptr<OperatorWindows> windows_;
    bool mainLoaded_ = false;
    std::optional<int> serviceExitCode_;
};

}  // namespace

int main(int argc, char* argv[]) {
    // Configuration databases, scripts, spools and logs hold secrets: owner only.
    platform::keepNewFilesPrivate();
    platform::chooseWindowPlatform();
    QApplication app(argc, argv);
    // Without a display, every message and question gets a default answer: each one is logged.
    platform::setDefaultAnswerLog([](const QString& line) { modLOG::LOG_DETAIL(line); });
    // The peer link's receivers and the web intake must be in place before a load makes the
    // sockets listen.
    PeerLink::attach();
    modWebServer::attach();
    platform::ensureProgramFolders();
    g::ExeName = QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();

    QStringList arguments = QCoreApplication::arguments();
    arguments.removeFirst();
    g::CommandLine = arguments.join(' ');

    ApplicationWindows windows;
    const int exitCode = modACC::Main(g::CommandLine, windows);
    if (exitCode != 0 || !windows.anyLoaded()) return exitCode;
    const int endCode = app.exec();
    return windows.exitCode(endCode);
}
