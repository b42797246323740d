#pragma once

#include <QPointer>
#include <QWidget>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;
class RecordsetModel;

// The service-list editor: the services and programs of the SERVICES table that follow the
// host's role. A row is added from the fields; the clicked row is deleted; rows are not edited.
class frm_SERVICE : public QWidget {
    Q_OBJECT
  public:
    explicit frm_SERVICE(QWidget* parent = nullptr);

    static frm_SERVICE* showWindow();
    static frm_SERVICE* openWindow() { return instance_; }

    void Form_Load();
    void Fill_DG_SERVICE();
    void txt_TYPE_Change();
    void txt_SERVICE_Change();
    void DG_SERVICE_CellClick(int row);
    void cmd_INSERT_Click();
    void cmd_DELETE_Click();
    void cmd_EXIT_Click();

    QComboBox* txt_TYPE = nullptr;
    QLineEdit* txt_NO = nullptr;
    QLabel* serviceCaption = nullptr;
    QLineEdit* txt_SERVICE = nullptr;
    QPushButton* browse = nullptr;
    QPushButton* cmd_INSERT = nullptr;
    QPushButton* cmd_DELETE = nullptr;
    QPushButton* cmd_EXIT = nullptr;
    QTableView* DG_SERVICE = nullptr;
    RecordsetModel* services = nullptr;

  private:
    static inline QPointer<frm_SERVICE> instance_;
};
