#pragma once

#include <QList>
#include <QString>
#include <QWidget>

#include "role_tool/modACC.h"

class QComboBox;
class QLabel;
class QPushButton;

namespace flipwell {

// Title of the tool's message boxes and questions.
inline const QString kTitle = QStringLiteral("Duplanexis Flipwell");

// The tool's only window: pick a configuration database of the program's CONFIG folder and
// flip its ROLE between PRIMARY and MIRROR, turning automatic role switching off with it.
class frm_MAIN : public QWidget {
    Q_OBJECT

  public:
    explicit frm_MAIN(QWidget* parent = nullptr);

    QLabel* const Label1;
    QComboBox* const cmb_FILE;
    QPushButton* const cmdChange;

  private:
    void placeControls();
    void Form_Load();
    void cmb_FILE_Change(const QString& text);
    void cmdChange_Click();

    // Flips the role in the named database after asking the operator; a confirmed flip closes
    // the window. Any failure is reported and leaves the database and the window as they were.
    void Flip(const QString& fileName);
    // The statements that store the step-down of a primary set to MIRROR, in the flip's
    // transaction.
    QList<modACC::Statement> stepDownRows() const;
    // Reports a flip that did not happen; the window stays open for another try.
    void tell(const QString& text) const;
};

// The full path of `fileName` when it is the bare name of a configuration database in the
// program's CONFIG folder (a regular file ending in ".mdb"); otherwise empty, so that a typed
// name can never reach a file elsewhere.
QString configDatabasePath(const QString& fileName);

}  // namespace flipwell
