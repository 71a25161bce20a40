/*
 * Prepares the tracks on a release for editing and the tracks that could be added to it. The first
 * list is worked out anew on each call. The second is filtered, labelled, folded for search and
 * sorted once in the constructor, so list() only picks from the stored entries and keeps their
 * order. Later changes to the catalog or the releases show up only in a new AddCandidates.
 */
#include "releases/ReleaseEditLists.h"

#include "core/Naming.h"
#include "core/ReleaseFacts.h"
#include "core/SongTitle.h"
#include "core/Text.h"
#include "core/TrackSearch.h"

#include <QSet>

#include <algorithm>
#include <limits>

namespace sonark {

namespace {

QString withoutExtension(const QString& fileName) {
    const qsizetype dot = fileName.lastIndexOf(u'.');
    // A dot at the very start isn't taken for an extension: ".flac" stays whole, while
    // "01.Dawn.flac" becomes "01.Dawn".
    return dot > 0 ? fileName.left(dot) : fileName;
}

const QString unfiledText = QStringLiteral("Unfiled");

}  // namespace

QList<ReleaseEditRow> releaseEditRows(const QList<ReleaseGroup>& releases, const QHash<QString, TrackRow>& trackIndex,
                                      const QString& releaseID) {
    const auto release = std::find_if(releases.cbegin(), releases.cend(),
                                      [&](const ReleaseGroup& r) { return r.id == releaseID; });
    if (release == releases.cend()) return {};
    // The pointer leads into trackIndex, which must not change until the rows are built.
    struct Sorted {
        qint64 number;
        const TrackRow* track;
    };
    std::vector<Sorted> sorted;
    for (const QString& id : release->trackIDs) {
        const auto track = trackIndex.constFind(id);
        if (track == trackIndex.cend()) continue;
        const auto number = ReleaseFacts::trackNumber(withoutExtension(track->fileName));
        // A file name without a track number gets the largest value and so sorts after the
        // numbered ones: 2, none, 1 becomes 1, 2, none.
        sorted.push_back({number ? number->value : std::numeric_limits<qint64>::max(), &*track});
    }
    // Equal numbers, as on two discs, are ordered by title, and full ties keep the release's own
    // order.
    std::stable_sort(sorted.begin(), sorted.end(), [](const Sorted& a, const Sorted& b) {
        if (a.number != b.number) return a.number < b.number;
        return text::compareFileManagerOrder(a.track->title, b.track->title) < 0;
    });
    QList<ReleaseEditRow> rows;
    rows.reserve(qsizetype(sorted.size()));
    for (const Sorted& s : sorted) {
        const TrackRow& t = *s.track;
        // The values are given by position, so they must stay in the order of ReleaseEditRow's
        // fields.
        rows.append({t.id, Grouping::songTitle(t.title, t.artist), t.artist,
                     ReleaseFacts::versionOf(tidySpaces(Naming::bareTitle(t.title, t.artist))), t.fileName});
    }
    return rows;
}

AddCandidates::AddCandidates(const QList<TrackRow>& tracks, const QHash<QString, QString>& releaseOfTrack,
                             const QList<ReleaseGroup>& releases, const ReleasePlan& plan) {
    // Aliases are other copies of a track that is listed itself, and decisionKeys adds their keys
    // when that track is filed.
    QSet<QString> hidden;
    for (const auto& [canonical, ids] : plan.aliases)
        for (const QString& id : ids) hidden.insert(id);
    QHash<QString, QString> names;
    for (const ReleaseGroup& release : releases) names.insert(release.id, release.name);

    for (const TrackRow& track : tracks) {
        if (track.isTyped || hidden.contains(track.id)) continue;
        Entry entry;
        AddCandidate& c = entry.candidate;
        c.id = track.id;
        c.title = track.title;
        c.artist = track.artist;
        c.fileName = track.fileName;
        if (const auto on = releaseOfTrack.constFind(track.id); on != releaseOfTrack.cend()) c.onRelease = *on;
        const auto name = c.onRelease ? names.constFind(*c.onRelease) : names.cend();
        // A release id without a published name is shown as unfiled too.
        c.whereNow = name != names.cend() ? *name : unfiledText;
        const QString releaseWords = c.whereNow == unfiledText ? QStringLiteral("unfiled") : c.whereNow;
        // All fields go into one text, so the words of a search may match in different fields.
        entry.folded = TrackSearch::fold(QStringList{c.title, c.artist, c.fileName, releaseWords}.join(u' '));
        entries_.append(std::move(entry));
    }
    // Unfiled tracks come first, as they are the likeliest to be added.
    std::stable_sort(entries_.begin(), entries_.end(), [](const Entry& ea, const Entry& eb) {
        const AddCandidate& a = ea.candidate;
        const AddCandidate& b = eb.candidate;
        if (a.onRelease.has_value() != b.onRelease.has_value()) return !a.onRelease.has_value();
        if (a.whereNow != b.whereNow) return text::compareLocalizedCaseInsensitive(a.whereNow, b.whereNow) < 0;
        return text::compareFileManagerOrder(a.title, b.title) < 0;
    });
}

QList<AddCandidate> AddCandidates::list(const QString& releaseID, const QString& search) const {
    // The search is folded the same way as the entries, or the two wouldn't compare. Every word
    // must occur somewhere; an empty search has no words and so matches every entry.
    const QStringList words = TrackSearch::fold(search).split(u' ', Qt::SkipEmptyParts);
    QList<AddCandidate> found;
    for (const Entry& entry : entries_) {
        // An unfiled track holds no release id and so never equals releaseID.
        if (entry.candidate.onRelease == releaseID) continue;
        const bool matches = std::all_of(words.cbegin(), words.cend(),
                                         [&](const QString& word) { return entry.folded.contains(word); });
        if (matches) found.append(entry.candidate);
    }
    return found;
}

}  // namespace sonark
