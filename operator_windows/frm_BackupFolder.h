#pragma once

#include <QPointer>
#include <QWidget>

class QComboBox;
class QLabel;
class QPushButton;
class QStandardItemModel;
class QTreeView;

// The backup chooser: lists the backup sets (sub-folders of BACKUP_FOLDER) with their dates;
// "OK" puts the chosen set's path into g::chosen_backup_folder and closes. Closing it any other
// way delivers nothing: the standby creation waiting for it sees it closed without a choice and
// gives up.
class frm_BackupFolder : public QWidget {
    Q_OBJECT
  public:
    explicit frm_BackupFolder(QWidget* parent = nullptr);

    // Shows the one chooser of the process (made and loaded when none is open), without
    // waiting for it.
    static frm_BackupFolder* showWindow();
    // True while the chooser is open.
    static bool isOpen();
    // Makes this window the chooser the standby creation shows (false: none, the creation's
    // chooser then closes at once without a choice).
    static void installAsChooser(bool install);

    void Form_Load();
    void cmd_OK_Click();

    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QComboBox* cmb_BackupFolder = nullptr;
    QPushButton* cmd_OK = nullptr;

  private:
    void fitList();

    QStandardItemModel* sets_ = nullptr;
    QTreeView* popup_ = nullptr;

    static inline QPointer<frm_BackupFolder> instance_;
};
