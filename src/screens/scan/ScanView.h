#pragma once

// The scan screen: one scan watched from start to end (the headline and the
// count, the live strip, the finds, a card per lane family, notes, pause and
// stop), and the library's totals with Scan and Match Everything Again when
// no scan runs. Everything it shows comes from the model and the latest
// progress snapshot; every action is one model operation.
#include "screens/kit/ViewBinding.h"
#include "screens/player/Thumbnail.h"
#include "screens/scan/logic/ScanScreenModel.h"

#include <QHash>
#include <QPair>
#include <QScrollArea>

#include <functional>
#include <memory>

class QAction;
class QHBoxLayout;
class QLabel;
class QVBoxLayout;

namespace sonark {

class AppModel;
class LaneCard;
class LaneCardRow;
class LiveLevels;
class LiveStrip;
class KeyedGrid;
class ScanPictures;
namespace kit {
class Eyebrow;
class KitButton;
class Stat;
}  // namespace kit

struct ScanViewOptions {
    // The Scan menu's Pause/Resume and Stop: the buttons trigger them, so a
    // key and a click do one thing. None: the buttons call the model.
    QAction* pause = nullptr;
    QAction* stop = nullptr;
    // Tests: their own picture cache, thumbnails, levels and clock.
    std::shared_ptr<ScanPictures> pictures;
    ThumbnailSource thumbnails;
    std::shared_ptr<LiveLevels> levels;
    std::function<double()> awakeNow;
};

class ScanView final : public QScrollArea {
    Q_OBJECT
public:
    static constexpr int columnWidth = 1000;

    using Options = ScanViewOptions;

    explicit ScanView(AppModel& model, Options options = {}, QWidget* parent = nullptr);
    ~ScanView() override;

    const ScanScreenModel& shown() const;
    kit::ViewBinding* binding() const { return binding_; }
    LiveStrip* strip() const { return strip_; }
    LaneCardRow* laneRow() const { return laneRow_; }
    LaneCard* laneCard(scantexts::LaneKind kind) const;
    KeyedGrid* findCards() const { return finds_; }
    kit::KitButton* pauseButton() const { return pause_; }
    kit::KitButton* stopButton() const { return stop_; }
    kit::KitButton* scanButton() const { return scan_; }
    kit::KitButton* matchButton() const { return match_; }
    QWidget* showThemButton() const;

private:
    void refresh();
    void apply(const ScanScreenModel& m);
    void applyFinds(const ScanScreenModel& m);
    void rebuildClipIndex();

    AppModel& model_;
    Options options_;
    kit::ViewBinding* binding_;
    kit::Shown<ScanScreenModel> shown_;

    QWidget* column_;
    kit::Eyebrow* headline_;
    QLabel* count_;
    QLabel* third_;
    QVBoxLayout* dropboxLines_;

    QWidget* live_;
    LiveStrip* strip_;
    QWidget* findsSection_;
    QLabel* findsTotal_;
    QWidget* showThem_;
    KeyedGrid* finds_;
    LaneCardRow* laneRow_;
    QList<LaneCard*> laneCards_;
    QWidget* notes_;
    QVBoxLayout* notesLayout_;
    QList<ScanScreenModel::Note> notesShown_;

    QWidget* controls_;
    kit::KitButton* pause_;
    kit::KitButton* stop_;
    QLabel* pauseText_;
    QLabel* lanesLine_;
    QLabel* scanLine_;

    QWidget* idle_;
    QList<kit::Stat*> stats_;
    kit::KitButton* scan_;
    kit::KitButton* match_;
    QLabel* lastScan_;

    // Find cards look their clip up by (video, track), rebuilt when the
    // model's finds are stored again.
    QHash<QPair<QString, QString>, qsizetype> clipIndex_;
    qint64 clipIndexGen_ = -1;
};

}  // namespace sonark
