/*
 * Lists the sets from backupChoice::load in a combo box whose popup is a two-column tree view of
 * name and date. On OK the shown name goes to backupChoice::confirm, and the window closes only
 * when confirm accepts it. showSingleWindow and instance_ keep one window per process. A
 * file-level WindowChooser adapts the static showWindow and isOpen to BackupChooser, and
 * installAsChooser registers or clears it. fitList sizes the popup's columns and the combo at
 * construction and again after each load.
 */
#include "operator_windows/frm_BackupFolder.h"

#include <algorithm>

#include <QComboBox>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTreeView>
#include <QVBoxLayout>

#include "operator_windows/SEV_TOOLS.h"
#include "operator_windows/SingleWindow.h"
#include "shared_state/Globals.h"
#include "standby_engine/BackupChooser.h"

namespace {

// Designed column widths in twips: 2500 is 166 px and 2000 is 133 px.
constexpr int kBackupTwips = 2500;
constexpr int kDateTwips = 2000;

}  // namespace

frm_BackupFolder::frm_BackupFolder(QWidget* parent) : QWidget(parent) {
    setWindowTitle(QStringLiteral(" Duplanexis: BackupFolder"));
    setWindowFlag(Qt::WindowMinimizeButtonHint, false);
    setWindowFlag(Qt::WindowMaximizeButtonHint, false);
    auto* layout = new QVBoxLayout(this);
    Label2 = new QLabel(QStringLiteral("Duplanexis-Backup"));
    Label2->setStyleSheet(QStringLiteral("font-family: Tahoma; font-size: 18pt"));
    Label1 = new QLabel(QStringLiteral("Please, select your backup:"));
    layout->addWidget(Label2);
    layout->addWidget(Label1);

    // The model starts with no rows and two columns; rows arrive in Form_Load.
    sets_ = new QStandardItemModel(0, 2, this);
    sets_->setHorizontalHeaderLabels({QStringLiteral("Backup"), QStringLiteral("Date")});
    cmb_BackupFolder = new QComboBox;
    auto* popup = new QTreeView;
    popup->setRootIsDecorated(false);
    popup->header()->setVisible(true);
    cmb_BackupFolder->setModel(sets_);
    cmb_BackupFolder->setView(popup);
    // The combo's own text is column 0, the set's name, which is what OK passes on. The date shows
    // only in the open list.
    cmb_BackupFolder->setModelColumn(0);
    popup_ = popup;
    // This first fit runs before any row exists, so it rests on the designed widths and captions.
    fitList();
    layout->addWidget(cmb_BackupFolder);

    cmd_OK = new QPushButton(QStringLiteral("&OK"));
    layout->addWidget(cmd_OK);
    connect(cmd_OK, &QPushButton::clicked, this, &frm_BackupFolder::cmd_OK_Click);
}

frm_BackupFolder* frm_BackupFolder::showWindow() { return showSingleWindow(instance_); }

// instance_ clears when the window is deleted on close, so a closed chooser reads as not open. A
// live but hidden one reads false as well.
bool frm_BackupFolder::isOpen() { return instance_ && instance_->isVisible(); }

void frm_BackupFolder::Form_Load() {
    // Rows from an earlier load are dropped, so a reload does not list any set twice.
    sets_->removeRows(0, sets_->rowCount());
    for (const backupChoice::Entry& set : backupChoice::load())
        sets_->appendRow({new QStandardItem(set.name), new QStandardItem(QLocale().toString(
                                                           set.modified, QLocale::ShortFormat))});
    // No set is preselected: at index -1 the shown text is empty until the operator picks one.
    cmb_BackupFolder->setCurrentIndex(-1);
    fitList();
    adjustSize();
    // The window is centred on the primary screen's available area after adjustSize. Without a
    // screen it stays where it is.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

// Each column of the open list is as wide as designed, or as its caption and its entries need
// where that is more; the list is as wide as both columns side by side, with room for a
// scroll bar, so that the open list shows every set and its date whole.
void frm_BackupFolder::fitList() {
    const int designed[] = {kBackupTwips, kDateTwips};
    int columns = 0;
    // The view is reached through its QAbstractItemView base, where sizeHintForColumn is public.
    const QAbstractItemView* view = popup_;
    for (int column = 0; column < 2; ++column) {
        const int width =
            std::max({SEV_TOOLS::pixels(designed[column]),
                      popup_->header()->sectionSizeHint(column), view->sizeHintForColumn(column)});
        popup_->setColumnWidth(column, width);
        columns += width;
    }
    int frame = 2 * popup_->frameWidth();
    // The container's left and right margins are added only when the view has a parent widget;
    // otherwise only the frame counts.
    if (QWidget* container = popup_->parentWidget()) {
        const QMargins margins = container->contentsMargins();
        frame += margins.left() + margins.right();
    }
    // A scroll bar's width is added whether or not a scroll bar shows.
    cmb_BackupFolder->setMinimumWidth(columns + frame +
                                      popup_->verticalScrollBar()->sizeHint().width());
}

void frm_BackupFolder::cmd_OK_Click() {
    // When confirm refuses the shown text, the window stays open for another choice.
    if (backupChoice::confirm(cmb_BackupFolder->currentText())) close();
}

namespace {

// The chooser window as the standby creation reaches it.
class WindowChooser final : public BackupChooser {
  public:
    void show() override { frm_BackupFolder::showWindow(); }
    bool isOpen() const override { return frm_BackupFolder::isOpen(); }
};

// One stateless adapter object serves the whole process.
WindowChooser windowChooser;

}  // namespace

void frm_BackupFolder::installAsChooser(bool install) {
    // Passing nullptr unregisters any chooser.
    setBackupChooser(install ? &windowChooser : nullptr);
}
