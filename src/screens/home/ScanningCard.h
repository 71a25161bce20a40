#pragma once

// The scanning card: what the scan (or an import, a re-match, an engine
// upgrade) is doing, with one bar per lane and the videos in hand. It follows
// the scan's progress by itself, so a progress tick redraws this card alone.
#include "screens/home/HomeCardViews.h"
#include "screens/home/logic/HomeShown.h"

#include <QHash>

class QHBoxLayout;
class QVariantAnimation;

namespace sonark {

class AppModel;
namespace kit {
class KeyedCards;
class KitButton;
class ViewBinding;
}  // namespace kit

// One lane: title, count and detail over a bar.
class LaneRow final : public QWidget {
    Q_OBJECT
public:
    explicit LaneRow(QWidget* parent = nullptr);
    void setLane(const HomeCards::Lane& lane);
    const HomeCards::Lane& lane() const { return lane_; }
    // The bar's fill now, in pixels.
    double fillWidth() const;
    QRect barRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    HomeCards::Lane lane_;
    double shownFraction_ = 0;  // the fill drawn now, easing towards lane_.fraction
    QVariantAnimation* easing_ = nullptr;
    QLabel* title_;
    QLabel* count_;
    QLabel* detail_;
};

// One video being read: its name over a small bar.
class InHand final : public QWidget {
    Q_OBJECT
public:
    explicit InHand(QWidget* parent = nullptr);
    void setItem(const ScanProgress::Item& item);
    double fillWidth() const;
    QSize sizeHint() const override { return {150, 22}; }
    QSize minimumSizeHint() const override { return {40, 22}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ScanProgress::Item item_;
};

class ScanningCard final : public kit::Card {
    Q_OBJECT
public:
    explicit ScanningCard(AppModel& model, QWidget* parent = nullptr);

    void refresh();
    kit::ViewBinding* binding() const { return binding_; }
    const homeview::ScanningShown& shown() const { return *shown_.last(); }
    kit::Eyebrow* eyebrow() const { return eyebrow_; }
    HomeFitLabel* headline() const { return headline_; }
    LaneRow* lane(const QString& id) const;
    QList<InHand*> inHand() const;
    QWidget* inHandRow() const { return inHandRow_; }
    QList<kit::KitButton*> buttons() const { return buttons_; }

private:
    AppModel& model_;
    kit::Eyebrow* eyebrow_;
    HomeFitLabel* headline_;
    QLabel* subtitle_;
    kit::KeyedCards* lanes_;
    QWidget* inHandRow_;
    QHBoxLayout* inHandLayout_;
    QHBoxLayout* buttonsRow_;
    QList<kit::KitButton*> buttons_;
    QList<HomeCards::Line> shownButtons_;
    bool firstEnabled_ = true;
    kit::ViewBinding* binding_;
    kit::Shown<homeview::ScanningShown> shown_;
};

}  // namespace sonark
