#pragma once

// The finds screen of found, release, new and toReview: the release header
// on a release's screen, then the first steps (no tracks, no footage) or the
// song list beside the clips pane. The window keeps one view while the screen
// moves among the four, so the clip table's focus state lives as long.
#include "screens/finds/logic/FindsContent.h"
#include "screens/kit/ViewBinding.h"

#include <QWidget>

class QFrame;
class QSplitter;
class QStackedWidget;

namespace sonark {

class AppModel;
class ClipsPane;
class Panels;
class ReleaseHeader;
class SongList;
namespace kit {
class EmptyState;
class KitButton;
}  // namespace kit

class FoundView final : public QWidget {
    Q_OBJECT
public:
    // The song list's least, first and most width; the clips pane's least.
    static constexpr int listLeast = 240;
    static constexpr int listFirst = 300;
    static constexpr int listMost = 340;
    static constexpr int clipsLeast = 460;

    FoundView(AppModel& model, Panels& panels, QWidget* parent = nullptr);

    FindsContent::Main content() const { return content_; }
    ReleaseHeader* header() const { return header_; }
    QFrame* headerLine() const { return line_; }
    QSplitter* panes() const { return panes_; }
    SongList* songList() const { return songs_; }
    ClipsPane* clipsPane() const { return clips_; }
    kit::EmptyState* catalogState() const { return catalog_; }
    kit::EmptyState* footageState() const { return footage_; }
    kit::KitButton* addTracksButton() const { return addTracks_; }
    kit::KitButton* addFootageButton() const { return addFootage_; }
    kit::KitButton* noFootageAddButton() const { return addFootage2_; }
    // True while keyboard focus is in the clip table (or was handed to it).
    bool clipsFocused() const { return clipsFocused_; }
    kit::ViewBinding* binding() const { return binding_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();
    void focusRequest();
    void selectionGone(bool none);

    AppModel& model_;
    Panels& panels_;
    FindsContent::Main content_ = FindsContent::Main::emptyCatalog;
    qsizetype songHint_ = 0;  // where the chosen song was last found
    ReleaseHeader* header_;
    QFrame* line_;
    QStackedWidget* stack_;
    kit::EmptyState* catalog_;
    kit::EmptyState* footage_;
    kit::KitButton* addTracks_;
    kit::KitButton* addFootage_;
    kit::KitButton* addFootage2_;
    QSplitter* panes_;
    SongList* songs_;
    ClipsPane* clips_;
    kit::ViewBinding* binding_;
    bool clipsFocused_ = false;
    // Whether no song was selected at the last look; none before the first.
    std::optional<bool> noSong_;
};

}  // namespace sonark
