#pragma once

// The upper half of the clips pane: the song's header (artist, title, which
// clip is shown, how many videos on which releases), the one clip player
// with its layers (the Dropbox poster, the sound-first bar, the spinner, the
// problem), the offer to fetch more of a stalling clip, and for the focused
// find its handout line and details. It loads the player: every settled move
// of the focus loads the find where the focus rests (one load per turn, the
// last), played only when the user's own pick moved it.
#include "core/Rows.h"
#include "screens/finds/logic/FindDetailsTexts.h"
#include "screens/finds/logic/MomentLayers.h"
#include "screens/kit/ViewBinding.h"

#include <QWidget>

#include <functional>
#include <optional>

class QLabel;

namespace sonark {

class AppModel;
class DropboxPoster;
class ClipNotesBar;
class FindDetails;
class HandoutLine;
class PlayerView;
namespace kit {
class Eyebrow;
class KitButton;
}  // namespace kit

class MomentPanel final : public QWidget {
    Q_OBJECT
public:
    // How the panel loads the player; the model's player unless replaced.
    using Loader = std::function<void(const Clip& clip, bool play)>;

    MomentPanel(AppModel& model, QWidget* parent = nullptr);

    void setLoader(Loader loader) { loader_ = std::move(loader); }

    const FindDetailsTexts::Header& header() const { return header_; }
    const MomentLayers::Layers& layers() const { return layers_; }
    QLabel* titleLabel() const { return title_; }
    QLabel* positionLabel() const { return position_; }
    QLabel* countLabel() const { return count_; }
    QWidget* playerArea() const { return area_; }
    QWidget* spinner() const { return spinner_; }
    QLabel* problemLabel() const { return problem_; }
    QWidget* fetchMoreRow() const { return fetchMore_; }
    HandoutLine* handoutLine() const { return handout_; }
    FindDetails* details() const { return details_; }
    ClipNotesBar* notesBar() const { return notes_; }
    kit::ViewBinding* binding() const { return binding_; }

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();
    void refreshPlayer();
    void layOutArea();
    void load(const MomentLayers::Loads::Load& load);

    AppModel& model_;
    Loader loader_;
    MomentLayers::Loads loads_;
    FindDetailsTexts::Header header_;
    MomentLayers::Layers layers_;
    std::optional<Clip> focused_;
    qsizetype songHint_ = 0;  // where the chosen song was last found
    kit::Eyebrow* eyebrow_;
    QLabel* title_;
    QLabel* position_;
    QLabel* count_;
    QWidget* area_;
    PlayerView* player_;
    DropboxPoster* poster_;
    QWidget* soundBar_;
    QWidget* spinner_;
    QLabel* problem_;
    QWidget* fetchMore_;
    HandoutLine* handout_;
    FindDetails* details_;
    ClipNotesBar* notes_ = nullptr;
    QWidget* detailsColumn_;
    kit::ViewBinding* binding_;
};

}  // namespace sonark
