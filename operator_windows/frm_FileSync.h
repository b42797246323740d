#pragma once

#include <QPointer>
#include <QWidget>

class QLineEdit;
class QPushButton;
class QTableView;
class RecordsetModel;

// The folder-list editor: the folders of the FILE_SYNC table that the folder synchronisation
// copies from the primary to the mirror. A folder is added from the field; the clicked row is
// deleted.
class frm_FileSync : public QWidget {
    Q_OBJECT
  public:
    explicit frm_FileSync(QWidget* parent = nullptr);

    static frm_FileSync* showWindow();
    static frm_FileSync* openWindow() { return instance_; }

    void Form_Load();
    void Fill_DG_FOLDER();
    void txt_FOLDER_Change();
    void DG_FOLDER_CellClick(int row);
    void cmd_INSERT_Click();
    void cmd_DELETE_Click();
    void cmd_EXIT_Click();

    QLineEdit* txt_FOLDER = nullptr;
    QPushButton* cmd_INSERT = nullptr;
    QPushButton* cmd_DELETE = nullptr;
    QPushButton* cmd_EXIT = nullptr;
    QTableView* DG_FOLDER = nullptr;
    RecordsetModel* folders = nullptr;

  private:
    static inline QPointer<frm_FileSync> instance_;
};
