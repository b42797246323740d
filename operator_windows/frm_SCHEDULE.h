#pragma once

#include <QPointer>
#include <QWidget>

class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTableView;
class QTimeEdit;
class RecordsetModel;

// The schedule editor: adds, changes and removes the maintenance tasks of the SCHEDULE table.
// A task picked from the list, a first start and a repeat interval make a row; a click on a
// row of the grid loads it for an update or a delete.
class frm_SCHEDULE : public QWidget {
    Q_OBJECT
  public:
    explicit frm_SCHEDULE(QWidget* parent = nullptr);

    // The one window of the process: made when none is open, otherwise brought to the front.
    static frm_SCHEDULE* showWindow();
    static frm_SCHEDULE* openWindow() { return instance_; }

    void Form_Load();
    void Fill_DG_TASKS();
    void ls_TASK_Click();
    void DG_TASKS_CellClick(int row);
    void cmd_INSERT_Click();
    void cmd_DELETE_Click();
    void cmd_EXIT_Click();

    QListWidget* ls_TASK = nullptr;
    QLabel* lbl_TASK = nullptr;
    QDateEdit* txt_DATE = nullptr;
    QTimeEdit* txt_time = nullptr;
    QLineEdit* txt_INTERVAL = nullptr;
    QComboBox* ls_INTERVAL = nullptr;
    QPushButton* cmd_INSERT = nullptr;
    QPushButton* cmd_DELETE = nullptr;
    QPushButton* cmd_EXIT = nullptr;
    QTableView* DG_TASKS = nullptr;
    RecordsetModel* tasks = nullptr;

  private:
    void resetEditor();
    int selectedPosition() const;

    static inline QPointer<frm_SCHEDULE> instance_;
};
