#pragma once

// The table of the chosen song's finds under the moment panel. Its selection
// is the model's chosen finds (every change the user makes is one
// selectClips; a change of the model's is only shown), its order the model's
// clip order (a click on "Clip", "Filmed" or "Confidence" re-sorts), a right
// click offers the answers, the file manager and the exports, a double click
// or Return plays, Esc stops handout fetches, and a row dragged out hands the
// find out as a file. The current find's row is brought to the middle when
// it is not fully visible. Pictures are asked only for rows on screen.
#include "screens/finds/ClipTableModel.h"
#include "screens/kit/ViewBinding.h"
#include "screens/player/Thumbnail.h"

#include <QHash>
#include <QImage>
#include <QTableView>

#include <memory>
#include <optional>

class QMenu;
class QMimeData;

namespace sonark {

class AppModel;
class HandoutBoard;
struct ClipTablePicture;

class ClipTable final : public QTableView {
    Q_OBJECT
public:
    static constexpr int rowHeight = 44;

    explicit ClipTable(AppModel& model, QWidget* parent = nullptr, ThumbnailSource thumbnails = {});
    ~ClipTable() override;

    ClipTableModel* rowsModel() const { return rows_; }
    kit::ViewBinding* binding() const { return binding_; }
    // The song shown; none when no song is chosen.
    const std::optional<QString>& songID() const { return songID_; }
    QString songTitle() const { return songTitle_; }

    // The context menu's items for a click on `clicked` (none: empty space).
    void fillMenu(QMenu& menu, const std::optional<QString>& clicked);
    // Plays the first find of the song, in its stored order, whose key is in `ids`.
    void playChosen(const QSet<QString>& ids);
    // Esc: stops every handout fetch while one runs; else nothing.
    bool cancelFetches();
    // The drag data of a row, starting its handout when not ready (tests).
    QMimeData* dragData(int row);
    // Pictures asked and held now (tests): rows off screen hold none.
    int picturesAsked() const { return int(tickets_.size()); }
    // Scrolls posted (tests).
    int scrolls() const { return scrolls_; }

    // Whether the once-a-run sweep of old handouts has started.
    static bool swept();
    static void forgetSweepForTests();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void startDrag(Qt::DropActions supported) override;
    void showEvent(QShowEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void resizeEvent(QResizeEvent* event) override;

public:
    void keyboardSearch(const QString&) override {}  // no type-ahead

    // The painter of cells (the delegate asks).
    const QImage* picture(int row);

private:
    void refresh();
    void applySelection();
    void userSelectionChanged();
    void follow();
    void dropHiddenPictures();

    AppModel& model_;
    HandoutBoard& board_;
    ThumbnailSource thumbnails_;
    ClipTableModel* rows_;
    kit::ViewBinding* binding_;
    std::optional<QString> songID_;
    qsizetype songHint_ = 0;  // where the chosen song was last found
    QString songTitle_;
    bool applying_ = false;
    // The scroll probe: the last (row, token) acted on.
    std::optional<int> askedRow_;
    std::optional<QString> askedToken_;
    int scrolls_ = 0;
    QHash<QString, std::shared_ptr<ClipTablePicture>> tickets_;
};

}  // namespace sonark
