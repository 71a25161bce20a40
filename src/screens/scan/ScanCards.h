#pragma once

// The cards of the scan screen: a grid that keeps one widget per key, the
// video tiles, the lane cards and the find cards. Each is set from plain
// values and keeps no state of the scan beyond what it was last shown.
#include "core/Rows.h"
#include "playback/PictureAsk.h"
#include "scan/ScanProgress.h"
#include "screens/kit/logic/Palette.h"
#include "screens/player/Thumbnail.h"
#include "screens/scan/logic/ScanScreenModel.h"

#include <QFrame>
#include <QHash>
#include <QLabel>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <optional>

class QBoxLayout;

namespace sonark {

class BlockBar;
class ScanPictures;
class ItemTilePicture;

// Widgets in an adaptive grid: as many columns of at least `minColumn` as fit,
// sharing the width. A key seen before keeps its widget (and whatever it
// holds); new keys get one from `make`, keys gone lose theirs.
class KeyedGrid final : public QWidget {
    Q_OBJECT
public:
    KeyedGrid(int minColumn, int spacing, QWidget* parent = nullptr);

    using Make = std::function<QWidget*(const QString& key)>;
    void setKeys(const QStringList& keys, const Make& make);
    QWidget* widget(const QString& key) const { return widgets_.value(key); }
    const QStringList& keys() const { return keys_; }
    int columns() const { return columnsFor(width()); }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    int columnsFor(int width) const;
    int place(int width, bool apply) const;

    int minColumn_;
    int spacing_;
    QStringList keys_;
    QHash<QString, QWidget*> widgets_;
};

// A one-line label that shortens its text in the middle to fit.
class MiddleLabel final : public QLabel {
    Q_OBJECT
public:
    MiddleLabel(const QFont& font, const Shade& shade, Qt::TextElideMode mode = Qt::ElideMiddle, QWidget* parent = nullptr);
    void setFullText(const QString& text);
    const QString& fullText() const { return full_; }
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void fit();
    QString full_;
    Qt::TextElideMode mode_;
};

// One video in hand: its picture area, its name, its stage and percentage.
// A local video's still picture is asked for after a short delay; the ask
// lives and dies with the tile.
class ItemTile final : public QFrame {
    Q_OBJECT
public:
    ItemTile(const Shade& tint, ScanPictures& pictures, PictureAsk::After after, QWidget* parent = nullptr);
    void setItem(const ScanProgress::Item& item);
    ItemTilePicture* picture() const { return picture_; }
    PictureAsk* pictureAsk() const { return ask_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ScanPictures& pictures_;
    PictureAsk::After after_;
    QPointer<PictureAsk> ask_;
    ItemTilePicture* picture_;
    MiddleLabel* name_;
    MiddleLabel* stage_;
    QLabel* percent_;
    ScanProgress::Item item_;
};

// One lane family of the scan: status, numbers, blocks and the videos in hand.
class LaneCard final : public QFrame {
    Q_OBJECT
public:
    using MakeTile = std::function<ItemTile*(const Shade& tint)>;
    LaneCard(scantexts::LaneKind kind, MakeTile makeTile, QWidget* parent = nullptr);
    void setCard(const LaneCardModel& card);
    scantexts::LaneKind kind() const { return kind_; }
    KeyedGrid* tiles() const { return tiles_; }
    BlockBar* bar() const { return bar_; }
    static const Shade& tintOf(scantexts::LaneKind kind);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    scantexts::LaneKind kind_;
    MakeTile makeTile_;
    QLabel* status_;
    QLabel* done_;
    QLabel* of_;
    QLabel* pace_;
    BlockBar* bar_;
    QWidget* lowSpace_;
    QLabel* lowSpaceText_;
    KeyedGrid* tiles_;
    QLabel* more_;
    QLabel* idle_;
};

// A find of the running scan: the clip's picture when the library has the
// clip, the track, the artist and where it was heard.
class FindCard final : public QFrame {
    Q_OBJECT
public:
    FindCard(ThumbnailSource thumbnails, QWidget* parent = nullptr);
    void setFind(const ScanProgress::Find& find, const std::optional<TrackRow>& track, const std::optional<Clip>& clip);
    Thumbnail* thumbnail() const { return thumbnail_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ThumbnailSource thumbnails_;
    QWidget* placeholder_;
    Thumbnail* thumbnail_ = nullptr;
    MiddleLabel* title_;
    QLabel* artist_;
    MiddleLabel* heard_;
    bool remote_ = false;
};

// The lane cards side by side when a row of them fits at `minWidth` each,
// else one above the other.
class LaneCardRow final : public QWidget {
    Q_OBJECT
public:
    explicit LaneCardRow(QWidget* parent = nullptr);
    void setCards(const QList<LaneCard*>& cards, int minWidth);
    bool stacked() const;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void arrange(int width);
    QBoxLayout* layout_;
    QList<LaneCard*> cards_;
    int count_ = 0;
    int minWidth_ = 340;
};

}  // namespace sonark
