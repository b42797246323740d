#pragma once

#include <map>
#include <set>

#include <QPointer>
#include <QWidget>

#include "operator_windows/ConfigFields.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QTabWidget;
class QTableView;
class RecordsetModel;

// The configuration window: every setting of the CONFIG table on its tab page, the disk and
// tablespace alert thresholds, the test of the backup share. "Save" checks and writes every
// setting and reloads them at once; "Exit" writes nothing. While it is open the window holds
// the busy marker as "config" when it could claim it, and releases only its own claim, however
// it closes.
class frm_CONFIG : public QWidget {
    Q_OBJECT
  public:
    explicit frm_CONFIG(QWidget* parent = nullptr);
    ~frm_CONFIG() override;

    // The one window of the process: made and loaded when none is open, otherwise only
    // brought to the front.
    static frm_CONFIG* showWindow();
    static frm_CONFIG* openWindow() { return instance_; }

    // The load: places the window, reads the settings, refreshes the space tables, claims the
    // busy marker and binds the grids.
    void Form_Load();
    void cmd_INSERT_Click();
    void cmd_EXIT_Click();
    void chk_BACKUP_Click();
    void cmd_BACKUP_TEST_Click();

    // A field's text and its control, by CONFIG key.
    QString fieldText(const QString& key) const;
    void setFieldText(const QString& key, const QString& text);
    QWidget* control(const QString& key) const;

    QTabWidget* SSActiveTabs1 = nullptr;
    QLabel* Label8 = nullptr;
    QPushButton* cmd_INSERT = nullptr;
    QPushButton* cmd_EXIT = nullptr;
    QCheckBox* chk_BACKUP = nullptr;
    QGroupBox* frm_BACKUP = nullptr;
    QPushButton* cmd_BACKUP_TEST = nullptr;
    QComboBox* cmb_BACKUP_LW = nullptr;
    QTableView* DG_HDD = nullptr;
    QTableView* DG_TS = nullptr;
    RecordsetModel* hddRows = nullptr;
    RecordsetModel* tsRows = nullptr;

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    void buildPages();
    void place();
    QWidget* makeControl(const ConfigFields::Field& field);
    void ReadConfig();
    void fillList(QComboBox* list, const QStringList& entries);
    void prepareGrids();
    bool validate();
    void writeSettings();
    void leave();
    void releaseClaim();

    std::map<QString, QWidget*> controls_;
    // The stored texts of the protected passwords as loaded: an unchanged field writes them back
    // as they are, a typed one is protected first.
    std::map<QString, QString> loadedPasswords_;
    // The keys the table holds a row for: only those are written, so only those are checked
    // (an empty field of a key without a row is left alone).
    std::set<QString> loadedKeys_;
    bool ownClaim_ = false;
    bool closing_ = false;

    static inline QPointer<frm_CONFIG> instance_;
};
