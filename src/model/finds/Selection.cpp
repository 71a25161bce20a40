// Choosing songs and finds: the user's choices tell whether they moved the
// focused find (personPicked); the program's choice never counts as theirs.

#include "foundation/SettingsStore.h"
#include "model/AppModel.h"

#include <algorithm>

namespace sonark {

namespace {

std::optional<QString> keyOf(const std::optional<Clip>& clip) {
    return clip ? std::optional(clip->id()) : std::nullopt;
}

}  // namespace

// The focused clip's key is read before the first write and again after the last, since
// focusedClip is expected to follow both fields. Selecting none clears the clips too.
void AppModel::selectSong(std::optional<QString> id) {
    if (id == selectedSongID()) return;
    const std::optional<QString> before = keyOf(focusedClip());
    selectedSongID.set(id);
    // An id that isn't in the listed songs leaves this empty: the song is still selected, but with
    // no clip.
    std::optional<Clip> first;
    if (id) {
        const QList<SongGroup>& listed = songs();
        const auto song = std::find_if(listed.cbegin(), listed.cend(), [&](const SongGroup& s) { return s.id == *id; });
        if (song != listed.cend()) first = firstClipToFocus(*song);
    }
    selectedClipIDs.set(first ? QSet<QString>{first->id()} : QSet<QString>{});
    personPicked.set(before != keyOf(focusedClip()));
}

void AppModel::selectClips(QSet<QString> keys) {
    if (keys == selectedClipIDs()) return;
    const std::optional<QString> before = keyOf(focusedClip());
    selectedClipIDs.set(std::move(keys));
    // Choosing clips that leave the focus where it was gives false, even though the selection
    // itself changed.
    personPicked.set(before != keyOf(focusedClip()));
}

// The program's choice clears the mark before it moves anything and makes no before and after
// comparison.
void AppModel::select(QString songID, std::optional<QString> key) {
    personPicked.set(false);
    selectedSongID.set(std::move(songID));
    selectedClipIDs.set(key ? QSet<QString>{*key} : QSet<QString>{});
}

// The override wins, then the stored setting, then true. A stored value that isn't a bool counts
// as not set.
bool AppModel::autoAdvance() const {
    if (autoAdvanceOverride()) return *autoAdvanceOverride();
    const auto value = services_.settings->value(QStringLiteral("advanceAfterAnswer"));
    if (const bool* on = value ? std::get_if<bool>(&*value) : nullptr) return *on;
    return true;
}

std::optional<SourceRow> AppModel::sourceRow(const QString& id) const {
    const QList<SourceRow>& all = sources();
    const auto found = std::find_if(all.cbegin(), all.cend(), [&](const SourceRow& s) { return s.id == id; });
    return found != all.cend() ? std::optional(*found) : std::nullopt;
}

}  // namespace sonark
