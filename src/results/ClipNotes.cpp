/*
 * Keeps lower-cased tags and notes in two hashes under one mutex, which a refill swaps whole and a
 * lookup joins into one search text per find.
 */
#include "results/ClipNotes.h"

#include "core/Text.h"

namespace sonark {

ClipNotes& ClipNotes::shared() {
    static ClipNotes* const made = new ClipNotes;
    return *made;
}

void ClipNotes::replace(const IndexTags::NotesIndex& notes) {
    QHash<QString, QString> byVideo, byFind;
    byVideo.reserve(notes.byVideo.size());
    byFind.reserve(notes.byFind.size());
    for (auto it = notes.byVideo.cbegin(); it != notes.byVideo.cend(); ++it)
        byVideo.insert(it.key(), text::lowercased(it.value()));
    for (auto it = notes.byFind.cbegin(); it != notes.byFind.cend(); ++it)
        byFind.insert(it.key(), text::lowercased(it.value()));
    std::lock_guard<std::mutex> hold(lock_);
    // The old contents move into locals declared before the guard, so they are freed only after
    // the mutex is released.
    byVideo_.swap(byVideo);
    byFind_.swap(byFind);
}

QString ClipNotes::note(const Clip& clip) const {
    std::lock_guard<std::mutex> hold(lock_);
    if (byVideo_.isEmpty() && byFind_.isEmpty()) return QString();
    QString s;
    const auto add = [&](const QString& videoID) {
        const auto tags = byVideo_.constFind(videoID);
        if (tags != byVideo_.cend()) s.append(*tags);
        // Keys are stored exactly as the index gives them, only values are lower-cased; video "v1"
        // and track "t9" look up "v1", U+001F, "t9".
        const auto note = byFind_.constFind(videoID + QChar(0x001F) + clip.trackID);
        if (note != byFind_.cend()) s.append(u' ').append(*note);
    };
    if (clip.copies.isEmpty())
        add(clip.videoID);
    else
        for (const ClipCopy& c : clip.copies) add(c.videoID);
    return s;
}

}  // namespace sonark
