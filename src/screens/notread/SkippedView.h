#pragma once

// The Not Read screen: the videos the library knows but has not read, in
// groups by why, each with what the user can do about it. One tree view over
// one item model: per group a header row (its title, count and button), a
// disclosure row whose children are the group's videos, and a note row
// spanning the width. The button is painted, and pressed by a click or by
// Return on the focused header; there is no widget per row.
#include "results/SkipGroup.h"
#include "screens/kit/LatestAsk.h"
#include "screens/notread/logic/NotReadTexts.h"

#include <QAbstractItemModel>
#include <QStyledItemDelegate>
#include <QWidget>

#include <functional>

class QLabel;
class QMenu;
class QTreeView;

namespace sonark {

class AppModel;
namespace kit {
class EmptyState;
class ViewBinding;
}  // namespace kit

// The groups as one tree. Top-level rows come in threes per group: header,
// disclosure, note; a disclosure row's children are the group's videos.
class SkippedTreeModel final : public QAbstractItemModel {
    Q_OBJECT
public:
    enum class Part { header, disclosure, note, video };
    static constexpr int partRole = Qt::UserRole + 1;     // int(Part)
    static constexpr int kindRole = Qt::UserRole + 2;     // the group kind's raw value
    static constexpr int buttonRole = Qt::UserRole + 3;   // the header's button title, empty for none
    static constexpr int placeRole = Qt::UserRole + 4;    // a video's place
    static constexpr int reasonRole = Qt::UserRole + 5;   // a video's reason, empty when not shown
    static constexpr int sizeRole = Qt::UserRole + 6;     // a video's size text, empty for 0
    static constexpr int idRole = Qt::UserRole + 7;       // a video's id

    struct Video {
        QString id;
        QString name;
        QString place;
        QString reason;
        QString size;
        bool operator==(const Video&) const = default;
    };
    struct Group {
        SkipGroup::Kind kind = SkipGroup::Kind::other;
        QString header;
        QString button;
        QString disclosure;
        QString note;
        QList<Video> videos;
        bool operator==(const Group&) const = default;
    };

    using QAbstractItemModel::QAbstractItemModel;
    // New groups: a reset only when they differ from the ones shown.
    bool setGroups(QList<Group> groups);
    const QList<Group>& groups() const { return groups_; }
    QModelIndex headerIndex(int group) const { return index(group * 3, 0); }
    QModelIndex disclosureIndex(int group) const { return index(group * 3 + 1, 0); }
    QModelIndex noteIndex(int group) const { return index(group * 3 + 2, 0); }

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    QList<Group> groups_;
};

class SkippedDelegate final : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit SkippedDelegate(QTreeView* view);
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // Where a header row's button is drawn.
    static QRect buttonRect(const QRect& row, const QString& title);

private:
    QTreeView* view_;
};

class SkippedView final : public QWidget {
    Q_OBJECT
public:
    // `openSettings` opens the Settings window ("Open Settings…").
    explicit SkippedView(AppModel& model, std::function<void()> openSettings = {}, QWidget* parent = nullptr);

    QTreeView* list() const { return list_; }
    SkippedTreeModel* tree() const { return tree_; }
    kit::ViewBinding* binding() const { return binding_; }
    kit::EmptyState* emptyState() const { return empty_; }
    const notread::Expansion& expansion() const { return expansion_; }
    QMenu* rowMenu() const { return menu_; }

    // Presses the button of the group at `group` (a click or Return on its header).
    void pressButton(int group);
    // What the row menu does, for the ids it was opened on.
    void tryAgain(const QStringList& ids);
    void revealVideos(const QStringList& ids);
    // Opens the row menu for the selected videos at `globalPos`.
    void openRowMenu(const QPoint& globalPos);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();
    // Shows groups built from one list of videos: the groups' order is what
    // the tree's rows and the buttons' group numbers follow.
    void showGroups(QList<SkipGroup> groups, QList<SkippedTreeModel::Group> shown);
    void applyExpansion();
    QList<VideoRow> videosWithIDs(const QStringList& ids) const;
    QStringList selectedIDs() const;

    AppModel& model_;
    std::function<void()> openSettings_;
    QLabel* title_ = nullptr;
    QLabel* summary_ = nullptr;
    QTreeView* list_ = nullptr;
    SkippedTreeModel* tree_ = nullptr;
    kit::EmptyState* empty_ = nullptr;
    QMenu* menu_ = nullptr;
    QStringList menuIDs_;
    kit::ViewBinding* binding_ = nullptr;
    QList<SkipGroup> groups_;
    kit::LatestAsk groupAsks_;
    notread::Expansion expansion_;
    bool applying_ = false;
};

}  // namespace sonark
