/*
 * Turns the state of the player, a handout and the focus into plain values for the moment panel to
 * draw. The free functions keep nothing between calls. Loads alone has memory, the focus it was
 * last given, so it needs shown when the panel appears and settled at the end of a turn for its
 * comparison to hold.
 */
#include "screens/finds/logic/MomentLayers.h"

#include "model/player/PlayerController.h"
#include "model/review/FindTexts.h"

#include <algorithm>

namespace sonark::MomentLayers {

Layers layersOf(bool cued, bool soundFirst, bool buffering, const std::optional<QString>& problem, bool offerDirect,
                bool focused) {
    Layers l;
    l.poster = cued;
    l.soundFirst = soundFirst;
    l.spinner = buffering;
    l.problem = problem;
    // Both parts are required: a problem without the sound-first bar is still passed on in
    // l.problem, but not marked as on top.
    l.problemOnTop = problem.has_value() && soundFirst;
    l.fetchMore = offerDirect && focused;
    return l;
}

Layers layersOf(const PlayerController& player, bool focused) {
    return layersOf(player.cued().has_value(), player.soundFirst(), player.buffering(), player.problem(),
                    player.offerDirect(), focused);
}

double ringArc(double fraction) { return std::max(0.03, std::min(fraction, 1.0)); }

Line lineOf(const std::optional<HandoutBoard::State>& state) {
    if (!state) return {};
    if (const auto* fetching = std::get_if<HandoutBoard::Fetching>(&*state))
        return Line{Line::Kind::fetching, handoutProgressText(fetching->progress), ringArc(fetching->progress)};
    // A failure bypasses ringArc, so its arc is a true 0 and not the 0.03 floor.
    if (const auto* failed = std::get_if<HandoutBoard::Failed>(&*state))
        return Line{Line::Kind::failed, QStringLiteral("Couldn't fetch this clip: ") + failed->reason, 0};
    return {};
}

QString optionTitle(ClipHandout::Mode mode) {
    return mode == ClipHandout::Mode::whole ? QStringLiteral("The whole file") : QStringLiteral("The moment (30 s)");
}

QString settingParagraph(bool photos) {
    if (photos)
        return QStringLiteral(
            "Drag a clip from the list onto the File Manager, Mail, WhatsApp or an editor and it lands as a file, "
            "named for its track and night. A clip in Dropbox or iCloud is fetched first (for Dropbox, the moment "
            "only). Sonark never downloads whole videos from Dropbox; a Photos clip only in iCloud is downloaded for "
            "the drop. Nothing is written next to your footage.");
    return QStringLiteral(
        "Drag a clip from the list onto the File Manager, Mail, WhatsApp or an editor and it lands as a file, named "
        "for its track and night. A clip in Dropbox is fetched first (the moment only): Sonark never downloads whole "
        "videos from Dropbox. Nothing is written next to your footage.");
}

std::optional<Loads::Load> Loads::shown(const std::optional<QString>& focused) {
    last_ = focused;
    if (!focused) return std::nullopt;
    return Load{*focused, false};
}

// Only the resting place counts: a focus that goes from a to b and back to a before this call
// equals last_ and gives no load, even when personPicked is true.
std::optional<Loads::Load> Loads::settled(const std::optional<QString>& focused, bool personPicked) {
    if (focused == last_) return std::nullopt;
    // The focus that went to no find leaves the player with what it holds;
    // coming back to that same find later loads it again.
    last_ = focused;
    if (!focused) return std::nullopt;
    return Load{*focused, personPicked};
}

}  // namespace sonark::MomentLayers
