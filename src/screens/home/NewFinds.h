#pragma once

// The new-finds strip: the newest finds as a row of picture tiles that can
// be answered from the keyboard without leaving Home. The selection lives in
// the model (homeSelection); the strip only asks the model to change it.
#include "screens/home/HomeCardViews.h"
#include "screens/home/logic/FindStrip.h"
#include "screens/player/Thumbnail.h"

#include <QHash>
#include <QPointer>
#include <QScrollArea>

class QParallelAnimationGroup;
class QPropertyAnimation;

namespace sonark {

class AppModel;
namespace kit {
class Dot;
class ViewBinding;
}

// The find's picture, filling the space it is given (cut to cover it), else
// the symbol of where the find lives. The picture is asked for with a ticket
// per find; a tile that goes drops its ticket, which stops the making.
class TilePicture final : public QWidget {
    Q_OBJECT
public:
    TilePicture(ThumbnailSource source, QWidget* parent = nullptr);
    void setClip(const Clip& clip);
    const std::optional<QImage>& image() const { return image_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    SourceRow::Kind kind_ = SourceRow::Kind::videoFolder;
    std::optional<QImage> image_;
    ThumbnailAsk* ask_;
};

// Where in the video the find is heard: start, a bar with the heard stretch
// and a marker, and the video's length.
class WhereInVideo final : public QWidget {
    Q_OBJECT
public:
    explicit WhereInVideo(QWidget* parent = nullptr);
    void setClip(const Clip& clip);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    // The bar's rectangle inside the widget.
    QRectF barRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Clip clip_;
    QString start_;
    QString end_;
};

class FindTile final : public QWidget {
    Q_OBJECT
public:
    FindTile(AppModel& model, ThumbnailSource source, QWidget* parent = nullptr);
    void setFind(const Clip& clip, bool isNew, bool selected);
    // Lays the tile out `width` pixels wide.
    void fitWidth(int width);
    const Clip& clip() const { return clip_; }
    bool selected() const { return selected_; }
    bool hovered() const { return hover_; }
    bool buttonsShown() const;
    TilePicture* picture() const { return picture_; }
    QList<QAbstractButton*> buttons() const { return buttons_; }

signals:
    void clicked(const QString& key);
    void doubleClicked(const QString& key);
    void menuAsked(const QString& key, const QPoint& global);

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeOverlay(int tileWidth);

    AppModel& model_;
    Clip clip_;
    bool isNew_ = false;
    bool selected_ = false;
    bool hover_ = false;
    QWidget* frame_;
    TilePicture* picture_;
    kit::NewBadge* badge_;
    QWidget* buttonRow_;
    QList<QAbstractButton*> buttons_;
    QLabel* title_;
    kit::Dot* confidenceDot_;
    QLabel* confidence_;
    QLabel* artist_;
    WhereInVideo* where_;
};

class NewFinds final : public QWidget {
    Q_OBJECT
public:
    NewFinds(AppModel& model, ThumbnailSource source = {}, QWidget* parent = nullptr);

    void refresh();
    kit::ViewBinding* binding() const { return binding_; }
    int columns() const { return homeview::stripColumns(width_); }
    double measuredWidth() const { return width_; }
    FindTile* tile(const QString& key) const { return tiles_.value(key); }
    QStringList tileKeys() const { return order_; }
    QScrollArea* row() const { return scroll_; }
    QLabel* countNote() const { return note_; }
    QLabel* emptyLine() const { return empty_; }
    // The tile's context menu, as it would open (tests read its items).
    QMenu* menuFor(const QString& key);
    // Where each listed tile stands once the moves under way end.
    QRect placeOf(const QString& key) const { return placed_.value(key); }
    // Tiles and the row on their way after a change of the list or the
    // selection (motion on only); gone tiles stay until their fade ends.
    bool listMoving() const;
    QList<FindTile*> leavingTiles() const;
    QPropertyAnimation* scrollMotion() const { return scrollMotion_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void layoutTiles(const QList<FindTile*>& arriving, const QList<FindTile*>& leaving, bool animate);
    void finishListMotion();
    void followSelection();

    AppModel& model_;
    ThumbnailSource source_;
    double width_ = 1000;
    QLabel* note_;
    QLabel* empty_;
    QScrollArea* scroll_;
    QWidget* strip_;
    QHash<QString, FindTile*> tiles_;
    QStringList order_;
    std::optional<QString> lastSelection_;
    QHash<QString, QRect> placed_;
    int contentWidth_ = 0;
    QParallelAnimationGroup* listMotion_ = nullptr;
    QList<QPointer<FindTile>> leaving_;
    QPropertyAnimation* scrollMotion_;
    kit::ViewBinding* binding_;
};

}  // namespace sonark
