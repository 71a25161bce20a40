#pragma once

// The sidebar: one list of the window's screens over a SidebarModel, painted
// by SidebarDelegate, with the status card and the data-folder note under it.
#include "screens/window/logic/SidebarRows.h"
#include "screens/window/logic/SidebarStatus.h"

#include <QAbstractListModel>
#include <QFrame>
#include <QStyledItemDelegate>
#include <QTreeView>

#include <functional>

class QLabel;
class QProgressBar;
class QToolButton;

namespace sonark {

class AppModel;
namespace kit {
class ViewBinding;
}

// The rows as an item model. A refresh keeps each row's place by its id: a
// changed row sends dataChanged, new and gone rows are inserted and removed,
// never a reset (which would lose the selection and the scroll).
class SidebarModel final : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { HelpRole = Qt::UserRole + 1, IdRole };

    using QAbstractListModel::QAbstractListModel;
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    void setRows(const QList<SidebarRow>& rows);
    const QList<SidebarRow>& rows() const { return rows_; }
    const SidebarRow* rowAt(int i) const { return i >= 0 && i < rows_.size() ? &rows_[i] : nullptr; }
    int rowOf(const QString& id) const;

private:
    QList<SidebarRow> rows_;
};

class SidebarDelegate final : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // Where a row's disclosure chevron sits, in the row's rectangle.
    static QRect chevronRect(const QRect& row);
};

// The card at the bottom of the sidebar while long work runs.
class StatusCard final : public QFrame {
    Q_OBJECT
public:
    StatusCard(AppModel& model, QAction* scan, QWidget* parent = nullptr);
    void refresh();
    QToolButton* pauseButton() const { return pause_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    AppModel& model_;
    QAction* scan_;
    QWidget* dot_;
    QLabel* title_;
    QToolButton* pause_;
    QProgressBar* bar_;
    QLabel* detail_;
    bool paused_ = false;
};

class Sidebar final : public QWidget {
    Q_OBJECT
public:
    static inline const QString releasesOpenKey = QStringLiteral("sidebarReleasesOpen");
    static inline const QString artistsOpenKey = QStringLiteral("sidebarArtistsOpen");

    Sidebar(AppModel& model, QAction* scan, QWidget* parent = nullptr);

    QTreeView* list() const { return list_; }
    SidebarModel* rows() const { return rows_; }
    StatusCard* statusCard() const { return card_; }
    QLabel* dataFolderNote() const { return note_; }
    // The context menu of a release row ("Edit…", "Send to iPhone…"); none for other rows.
    QMenu* releaseMenu(int row);
    // Flips a row's disclosure, as a click on its chevron does.
    void toggleDisclosure(int row);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();
    void showScreen();
    void picked(const QModelIndex& index);
    bool flag(const QString& key) const;

    AppModel& model_;
    QAction* scan_;
    QTreeView* list_;
    SidebarModel* rows_;
    StatusCard* card_;
    QLabel* note_;
    kit::ViewBinding* binding_;
    bool selecting_ = false;
};

}  // namespace sonark
