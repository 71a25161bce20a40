#pragma once

// The Home screen's simpler cards: the header with the greeting and the
// totals, the needs-you card, the sources card and the quick actions. Each
// is given its lines (the Home view works them out once per refresh) and a
// `Follow` that carries out a pressed line's link; none keeps model data.
#include "screens/home/HomeLink.h"
#include "screens/home/logic/HomeShown.h"
#include "screens/kit/Components.h"
#include "screens/kit/ViewBinding.h"

#include <QAbstractButton>
#include <QHash>
#include <QLabel>

class QGridLayout;
class QHBoxLayout;

namespace sonark {

namespace kit {
class KeyedCards;
}

// A one-line label that first shrinks its font (down to `least` of its size)
// and only then cuts its text; text() stays whole.
class HomeFitLabel final : public QLabel {
    Q_OBJECT
public:
    HomeFitLabel(const QFont& font, const Shade& shade, double least = 0.7, QWidget* parent = nullptr);
    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;
    // The font size the text is drawn at now, as a share of the full size.
    double drawnScale() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double least_;
};

// A flat text button: its title in one font and shade, nothing else.
class HomeTextButton final : public QAbstractButton {
    Q_OBJECT
public:
    HomeTextButton(const QString& text, const QFont& font, const Shade& shade, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    // A chevron after the text (the "All finds" link).
    void setChevron(bool on);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Shade shade_;
    bool chevron_ = false;
};

class HomeHeader final : public QWidget {
    Q_OBJECT
public:
    HomeHeader(HomeLink::Follow follow, QWidget* parent = nullptr);
    void show(const homeview::Header& header);
    HomeFitLabel* greeting() const { return greeting_; }
    // The totals' buttons, in order.
    QList<HomeTextButton*> totals() const { return totals_; }

private:
    HomeLink::Follow follow_;
    HomeFitLabel* greeting_;
    QHBoxLayout* totalsRow_;
    QList<HomeTextButton*> totals_;
    kit::Shown<homeview::Header> shown_;
};

// A card listing Home lines as rows, each kept by its id.
class HomeListCard : public kit::Card {
    Q_OBJECT
public:
    HomeListCard(const QString& eyebrow, const QString& empty, const QString& accessibleName, HomeLink::Follow follow,
                 QWidget* parent = nullptr);
    void showRows(const homeview::ListRows& rows);
    HomeLink* row(const QString& id) const;
    QStringList rowIDs() const;

protected:
    HomeLink::Follow follow_;

private:
    QLabel* empty_;
    kit::KeyedCards* rows_;
    kit::Shown<homeview::ListRows> shown_;
};

// "Needs you": folds from seven lines on; its "more" row unfolds the list
// for as long as the card lives (Home is built anew on each visit).
class NeedsYouCard final : public HomeListCard {
    Q_OBJECT
public:
    NeedsYouCard(HomeLink::Follow follow, QWidget* parent = nullptr);
    void setLines(const QList<HomeCards::Line>& lines, bool dropboxAvailable);
    bool unfolded() const { return unfolded_; }

private:
    QList<HomeCards::Line> lines_;
    bool dropboxAvailable_ = true;
    bool unfolded_ = false;
};

class SourcesCard final : public HomeListCard {
    Q_OBJECT
public:
    SourcesCard(HomeLink::Follow follow, QWidget* parent = nullptr);
    void setLines(const QList<HomeCards::Line>& lines, bool dropboxAvailable);
};

// One quick action: a symbol, the text and, at the trailing edge, the detail.
class ActionTile final : public QAbstractButton {
    Q_OBJECT
public:
    explicit ActionTile(QWidget* parent = nullptr);
    void setTile(const homeview::Tile& tile);
    const homeview::Tile& tile() const { return tile_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    homeview::Tile tile_;
    QLabel* detail_;
};

class ActionsCard final : public kit::Card {
    Q_OBJECT
public:
    ActionsCard(HomeLink::Follow follow, QWidget* parent = nullptr);
    void setTiles(const QList<homeview::Tile>& tiles);
    ActionTile* tile(const QString& id) const { return tiles_.value(id); }

private:
    HomeLink::Follow follow_;
    QGridLayout* grid_;
    QHash<QString, ActionTile*> tiles_;
    QStringList order_;
};

}  // namespace sonark
