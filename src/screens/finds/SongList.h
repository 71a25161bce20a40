#pragma once

// The left pane of the finds screen: the current screen's songs under their
// artists, one painted 58 px row per song, "No tracks here" over an empty
// list, and on a release's screen the rows' release decisions. Choosing a row
// chooses the song (AppModel::selectSong); the list itself keeps nothing.
#include "screens/finds/ShapedLines.h"
#include "screens/finds/SongListModel.h"

#include <QByteArray>
#include <QHash>
#include <QListView>
#include <QPixmap>
#include <QStyledItemDelegate>
#include <QWidget>

class QLabel;
class QMenu;

namespace sonark {

class AppModel;
namespace kit {
class ViewBinding;
}

class SongRowDelegate final : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int rowHeight = 58;
    static constexpr int headerHeight = 30;

    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // The rows' texts as shaped so far (tests and the bench read it).
    const ShapedLines& lines() const { return lines_; }

private:
    // Rows repainted with the texts they had are drawn from their shapes.
    mutable ShapedLines lines_;
    // Each waveform's bars drawn once into a picture, keyed by the levels, the
    // size, the scale and the colour: a repaint draws a picture per row, not
    // a rounded bar per level (the bars were a third of a repaint).
    mutable QHash<QByteArray, QPixmap> tiles_;
};

// The list view: no type-ahead (a stray letter never moves the choice), and a
// song row drags as a track.
class SongListView final : public QListView {
    Q_OBJECT
public:
    // What dragging the current row carries: the song's id, and the row's
    // title line for the drag's picture. None off a song.
    struct SongDrag {
        QStringList ids;
        QString title;
    };

    using QListView::QListView;
    void keyboardSearch(const QString&) override {}
    std::optional<SongDrag> songDrag() const;

protected:
    void startDrag(Qt::DropActions supportedActions) override;
};

class SongList final : public QWidget {
    Q_OBJECT
public:
    explicit SongList(AppModel& model, QWidget* parent = nullptr);

    SongListView* view() const { return view_; }
    SongListModel* listModel() const { return list_; }
    QLabel* emptyText() const { return empty_; }
    kit::ViewBinding* binding() const { return binding_; }
    // Fills `menu` with the release decisions for the row (none: empty
    // space); false when the screen has no menu for rows.
    bool fillMenu(QMenu* menu, std::optional<int> row);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();
    void mirrorSelection();
    void chosen();
    void placeEmpty();

    AppModel& model_;
    SongListView* view_;
    SongListModel* list_;
    QLabel* empty_;
    kit::ViewBinding* binding_;
    // Set while the list follows the model: its selection changes call nothing.
    bool following_ = false;
    // Counts the model's new waveforms and catalogs, which change the rows' texts.
    qint64 textsChanges_ = 0;
};

}  // namespace sonark
