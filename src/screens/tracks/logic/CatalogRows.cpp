/*
 * Turns the catalog's tracks and the release plan into sorted table rows, and derives the banner,
 * header and cell texts from the same data. made runs build and then sort. build settles each
 * track's filing and prepares its sort keys, which sort compares without normalizing any text
 * again. The functions keep no state between calls and work only from their arguments, apart from
 * number formatting, which follows the default locale.
 */
#include "screens/tracks/logic/CatalogRows.h"

#include "core/Naming.h"
#include "core/SongTitle.h"
#include "core/Text.h"
#include "foundation/Wording.h"
#include "results/DisplayTexts.h"
#include "results/PeakBars.h"

#include <QLocale>

#include <algorithm>

namespace sonark::tracks {

namespace catalogrows {

const QString dotJoin = QStringLiteral(" \u00B7 ");

// Code point order of two texts already in canonical form: UTF-16 order
// except that a surrogate pair (a code point above U+FFFF) sorts after every
// unit from U+E000 up, as its code point does.
int compareCodePoints(const QString& a, const QString& b) {
    // The first unit that differs decides. When one text is a prefix of the other, the shorter
    // sorts first, so an empty text leads in ascending order.
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        char16_t x = a.at(i).unicode();
        char16_t y = b.at(i).unicode();
        if (x == y) continue;
        // Below 0xD800 unit order already equals code point order, so only two high units need
        // remapping. Units from 0xE000 up move down by 0x800 and surrogates move up by 0x2000,
        // above them. For example 0xFF21 becomes 0xF721 and the lead surrogate 0xD83D becomes
        // 0xF83D, so the pair sorts last although 0xD83D is the smaller unit.
        if (x >= 0xD800 && y >= 0xD800) {
            x = (x >= 0xE000) ? char16_t(x - 0x800) : char16_t(x + 0x2000);
            y = (y >= 0xE000) ? char16_t(y - 0x800) : char16_t(y + 0x2000);
        }
        return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

int compareBy(const CatalogRow& a, const CatalogRow& b, SortKey key) {
    switch (key) {
    case SortKey::artist: return compareCodePoints(a.artistKey, b.artistKey);
    case SortKey::title: return compareCodePoints(a.titleKey, b.titleKey);
    case SortKey::release: return compareCodePoints(a.releaseKey, b.releaseKey);
    case SortKey::length:
        return a.track.duration < b.track.duration ? -1 : (b.track.duration < a.track.duration ? 1 : 0);
    }
    return 0;
}

// Digit grouping follows the default locale, so the separator in a count can differ between
// systems.
QString grouped(qint64 n) { return QLocale().toString(n); }

}  // namespace catalogrows

QList<SortOrder> defaultOrder() {
    return {{SortKey::artist, true}, {SortKey::release, true}, {SortKey::title, true}};
}

// The lookup tables hold pointers into facts, which must stay unchanged until this returns. The
// rows keep their own values, so they may outlive the facts.
std::vector<CatalogRow> CatalogRows::build(const CatalogFacts& facts, bool unfiledOnly) {
    QHash<QString, const ReleaseGroup*> releaseByID;
    releaseByID.reserve(facts.releases.size());
    for (const ReleaseGroup& group : facts.releases) releaseByID.insert(group.id, &group);
    QHash<QString, const ReleaseSuggestion*> suggestionByID;
    // The first suggestion with an id wins. Releases above go the other way: a later insert with
    // the same id replaces the earlier one.
    for (const ReleaseSuggestion& suggestion : facts.plan.suggestions)
        if (!suggestionByID.contains(suggestion.id)) suggestionByID.insert(suggestion.id, &suggestion);

    std::vector<CatalogRow> rows;
    rows.reserve(size_t(facts.tracks.size()));
    for (const TrackRow& track : facts.tracks) {
        CatalogRow row;
        const auto holder = facts.releaseOfTrack.constFind(track.id);
        // A release id that matches no current release gives null, so the track goes on to the
        // suggestions as if nothing held it.
        const ReleaseGroup* release =
            holder == facts.releaseOfTrack.cend() ? nullptr : releaseByID.value(*holder, nullptr);
        if (release) {
            // Skipping here, before the bars and keys are made, saves that work for rows nobody
            // will see. Suggested tracks stay in the list, as no release holds them yet.
            if (unfiledOnly) continue;
            row.filed = CatalogRow::Filed::accepted;
            row.release = release->name;
        } else {
            const auto named = facts.plan.suggestionOf.find(track.id);
            const ReleaseSuggestion* suggestion =
                named == facts.plan.suggestionOf.end() ? nullptr : suggestionByID.value(named->second, nullptr);
            if (suggestion) {
                row.filed = CatalogRow::Filed::suggested;
                row.release = suggestion->name;
                row.why = suggestion->reasons.join(catalogrows::dotJoin);
            } else {
                row.filed = CatalogRow::Filed::unfiled;
                const auto why = facts.plan.unfiledWhy.find(track.id);
                row.why = why == facts.plan.unfiledWhy.end() ? noRelease : why->second;
            }
        }
        const auto levels = facts.waveforms.find(track.id);
        if (levels != facts.waveforms.end()) row.bars = peakBars(levels->second, barCount);
        row.shownTitle = tidySpaces(Naming::bareTitle(track.title, track.artist));
        row.artistKey = text::nfc(track.artist);
        // The key comes from the stored title, not from shownTitle, so an artist prefix hidden in
        // the cell still affects the title order.
        row.titleKey = text::nfc(track.title);
        row.releaseKey = text::nfc(row.release);
        row.track = track;
        rows.push_back(std::move(row));
    }
    return rows;
}

void CatalogRows::sort(std::vector<CatalogRow>& rows, const QList<SortOrder>& order) {
    // A full tie returns false in both directions, as std::stable_sort needs from a strict
    // ordering. Tied rows then keep the catalog order build gave them.
    std::stable_sort(rows.begin(), rows.end(), [&order](const CatalogRow& a, const CatalogRow& b) {
        for (const SortOrder& step : order) {
            const int c = catalogrows::compareBy(a, b, step.key);
            if (c != 0) return step.ascending ? c < 0 : c > 0;
        }
        return false;
    });
}

std::vector<CatalogRow> CatalogRows::made(const Ask& ask) {
    std::vector<CatalogRow> rows =
        build({ask.tracks, ask.releases, ask.plan, ask.releaseOfTrack, ask.waveforms}, ask.unfiledOnly);
    sort(rows, ask.order);
    return rows;
}

QList<SortOrder> CatalogRows::clicked(const QList<SortOrder>& order, SortKey key, bool ascending) {
    // The key's old entry is dropped, since behind itself it could never break a tie. From artist,
    // release, title, a descending click on title gives title descending, then artist and release
    // with their directions unchanged.
    QList<SortOrder> next{{key, ascending}};
    for (const SortOrder& step : order)
        if (step.key != key) next << step;
    return next;
}

QString planSummary(const ReleasePlan& plan) {
    QStringList parts;
    // Only the first split is named, however many there are, and it is the one whose folder
    // reviewFolder returns.
    if (!plan.splits.isEmpty()) parts << plan.splits.first().name + QStringLiteral(" isn't one release");
    if (!plan.suggestions.isEmpty())
        parts << Wording::counted(plan.suggestions.size(), QStringLiteral("suggested release"));
    if (!plan.unfiled.isEmpty()) parts << Wording::counted(plan.unfiled.size(), QStringLiteral("track")) + QStringLiteral(" unfiled");
    return parts.join(catalogrows::dotJoin);
}

bool bannerShown(const ReleasePlan& plan) { return !plan.suggestions.isEmpty() || !plan.unfiled.isEmpty(); }

bool reviewEnabled(const ReleasePlan& plan) { return !plan.suggestions.isEmpty() || !plan.splits.isEmpty(); }

std::optional<QString> reviewFolder(const ReleasePlan& plan) {
    if (plan.splits.isEmpty()) return std::nullopt;
    return plan.splits.first().folderKey;
}

HeaderFigures headerFigures(const QList<TrackRow>& tracks, qsizetype releases, const std::optional<CatalogImporter::Progress>& import) {
    HeaderFigures figures;
    figures.count = catalogrows::grouped(tracks.size()) + QStringLiteral(" tracks");
    QSet<QString> artists;
    qint64 off = 0;
    for (const TrackRow& track : tracks) {
        // Lowercasing first makes names that differ only in case count as one artist.
        artists.insert(text::lowercased(track.artist));
        if (track.excluded) ++off;
    }
    figures.artists = catalogrows::grouped(artists.size());
    figures.releases = catalogrows::grouped(releases);
    figures.switchedOff = catalogrows::grouped(off);
    if (import) {
        HeaderFigures::Import block;
        block.line = QStringLiteral("Adding ") + catalogrows::grouped(import->done) + QStringLiteral(" of ") +
                     catalogrows::grouped(import->total);
        // Raising total to 1 also gives the clamp below a valid range. With 0 of 0 the line reads
        // "Adding 0 of 0" while the bar stands at 0 of 1.
        block.total = std::max<qint64>(import->total, 1);
        block.value = std::clamp<qint64>(import->done, 0, block.total);
        block.current = import->current;
        figures.import = block;
    }
    return figures;
}

bool showsEmptyState(const QList<TrackRow>& tracks, const std::optional<CatalogImporter::Progress>& import) {
    return tracks.isEmpty() && !import;
}

QString cell::length(const TrackRow& track) { return track.isTyped ? enDash : clockTime(track.duration); }

QString cell::copies(const TrackRow& track) {
    // A dash means copies don't apply to the track; "none" means they do but there are none yet.
    if (track.excluded || track.isTyped) return enDash;
    if (track.variantCount < 1) return QStringLiteral("none");
    return catalogrows::grouped(track.variantCount) + QStringLiteral(" speed + key");
}

std::optional<QString> cell::found(const std::map<QString, qint64>& clipsPerTrack, const QString& trackID) {
    const auto count = clipsPerTrack.find(trackID);
    // A stored zero and a missing entry look the same to the caller.
    if (count == clipsPerTrack.end() || count->second == 0) return std::nullopt;
    return catalogrows::grouped(count->second);
}

cell::Status cell::status(const TrackRow& track) {
    // Typed is tested before excluded, so a typed track that is also switched off still reads as
    // typed.
    if (track.isTyped) return {QStringLiteral("Typed \u00B7 no file"), StatusTone::muted, typedStatusHelp};
    if (track.excluded)
        return {track.setSuggested ? QStringLiteral("Off \u00B7 over 10 min") : QStringLiteral("Off"),
                StatusTone::attention, {}};
    return {QStringLiteral("On"), StatusTone::good, {}};
}

cell::Release cell::release(const CatalogRow& row) {
    switch (row.filed) {
    case CatalogRow::Filed::accepted: return {row.release, {}};
    case CatalogRow::Filed::suggested: return {QStringLiteral("Suggested: ") + row.release, row.why};
    case CatalogRow::Filed::unfiled: return {emDash, row.why};
    }
    return {};
}

QStringList inCatalogOrder(const QList<TrackRow>& tracks, const QSet<QString>& ids) {
    QStringList ordered;
    if (ids.isEmpty()) return ordered;
    // Walking the catalog rather than the set gives the order, since a QSet has none of its own.
    for (const TrackRow& track : tracks)
        if (ids.contains(track.id)) ordered << track.id;
    return ordered;
}

}  // namespace sonark::tracks
