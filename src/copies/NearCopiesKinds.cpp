/*
 * Sorts the members of a copy group into kinds and picks the one to keep. kinds() first scans the
 * group for its highest bitrate and smallest picture, because kindOf() judges a video against its
 * siblings as well as by its own name and facts. keeper() then takes that map and makes a single
 * pass with better(), whose tests run from the strongest reason to the weakest. An id missing from
 * the map counts as neither messenger copy nor screen recording.
 */
#include "copies/NearCopiesKinds.h"

#include "core/Regex.h"
#include "core/Text.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace sonark::NearCopies {

namespace {

// The phone and tablet screens a screen recording comes out at, as
// (smaller side, larger side).
constexpr std::pair<qint64, qint64> kScreenSizes[] = {
    {1170, 2532}, {1179, 2556}, {1290, 2796}, {1206, 2622}, {1320, 2868}, {828, 1792},
    {1125, 2436}, {1242, 2688}, {1080, 2340}, {750, 1334},  {1242, 2208}, {886, 1920},
    {888, 1920},  {1440, 2560}, {1800, 2880}, {1964, 3024}, {2234, 3456}, {1664, 2560},
};

bool nameHolds(const QString& foldedName, const QString& needle) {
    // Only the needle is normalised here, so the caller must pass a name already put through nfc
    // and caseFolded.
    return foldedName.contains(text::caseFolded(text::nfc(needle)));
}

bool isScreenSize(qint64 width, qint64 height) {
    if (width <= 0 || height <= 0) return false;
    // Sorting the sides lets one table entry serve both orientations: 1920×886 and 886×1920 both
    // become {886, 1920}.
    const std::pair<qint64, qint64> sides{std::min(width, height), std::max(width, height)};
    return std::find(std::begin(kScreenSizes), std::end(kScreenSizes), sides) != std::end(kScreenSizes);
}

qint64 pixels(const Facts& f) { return f.width * f.height; }

Kind kindOf(const Video& v, const QSet<QString>& screenIDs, qint64 maxRate, qint64 minPixels) {
    static const Regex messengerName(u"^VID-\\d{8}-WA\\d+");
    static const Regex cameraName(u"^(IMG|MVI|DSC|GOPR|GX|GH|DJI|PXL|VID)_?\\d{3,}", Regex::caseInsensitive);
    static const Regex cinemaName(u"^C\\d{4}");
    const Facts& f = v.facts;
    const QString folded = text::caseFolded(text::nfc(v.name));

    if (v.name.startsWith(QStringLiteral("RPReplay")) || nameHolds(folded, QStringLiteral("screen recording")) ||
        nameHolds(folded, QStringLiteral("Bildschirmaufnahme")) || nameHolds(folded, QStringLiteral("screenrecording")))
        return Kind::screen;
    if (f.make.isEmpty() && f.model.isEmpty()) {
        if (isScreenSize(f.width, f.height)) return Kind::screen;
        // Being listed in `screenIDs` is not enough by itself: the picture must also be larger
        // than the smallest known one in the group, so the smallest member is never called a
        // recording here.
        if (screenIDs.contains(v.id) && minPixels < pixels(f)) return Kind::screen;
    }
    // Tested before the camera facts, so a messenger name wins even when make or model is present.
    if (messengerName.contains(v.name) || nameHolds(folded, QStringLiteral("whatsapp"))) return Kind::whatsApp;
    if (!f.make.isEmpty() || !f.model.isEmpty()) return Kind::original;
    const qint64 longSide = std::max(f.width, f.height);
    // A small picture counts as a messenger copy only beside a sibling with at least four times
    // its bitrate: 1,000,000 against 4,000,000 passes, against 3,900,000 it goes on to the name
    // tests. An unknown bitrate (0) never passes.
    if (f.hasLocation != 1 && longSide >= 1 && longSide <= 848 && maxRate > 0 && f.bitrate > 0 &&
        maxRate >= 4 * f.bitrate)
        return Kind::whatsApp;
    if (cameraName.contains(v.name) || cinemaName.contains(v.name)) return Kind::original;
    return Kind::copy;
}

bool isLesser(Kind k) { return k == Kind::whatsApp || k == Kind::screen; }

bool hasCamera(const Facts& f) { return !f.make.isEmpty() || !f.model.isEmpty(); }

double ratePerPixel(const Facts& f) {
    const qint64 p = pixels(f);
    return f.bitrate < 1 || p < 1 ? 0.0 : double(f.bitrate) / double(p);
}

bool viaDropbox(const Video& v) {
    return v.sourceKind == SourceRow::Kind::dropbox || v.sourceKind == SourceRow::Kind::dropboxLink;
}

// Whether `challenger` should replace `best`.
bool better(const Video& challenger, const Video& best, const std::map<QString, Kind>& kinds) {
    const auto c = kinds.find(challenger.id);
    const auto b = kinds.find(best.id);
    const bool cLesser = c != kinds.end() && isLesser(c->second);
    const bool bLesser = b != kinds.end() && isLesser(b->second);
    if (cLesser != bLesser) return bLesser;

    const bool cCamera = hasCamera(challenger.facts);
    if (cCamera != hasCamera(best.facts)) return cCamera;

    const double cRate = ratePerPixel(challenger.facts);
    const double bRate = ratePerPixel(best.facts);
    // Rates within 10 % of the larger one tie and leave the choice to the next test: 0.100 and
    // 0.095 differ by 0.005, under the 0.010 allowed. Ties like this do not chain, so better() is
    // no strict ordering and must not be handed to std::sort.
    if (std::abs(cRate - bRate) > 0.1 * std::max(cRate, bRate)) return cRate > bRate;

    if (std::abs(challenger.created - best.created) > 1.0) return challenger.created < best.created;
    if (std::abs(challenger.duration - best.duration) > 0.5) return challenger.duration > best.duration;

    const bool cDropbox = viaDropbox(challenger);
    if (cDropbox != viaDropbox(best)) return !cDropbox;

    return textBefore(challenger.id, best.id);
}

}  // namespace

std::map<QString, Kind> kinds(const QList<Video>& videos, const QSet<QString>& screenIDs) {
    qint64 maxRate = 0;
    qint64 minPixels = 0;
    for (const Video& v : videos) {
        maxRate = std::max(maxRate, v.facts.bitrate);
        const qint64 p = pixels(v.facts);
        // Zero means no size found yet, and members without a known size are skipped so they
        // cannot become the minimum.
        if (p > 0 && (minPixels == 0 || p < minPixels)) minPixels = p;
    }
    std::map<QString, Kind> result;
    for (const Video& v : videos) result[v.id] = kindOf(v, screenIDs, maxRate, minPixels);
    return result;
}

std::optional<Video> keeper(const QList<Video>& videos, const std::map<QString, Kind>& kinds) {
    if (videos.isEmpty()) return std::nullopt;
    const Video* best = &videos.first();
    for (const Video& v : videos)
        if (&v != best && better(v, *best, kinds)) best = &v;
    return *best;
}

}  // namespace sonark::NearCopies
