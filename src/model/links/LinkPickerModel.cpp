/*
 * Answers which of a link's videos show ticked, and edits that choice. Each edit copies the
 * current picks, changes the copy and writes it back whole through setPicks, so a bulk edit is one
 * field write however many videos it touches. A locked video's tick comes from its status, before
 * the picks are asked. Bulk edits are given just the unlocked videos that have a key.
 */
#include "model/links/LinkPickerModel.h"

#include "core/ReasonTexts.h"
#include "index/LinkFootage.h"
#include "model/FieldWrites.h"

#include <QSet>

#include <algorithm>

namespace sonark {

// Members are built in declaration order: `picks` copies `opened` before `initial_` moves from it.
// Declaring `initial_` above `picks` would start the editing from moved-from picks.
LinkPickerModel::LinkPickerModel(SourceRow source, QList<VideoRow> videos, LinkPicks opened, QObject* parent)
    : QObject(parent),
      picks(this, Field::picks, opened),
      id_(QUuid::createUuid()),
      source_(std::move(source)),
      videos_(std::move(videos)),
      initial_(std::move(opened)) {}

LinkPickerModel::~LinkPickerModel() = default;

void LinkPickerModel::setPicks(LinkPicks value) { writeField(picks).set(std::move(value)); }

QString LinkPickerModel::keyOf(const VideoRow& video) {
    if (const auto split = LinkFootage::splitVideoID(video.id)) return split->second;
    return video.id;
}

bool LinkPickerModel::hasKey(const VideoRow& video) { return LinkFootage::splitVideoID(video.id).has_value(); }

bool LinkPickerModel::isLocked(const VideoRow& video) {
    if (video.status == VideoStatus::indexed) return true;
    return video.status == VideoStatus::skipped && video.reason != ReasonText::notChosen;
}

// The indexed test must come first: isLocked is true for those videos too, and would show them
// unticked.
bool LinkPickerModel::isPicked(const VideoRow& video) const {
    if (video.status == VideoStatus::indexed) return true;
    if (isLocked(video)) return false;
    return picks().isPicked(keyOf(video), video.size);
}

void LinkPickerModel::toggle(const VideoRow& video) {
    if (isLocked(video)) return;
    LinkPicks next = picks();
    // The entry stays even where it comes to agree with the limit.
    next.byHand[keyOf(video)] = !isPicked(video);
    setPicks(std::move(next));
}

void LinkPickerModel::selectAll() {
    LinkPicks next = picks();
    next.selectAll(choosableForPicks());
    setPicks(std::move(next));
}

void LinkPickerModel::selectNone() {
    LinkPicks next = picks();
    next.selectNone(choosableForPicks());
    setPicks(std::move(next));
}

void LinkPickerModel::applyFolderVerb(LinkFolderVerb verb, const QString& folder) {
    LinkPicks next = picks();
    next.apply(verb, folder, choosableForPicks());
    setPicks(std::move(next));
}

LinkPickerModel::Tally LinkPickerModel::tally() const {
    Tally t;
    for (const VideoRow& video : videos_) {
        if (!isPicked(video)) continue;
        ++t.count;
        t.bytes += video.size;
    }
    return t;
}

bool LinkPickerModel::hasChanges() const {
    const LinkPicks& now = picks();
    // Compared on its own because a new limit may change no tick: going from 10 GB to 20 GB with
    // no video between them still has to be stored.
    if (now.skipOverBytes != initial_.skipOverBytes) return true;
    // The status is not looked at: a change of a locked video's tick by hand
    // is a change of what is stored.
    for (const VideoRow& video : videos_) {
        // Resulting ticks are compared, not the entries by hand, so a video toggled twice counts
        // as unchanged although its entry remains.
        const QString key = keyOf(video);
        if (initial_.isPicked(key, video.size) != now.isPicked(key, video.size)) return true;
    }
    return false;
}

std::vector<links::LinkListing::Video> LinkPickerModel::listed() const {
    std::vector<links::LinkListing::Video> found;
    found.reserve(std::size_t(videos_.size()));
    for (const VideoRow& video : videos_) {
        const auto split = LinkFootage::splitVideoID(video.id);
        if (!split) continue;
        links::LinkListing::Video v;
        v.id = split->second;
        v.name = video.name;
        v.relPath = QStringLiteral("/") + video.relPath;
        v.size = video.size;
        found.push_back(std::move(v));
    }
    return found;
}

std::vector<links::LinkListing::Video> LinkPickerModel::choosable() const {
    QSet<QString> locked;
    // Locks are gathered by key first, since the listed form carries no status to test.
    for (const VideoRow& video : videos_)
        if (isLocked(video)) locked.insert(keyOf(video));
    std::vector<links::LinkListing::Video> found = listed();
    std::erase_if(found, [&](const links::LinkListing::Video& v) { return locked.contains(v.id); });
    return found;
}

std::vector<LinkPicks::Video> LinkPickerModel::choosableForPicks() const {
    std::vector<LinkPicks::Video> found;
    for (const links::LinkListing::Video& v : choosable()) found.push_back({v.id, v.relPath, v.size});
    return found;
}

void sortLinkPickerVideos(QList<VideoRow>& videos) {
    struct Keyed {
        QList<uint> path;
        VideoRow video;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(std::size_t(videos.size()));
    // The path is taken before the row is moved, as braces evaluate left to right. UCS-4 gives
    // code point order: UTF-16 units would put U+1F600, stored as D83D DE00, before U+FF5E.
    for (VideoRow& video : videos)
        keyed.push_back({video.relPath.normalized(QString::NormalizationForm_C).toUcs4(), std::move(video)});
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        return std::lexicographical_compare(a.path.begin(), a.path.end(), b.path.begin(), b.path.end());
    });
    videos.clear();
    for (Keyed& k : keyed) videos.push_back(std::move(k.video));
}

}  // namespace sonark
