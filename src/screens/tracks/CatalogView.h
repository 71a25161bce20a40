#pragma once

// The Tracks screen: the catalog's reference tracks in one sortable table
// with how each is filed into releases, under a header of figures (and the
// import under way) and, while the release plan has something to say, a
// banner leading to the suggestions. The table's menu (also on the menu key)
// edits the chosen tracks; its sheet names their artist and release; removing
// asks first, with counts read off the main thread.
#include "screens/kit/LatestAsk.h"
#include "screens/tracks/logic/CatalogRows.h"
#include "screens/tracks/RenameSheet.h"
#include "screens/tracks/logic/TrackMenu.h"

#include <QMessageBox>
#include <QPointer>
#include <QSet>
#include <QWidget>

#include <memory>

class QCheckBox;
class QLabel;
class QMenu;
class QProgressBar;
class QStackedLayout;
class QTableView;

namespace sonark {

class AppModel;
class CatalogTableModel;
class Panels;
namespace kit {
class EmptyState;
class KitButton;
class ViewBinding;
}  // namespace kit

class CatalogView final : public QWidget {
    Q_OBJECT
public:
    // `panels`: the open panels of "Add Tracks Folder…" and "Add Tracks…";
    // none: those buttons do nothing.
    CatalogView(AppModel& model, std::shared_ptr<Panels> panels, QWidget* parent = nullptr);
    ~CatalogView() override;

    QTableView* table() const { return table_; }
    CatalogTableModel* tableModel() const { return rows_; }
    kit::ViewBinding* binding() const { return binding_; }
    QMenu* trackMenu() const { return menu_; }
    RenameSheet* renameSheet() const { return renaming_; }
    QMessageBox* removalQuestion() const { return removing_; }
    QWidget* banner() const { return banner_; }
    kit::EmptyState* emptyState() const { return empty_; }
    const QSet<QString>& selection() const { return selection_; }

    // Opens the track menu for `ids` at `globalPos` (the table's context menu
    // and the menu key come here).
    void openTrackMenu(const QSet<QString>& ids, const QPoint& globalPos);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();
    void applyRows();
    void showRows(std::vector<tracks::CatalogRow> rows);
    void restoreSelection();
    void selectionChangedByUser();
    void headerClicked(int column);
    void fillMenu(QMenu* menu);
    void addItems(QMenu* menu, const QList<tracks::TrackMenuItem>& items);
    void run(const tracks::TrackMenuItem& item);
    void openRenameSheet(const QSet<QString>& ids);
    void askRemoval(const QStringList& ids);
    void contextMenuAt(const QPoint& pos);

    AppModel& model_;
    std::shared_ptr<Panels> panels_;
    kit::ViewBinding* binding_ = nullptr;

    // The header.
    QLabel* count_ = nullptr;
    QWidget* importBlock_ = nullptr;
    QLabel* importLine_ = nullptr;
    QProgressBar* importBar_ = nullptr;
    QLabel* importFile_ = nullptr;
    // The banner.
    QWidget* banner_ = nullptr;
    QLabel* summary_ = nullptr;
    QCheckBox* unfiledOnly_ = nullptr;
    kit::KitButton* review_ = nullptr;
    // The table and what covers it while the catalog is empty.
    QStackedLayout* tableStack_ = nullptr;
    QTableView* table_ = nullptr;
    CatalogTableModel* rows_ = nullptr;
    kit::EmptyState* empty_ = nullptr;

    // View state.
    QSet<QString> selection_;
    QList<tracks::SortOrder> order_ = tracks::defaultOrder();
    QMenu* menu_ = nullptr;
    QSet<QString> menuIDs_;
    QPointer<RenameSheet> renaming_;
    QPointer<QMessageBox> removing_;
    kit::LatestAsk removalAsks_;
    kit::LatestAsk rowAsks_;
    bool applying_ = false;
};

}  // namespace sonark
