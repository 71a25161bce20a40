#pragma once

// The moment panel's plain half: which layers the player area shows by the
// player's fields, the handout line of the focused find (ring, percentage,
// failure), the drag-out setting's texts, and the rule that turns the focus
// moves of one turn into one load. Pure.
#include "exports/ClipHandout.h"
#include "model/exports/HandoutBoard.h"

#include <QString>

#include <optional>

namespace sonark {

class PlayerController;

namespace MomentLayers {

struct Layers {
    bool poster = false;
    bool soundFirst = false;
    bool spinner = false;
    std::optional<QString> problem;
    bool problemOnTop = false;  // while the sound-first bar shows
    bool fetchMore = false;     // only with a focused find

    bool operator==(const Layers&) const = default;
};
Layers layersOf(bool cued, bool soundFirst, bool buffering, const std::optional<QString>& problem, bool offerDirect,
                bool focused);
Layers layersOf(const PlayerController& player, bool focused);

inline const QString fetchMoreText =
    QStringLiteral("Still stalling? Let Sonark fetch more of this clip. More of it comes down than plays.");
inline const QString fetchMoreTitle = QStringLiteral("Fetch More");
inline const QString fetchMoreHelp = QStringLiteral(
    "Plays this clip straight from Dropbox, buffering 15 s ahead: faster to start on a slow connection, and more "
    "of it comes down than plays");
inline const QString spinnerRead = QStringLiteral("Waiting for the next seconds from Dropbox");

// The handout line of one find.
struct Line {
    enum class Kind { none, fetching, failed };
    Kind kind = Kind::none;
    QString text;
    double arc = 0;  // the share of the ring drawn, 0.03 to 1

    bool operator==(const Line&) const = default;
};
Line lineOf(const std::optional<HandoutBoard::State>& state);
// The ring's drawn share: the fraction held within 0.03 and 1.
double ringArc(double fraction);
inline const QString cancelTitle = QStringLiteral("Cancel");
inline const QString cancelHelp = QStringLiteral("Stops fetching this clip for the drop (Esc in the list)");
inline const QString tryAgainTitle = QStringLiteral("Try Again");
inline const QString tryAgainHelp = QStringLiteral("Fetches it again; once it is here, a drag drops it at once");
inline constexpr int lineMostLines = 2;

// The drag-out setting.
inline const QString settingLabel = QStringLiteral("Dragging a clip out gives");
QString optionTitle(ClipHandout::Mode mode);
// The paragraph under it; without a photo library it speaks of Dropbox only.
QString settingParagraph(bool photos);

// The loads of the one clip player: the focus moves of one turn give one
// load, of where the focus rests, played when the user's own pick moved it.
class Loads {
public:
    struct Load {
        QString clipID;
        bool play = false;
        bool operator==(const Load&) const = default;
    };
    // The panel came on screen with this focus: a load that does not play.
    std::optional<Load> shown(const std::optional<QString>& focused);
    // The focus at the end of a turn, and whether the user picked it: a load
    // when it moved to a find; none when it stayed or went to none.
    std::optional<Load> settled(const std::optional<QString>& focused, bool personPicked);

private:
    std::optional<QString> last_;
};

}  // namespace MomentLayers
}  // namespace sonark
