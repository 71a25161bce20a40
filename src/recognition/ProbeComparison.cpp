#include "recognition/ProbeComparison.h"

#include "signature/CustomCatalog.h"
#include "signature/MediaItem.h"
#include "signature/Session.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <exception>
#include <memory>
#include <span>
#include <string>

namespace sonark::Probes {

namespace {

// Landings this close together in shift are one time shift: room for the
// engine's offset jitter and a re-export's changed lead-in.
constexpr double kShiftSpread = 1.5;
// Two exports of one recording may differ in length by their lead-in and
// tail; a second either way still counts as one length.
constexpr double kDurationSlack = 1.0;
// The property that names a reference's track in the temporary catalogs.
constexpr const char* kTrackID = "sonark.trackID";

std::span<const std::uint8_t> bytesOf(const QByteArray& data) {
    return {reinterpret_cast<const std::uint8_t*>(data.constData()), static_cast<std::size_t>(data.size())};
}

// Landings of one probed track, per other track, in the order first found.
struct LandingsOf {
    QList<QString> order;
    QHash<QString, std::vector<Landing>> byTrack;

    void add(const QString& track, Landing landing) {
        auto it = byTrack.find(track);
        if (it == byTrack.end()) {
            order.append(track);
            it = byTrack.insert(track, {});
        }
        it->push_back(landing);
    }
};

}  // namespace

std::optional<Relation> relation(const Track& a, const Track& b, const std::vector<Landing>& landings) {
    if (a.probes.isEmpty() || landings.empty()) return std::nullopt;
    double lowest = landings.front().second - landings.front().first;
    double highest = lowest;
    for (const auto& [probeTime, matchedTime] : landings) {
        const double shift = matchedTime - probeTime;
        lowest = std::min(lowest, shift);
        highest = std::max(highest, shift);
    }
    const bool oneShift = highest - lowest <= kShiftSpread;
    const bool sameLength = std::fabs(a.duration - b.duration) <= kDurationSlack;
    const auto landed = static_cast<qsizetype>(landings.size());
    if (a.probes.size() == 1) return oneShift && sameLength ? Relation::same : Relation::version;
    if (landed >= a.probes.size() - 1 && oneShift && sameLength) return Relation::same;
    if (landed == 1) return std::nullopt;
    return Relation::version;
}

std::vector<Pair> relate(const std::vector<Track>& toProbe, const std::vector<Track>& compareWith, int blockSize) {
    std::vector<Pair> pairs;
    if (toProbe.empty() || compareWith.size() < 2) return pairs;
    blockSize = std::max(blockSize, 1);

    QHash<QString, const Track*> byID;
    for (const Track& track : compareWith) byID.insert(track.id, &track);

    // The probes' signatures, read once for all blocks; an unreadable probe
    // is left out.
    std::vector<std::vector<std::pair<double, Signature>>> queries(toProbe.size());
    for (std::size_t i = 0; i < toProbe.size(); ++i)
        for (const Probe& probe : toProbe[i].probes) {
            try {
                queries[i].emplace_back(probe.at, Signature::fromData(bytesOf(probe.signature)));
            } catch (const std::exception&) {
            }
        }

    std::vector<LandingsOf> landings(toProbe.size());
    for (std::size_t from = 0; from < compareWith.size(); from += static_cast<std::size_t>(blockSize)) {
        const std::size_t to = std::min(compareWith.size(), from + static_cast<std::size_t>(blockSize));
        CustomCatalog catalog;
        for (std::size_t k = from; k < to; ++k) {
            const Track& track = compareWith[k];
            try {
                MediaItem item;
                item.set(kTrackID, track.id.toStdString());
                catalog.addReference(Signature::fromData(bytesOf(track.signature)), std::move(item));
            } catch (const std::exception&) {
                // An unreadable or refused signature leaves the track out of this block.
            }
        }
        if (catalog.referenceCount() == 0) continue;
        try {
            Session session(catalog);
            for (std::size_t i = 0; i < toProbe.size(); ++i) {
                const std::string self = toProbe[i].id.toStdString();
                for (const auto& [at, signature] : queries[i]) {
                    // One landing per track and answer, from the first item naming it.
                    std::vector<std::string> named;
                    for (const MatchedMediaItem& match : session.result(signature)) {
                        const std::optional<std::string> id = match.properties.text(kTrackID);
                        if (!id || *id == self || std::find(named.begin(), named.end(), *id) != named.end())
                            continue;
                        named.push_back(*id);
                        landings[i].add(QString::fromStdString(*id), {at, match.predictedCurrentMatchOffset});
                    }
                }
            }
        } catch (const std::exception&) {
            // A block whose catalog cannot be searched adds nothing more.
        }
    }

    QSet<QString> decided;
    for (std::size_t i = 0; i < toProbe.size(); ++i) {
        const Track& a = toProbe[i];
        for (const QString& otherID : landings[i].order) {
            const Track* b = byID.value(otherID);
            if (!b) continue;
            const QString key = a.id < b->id ? a.id + u'|' + b->id : b->id + u'|' + a.id;
            if (decided.contains(key)) continue;
            const std::optional<Relation> found = relation(a, *b, landings[i].byTrack.value(otherID));
            if (!found) continue;
            decided.insert(key);
            const bool aFirst = a.seq <= b->seq;
            pairs.push_back(Pair{aFirst ? a.id : b->id, aFirst ? b->id : a.id, *found});
        }
    }
    std::sort(pairs.begin(), pairs.end(), [](const Pair& x, const Pair& y) {
        if (x.first != y.first) return x.first < y.first;
        return x.second < y.second;
    });
    return pairs;
}

}  // namespace sonark::Probes
