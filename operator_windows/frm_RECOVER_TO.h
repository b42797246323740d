#pragma once

#include <optional>

#include <QPointer>
#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;

// The recover-to window: brings the mirror to a chosen minute. The target time is built from
// the five lists as numbers and refused when it names no real moment, so only a checked time
// reaches the recovery script. After the recovery the mirror's checkpoint time and status are
// read, and the mirror is opened read only when asked.
class frm_RECOVER_TO : public QWidget {
    Q_OBJECT
  public:
    explicit frm_RECOVER_TO(QWidget* parent = nullptr);

    static frm_RECOVER_TO* showWindow();

    void Form_Load();
    void cmd_RECOVER_TO_Click();

    // "YYYY-MM-DD HH:MM:00" from the lists; none when they name no moment.
    std::optional<QString> targetTime() const;
    // The checkpoint time of the last "@OPEN_TIME" line of a spool; none without one.
    static std::optional<QString> openTime(const QString& spool);

    QLabel* Label6 = nullptr;
    QComboBox* cmb_DAY = nullptr;
    QComboBox* cmb_MONTH = nullptr;
    QComboBox* cmb_YEAR = nullptr;
    QComboBox* cmb_HOUR = nullptr;
    QComboBox* cmb_MIN = nullptr;
    QCheckBox* chk_RO = nullptr;
    QPushButton* cmd_RECOVER_TO = nullptr;

  private:
    void recover(const QString& target);

    static inline QPointer<frm_RECOVER_TO> instance_;
};

// The scripts of the recover-to window, LF-ended; the password is quoted in the connect line.
namespace RecoverToScripts {
QStringList recoverScript(const QString& target, const QString& spool);
QStringList stateScript(const QString& spool);
}  // namespace RecoverToScripts
