#pragma once

#include <functional>

#include <QWidget>

class QComboBox;
class QLabel;
class QPushButton;

// The configuration-file chooser, shown at start when the CONFIG folder holds several
// configuration databases: "Select" runs the program with the chosen one; "Config" runs it in
// the background (the main window loaded, its settings applied, but not shown) and opens the
// configuration window on it. Closing it chooses nothing.
class frm_SELECT_CONFIG : public QWidget {
    Q_OBJECT
  public:
    struct MainWindow {
        // Loads the main window (when not yet loaded) and shows it.
        std::function<void()> show;
        // Loads the main window (when not yet loaded) without showing it.
        std::function<void()> load;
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
    // Makes the chosen file the active configuration and takes its lock; false (after telling
    // the operator) when another process runs it.
    bool choose();

    MainWindow main_;
};
