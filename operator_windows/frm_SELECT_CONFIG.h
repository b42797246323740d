#pragma once

#include <functional>

#include <QWidget>

class QComboBox;
class QLabel;
class QPushButton;

// The configuration-file chooser, shown at start when the CONFIG folder holds several
// configuration databases: "Select" runs the program with the chosen one; "Config" runs it in
// the background (the main window loaded, its settings applied, but not shown) and opens the
// configuration window on it. Started with "-install" or "-uninstall", either button registers
// or removes the chosen one's service instead, which ends the program. Closing it chooses
// nothing.
class frm_SELECT_CONFIG : public QWidget {
    Q_OBJECT
  public:
    struct MainWindow {
        // Loads the main window (when not yet loaded) and shows it.
        std::function<void()> show;
        // Loads the main window (when not yet loaded) without showing it.
        std::function<void()> load;
        // Set when the program was started with "-install" or "-uninstall": registers or
        // removes the service of ConfigFile and ends the program, nothing else loaded.
        std::function<void()> changeService = {};
    };

    explicit frm_SELECT_CONFIG(MainWindow main, QWidget* parent = nullptr);

    void Form_Load();
    void txt_FILE_Change();
    void cmd_SELECT_Click();
    void cmd_CONFIG_Click();

    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QComboBox* txt_FILE = nullptr;
    QPushButton* cmd_SELECT = nullptr;
    QPushButton* cmd_CONFIG = nullptr;

  private:
    // Makes the chosen file the active configuration. On a service command, changes its service
    // and closes the chooser; otherwise takes the file's lock. True when the main window is to
    // load it; false after a service command, or (the operator told) when another process runs
    // it.
    bool choose(const QString& procedure);

    MainWindow main_;
};
