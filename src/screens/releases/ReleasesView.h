#pragma once

// The Releases screen: the label's releases, newest first, in one painted
// list under a header, with the card of waiting suggestions above it. A click
// or Return opens a release's page; the context menu (also by the menu key)
// edits it or sends its tracks to the phone.
#include "screens/kit/ViewBinding.h"
#include "screens/releases/logic/ReleaseRowText.h"
#include "screens/releases/logic/SuggestedCardModel.h"

#include <QAbstractListModel>
#include <QFrame>
#include <QListView>
#include <QScrollArea>

#include <functional>

class QLabel;
class QVBoxLayout;

namespace sonark {

class AppModel;
namespace kit {
class Card;
class Eyebrow;
class KitButton;
}  // namespace kit

// The releases as list rows: each row's texts worked out once per change.
class ReleaseListModel final : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { idRole = Qt::UserRole + 1, textRole };

    using QAbstractListModel::QAbstractListModel;
    // Same ids in the same order: only rows whose texts changed are told;
    // otherwise the list is reset.
    void setReleases(const QList<ReleaseGroup>& releases);
    const ReleaseRowText& rowText(int row) const { return rows_.at(row); }
    // The number column: 44 wide, or as wide as the longest number (at most 96).
    int numberWidth() const { return numberWidth_; }
    QString idAt(int row) const { return ids_.value(row); }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    QStringList ids_;
    QList<ReleaseRowText> rows_;
    int numberWidth_ = 44;
};

// The list itself: as tall as its rows (the screen scrolls, not the list).
class ReleaseList final : public QListView {
    Q_OBJECT
public:
    static constexpr int rowHeight = 56;   // 10 + name, 2, detail + 10, and the divider
    explicit ReleaseList(QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

signals:
    void openAsked(const QString& releaseID);
    void menuAsked(const QString& releaseID, const QPoint& global);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
};

// The card of waiting suggestions: the Home cards' lines about releases and
// "Review Suggestions". Hidden while no line waits.
class SuggestedCard final : public QFrame {
    Q_OBJECT
public:
    explicit SuggestedCard(AppModel& model, QWidget* parent = nullptr);
    void apply(const SuggestedCardModel& card);
    const SuggestedCardModel& shownModel() const { return shown_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    AppModel& model_;
    SuggestedCardModel shown_;
    kit::Eyebrow* eyebrow_;
    QVBoxLayout* lines_;
    kit::KitButton* review_;
    QLabel* sure_;
};

class ReleasesView final : public QScrollArea {
    Q_OBJECT
public:
    static constexpr int mostWidth = 1000;
    explicit ReleasesView(AppModel& model, QWidget* parent = nullptr);

    // "Add Tracks Folder…": the window's open panel for track folders.
    std::function<void()> chooseTrackFolders;

    kit::ViewBinding* binding() const { return binding_; }
    ReleaseList* list() const { return list_; }
    ReleaseListModel* rows() const { return rows_; }
    SuggestedCard* suggestedCard() const { return card_; }
    // The context menu of a release, as the list opens it (tests open it here).
    QMenu* menuFor(const QString& releaseID);

private:
    void refresh();

    AppModel& model_;
    kit::ViewBinding* binding_;
    QLabel* headline_;
    SuggestedCard* card_;
    kit::Card* listCard_;
    ReleaseList* list_;
    ReleaseListModel* rows_;
    kit::Card* emptyCard_;
};

}  // namespace sonark
