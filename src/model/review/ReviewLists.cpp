// The read-only parts of the review: the label of a track, the finds an
// action acts on, where the chosen clip stands, the groups of the song list,
// and the Different Track request.

#include "core/Naming.h"
#include "core/SongTitle.h"
#include "model/AppModel.h"
#include "model/review/FindTexts.h"

namespace sonark {

// Gives "artist – title", or the title alone when the artist is empty. Space tidying applies to
// the title part; the artist is shown as stored.
QString AppModel::trackLabel(const QString& trackID) const {
    const auto found = trackIndex.constFind(trackID);
    if (found == trackIndex.cend()) return QStringLiteral("a track no longer in the catalog");
    const QString name = tidySpaces(Naming::bareTitle(found->title, found->artist));
    if (found->artist.isEmpty()) return name;
    return found->artist + QStringLiteral(" – ") + name;
}

// An action on a clip among the answer targets takes them all; on a clip outside them, it takes
// that clip alone. A match needs both video and track, so the same video found for another track
// does not count.
QList<Clip> AppModel::targetsIncluding(const Clip& clip) const {
    const QList<Clip> targets = answerTargets();
    for (const Clip& target : targets)
        if (target.videoID == clip.videoID && target.trackID == clip.trackID) return targets;
    return {clip};
}

// The position is counted in the clip sort's order, on a copy, so the caller's order does not
// matter.
QString AppModel::clipPositionText(const QList<Clip>& clips) const {
    QList<Clip> sorted = clips;
    clipSort().sort(sorted);
    QStringList ids;
    ids.reserve(sorted.size());
    for (const Clip& clip : sorted) ids.append(clip.id());
    return clipPositionLabel(ids, selectedClipIDs());
}

std::optional<QString> AppModel::selectedClipID() const {
    // An empty selection gives no id even when some clip has the focus.
    if (selectedClipIDs().isEmpty()) return std::nullopt;
    const std::optional<Clip> focused = focusedClip();
    if (!focused) return std::nullopt;
    return focused->id();
}

// The zero-based row after sorting: if the clips sort to c, a, b and a is focused, the row is 1. A
// focused clip that is not in the list has no row.
std::optional<qsizetype> AppModel::selectedClipRow(const QList<Clip>& clips) const {
    const std::optional<QString> id = selectedClipID();
    if (!id) return std::nullopt;
    QList<Clip> sorted = clips;
    clipSort().sort(sorted);
    for (qsizetype i = 0; i < sorted.size(); ++i)
        if (sorted[i].id() == *id) return i;
    return std::nullopt;
}

QList<ArtistGroup> AppModel::songListGroups() const {
    const Screen& shown = screen();
    switch (shown.kind) {
    case Screen::Kind::found: {
        if (!shown.id) return artists();
        QList<ArtistGroup> kept;
        // An id that matches no artist group leaves the list empty.
        for (const ArtistGroup& group : artists())
            if (group.id == *shown.id) kept.append(group);
        return kept;
    }
    case Screen::Kind::release:
    case Screen::Kind::newFinds:
    case Screen::Kind::toReview: return screenGroups();
    default: return {};
    }
}

void AppModel::askDifferentTrack(const QList<Clip>& clips) {
    QList<Clip> kept;
    for (const Clip& clip : clips)
        if (clip.state != ClipState::rejected) kept.append(clip);
    // With no index, no tracks to choose from or only rejected finds, nothing is set and an
    // earlier request stays as it was.
    if (!index() || kept.isEmpty() || tracks().isEmpty()) return;
    // Gets a fresh id on construction, so asking twice for the same finds gives two unequal
    // requests.
    RetrackRequest request;
    request.clips = std::move(kept);
    retrack.set(std::move(request));
}

QString retrackSourceName(RetrackSource source) {
    switch (source) {
    case RetrackSource::alsoHeard: return QStringLiteral("alsoHeard");
    case RetrackSource::recent: return QStringLiteral("recent");
    case RetrackSource::search: return QStringLiteral("search");
    // Leaves the switch for the shared return below, which also answers for a value outside the
    // enumerators.
    case RetrackSource::typed: break;
    }
    return QStringLiteral("typed");
}

}  // namespace sonark
