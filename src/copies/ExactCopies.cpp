/*
 * Gives an indexed video the recording key it shares with its exact copies. assignRecording
 * narrows the candidates by quick key, then windowsAgree samples a few positions of the stored
 * windows and passes them to the given matcher or to engineMatch. The outcome is kept in the
 * index, and a video that already has a key there gets it back at once. Keyless candidates are
 * hashed before the comparison loop, because that loop skips whatever differs in key.
 */
#include "copies/ExactCopies.h"

#include "foundation/concurrency/Probe.h"
#include "index/Index.h"
#include "index/IndexCopies.h"
#include "index/IndexQueue.h"
#include "index/QuickKey.h"
#include "copies/WindowMatch.h"

#include <QSet>
#include <QUuid>

#include <cmath>
#include <cstdint>
#include <exception>
#include <limits>

namespace sonark::ExactCopies {

namespace {

// How far apart the same moment may lie in the two videos, in seconds.
constexpr double sameTimeSlack = 1.5;
// At most this many own windows are asked about, whatever the length.
constexpr qint64 maxSamples = 12;

}  // namespace

std::optional<QList<QByteArray>> storedWindows(Index& index, const QString& id) {
    try {
        const auto rows = index.queue().stored({id});
        if (!rows.empty()) return rows.front().sigs;
    } catch (const std::exception&) {
        // Counted as no windows to compare.
    }
    return std::nullopt;
}

QString newRecordingKey() { return QStringLiteral("r-") + QUuid::createUuid().toString(QUuid::WithoutBraces).toLower(); }

Matching engineMatch(const std::vector<Reference>& references, const QList<QByteArray>& probes) {
    // The window matcher numbers references by their place in a list: lay the
    // sampled ones out at their own window index (the rest stay empty).
    QList<QByteArray> laidOut;
    std::vector<int> indices;
    for (const Reference& reference : references) {
        // The upper bound keeps the cast to int below within range. A lone reference with window 2
        // makes a list of three entries, the first two empty, and indices {2}.
        if (reference.window < 0 || reference.window > std::numeric_limits<int>::max() - 1)
            continue;
        if (laidOut.size() <= reference.window)
            laidOut.resize(reference.window + 1);
        laidOut[reference.window] = reference.bytes;
        indices.push_back(int(reference.window));
    }
    NearCopies::WindowMatch match(laidOut, indices);
    Matching out;
    out.references = match.references();
    out.answers.resize(std::size_t(probes.size()));
    if (out.references == 0) return out;
    for (qsizetype i = 0; i < probes.size(); ++i) {
        const auto hits = match.hits(probes[i]);
        // No value leaves the answer's read at false; an empty hit list still counts as read, but
        // unmatched.
        if (!hits) continue;
        ProbeAnswer& answer = out.answers[std::size_t(i)];
        answer.read = true;
        for (const NearCopies::WindowMatch::Hit& hit : *hits) {
            answer.matched = true;
            answer.items.push_back({qint64(hit.window), hit.offset});
        }
    }
    return out;
}

std::vector<qint64> sampleWindows(qint64 n) {
    // For n = 100 the samples are 0, 9, 18 and so on up to 99. The clamp comes before the cast so
    // that a huge n cannot wrap.
    const std::vector<int> spread = 
        NearCopies::spreadIndices(int(std::min<qint64>(n, std::numeric_limits<int>::max())), int(maxSamples));
    return {spread.begin(), spread.end()};
}

// Looking at the last entry alone is enough to drop repeats because the samples ascend. Samples 0
// and 5 with n = 6 give 0, 1, 4, 5; -1 and 6 fall outside.
std::vector<qint64> referenceWindows(const std::vector<qint64>& samples, qint64 n) {
    std::vector<qint64> out;
    for (const qint64 t : samples)
        for (qint64 j = t - 1; j <= t + 1; ++j)
            if (j >= 0 && j < n && (out.empty() || out.back() < j)) out.push_back(j);
    return out;
}

bool windowsAgree(const QList<QByteArray>& candidate, const QList<QByteArray>& own, const Matcher& matcher) {
    if (candidate.isEmpty() && own.isEmpty()) return true;
    if (candidate.isEmpty() || own.isEmpty()) return false;
    if (candidate == own) return true;

    // The shorter length bounds the indices used below, so both lists can be read at them; windows
    // past it are not compared.
    const qint64 n = std::min(candidate.size(), own.size());
    const std::vector<qint64> samples = sampleWindows(n);
    std::vector<Reference> references;
    for (const qint64 j : referenceWindows(samples, n)) references.push_back({j, candidate[j]});
    QList<QByteArray> probes;
    for (const qint64 t : samples) probes.append(own[t]);

    const Matching matching = matcher ? matcher(references, probes) : engineMatch(references, probes);
    // Without a usable reference the sound cannot speak against the pair, so equal quick keys,
    // which assignRecording requires first, decide alone.
    if (matching.references == 0) return true;
    qint64 matched = 0;
    qint64 hits = 0;
    for (std::size_t k = 0; k < samples.size() && k < matching.answers.size(); ++k) {
        const ProbeAnswer& answer = matching.answers[k];
        if (!answer.read || !answer.matched) continue;
        ++matched;
        const double t = double(samples[k]);
        for (const ProbeAnswer::Item& item : answer.items) {
            if (!item.window) continue;
            // Both sides are times from the start of a video. Sample 4 found in window 3 at an
            // offset of one windowStep differs by 0, which is why neighbouring windows are offered
            // as references too.
            if (std::abs(double(*item.window) * NearCopies::WindowMatch::windowStep + item.offset -
                         t * NearCopies::WindowMatch::windowStep) <= sameTimeSlack) {
                ++hits;
                break;
            }
        }
    }
    if (matched == 0) return true;
    // Unmatched samples stay out of the ratio. With 5 matched, 4 hits pass (12 >= 10) and 3 do not
    // (9 < 10).
    return hits >= 1 && 3 * hits >= 2 * matched;
}

QString assignRecording(const QString& videoID, Index& index, const std::optional<QList<QByteArray>>& own,
                        const Seams& seams) {
    IndexCopies& copies = index.copies();
    const std::optional<IndexCopies::Identity> me = copies.identity(videoID);
    if (!me || me->quickKey.isEmpty()) return QString();
    if (!me->recording.isEmpty()) return me->recording;

    std::vector<IndexCopies::Identity> candidates;
    try {
        candidates = copies.exactCandidates(*me);
    } catch (const std::exception&) {
        return QString();  // nothing decided: the next start takes it up again
    }

    std::function<std::optional<QString>(const QString&)> hash = seams.hash;
    if (!hash) hash = [](const QString& path) { return quickKeyOfFile(path); };
    for (IndexCopies::Identity& candidate : candidates) {
        if (!candidate.quickKey.isEmpty()) continue;
        const std::optional<QString> path = index.queue().videoPath(candidate.id);
        if (!path) continue;
        // A late hash is dropped: the candidate tries again at the next
        // decision of its size or the next start.
        const auto key = sonark::run(seams.hashLimit, std::nullopt, [hash, path = *path] { return hash(path); });
        // The outer value is empty when the time limit ran out, the inner one when the file gave
        // no key. Either way the candidate stays keyless and drops out below, since this video's
        // own key is not empty.
        if (!key || !*key) continue;
        try {
            copies.setQuickKey(candidate.id, **key);
        } catch (const std::exception&) {
            // Compared all the same; stored at a later decision.
        }
        candidate.quickKey = **key;
    }

    std::function<QString()> makeKey = seams.newRecording;
    if (!makeKey) makeKey = [] { return newRecordingKey(); };
    const auto setRecording = [&copies](const QString& recording, const QStringList& ids) {
        try {
            copies.setRecording(recording, ids);
        } catch (const std::exception&) {
            // The key is answered all the same; the marks follow at the next decision.
        }
    };
    // If the stored windows cannot be read, the list is empty and agrees only with a candidate
    // whose list is empty too.
    const QList<QByteArray> ownWindows = own ? *own : storedWindows(index, videoID).value_or(QList<QByteArray>());
    QSet<QString> tried;
    for (const IndexCopies::Identity& candidate : candidates) {
        if (candidate.quickKey != me->quickKey) continue;
        // One candidate stands for its whole recording: with A and B both in r-1 and C in none, A
        // and C are compared and B is skipped. The prefix gives each candidate without a recording
        // an entry of its own.
        const QString key = candidate.recording.isEmpty() ? QStringLiteral("file:") + candidate.id : candidate.recording;
        if (tried.contains(key)) continue;
        tried.insert(key);
        const std::optional<QList<QByteArray>> theirs = storedWindows(index, candidate.id);
        if (!theirs) continue;
        if (!windowsAgree(*theirs, ownWindows, seams.matcher)) continue;
        if (!candidate.recording.isEmpty()) {
            setRecording(candidate.recording, {videoID});
            return candidate.recording;
        }
        const QString recording = makeKey();
        setRecording(recording, {candidate.id, videoID});
        return recording;
    }
    // No candidate agreed, so the video starts a recording that later copies can join.
    const QString recording = makeKey();
    setRecording(recording, {videoID});
    return recording;
}

}  // namespace sonark::ExactCopies
