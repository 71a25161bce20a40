#include "recognition/Moments.h"

#include "recognition/HitsGrouping.h"
#include "recognition/HitsHalves.h"
#include "recognition/WindowCutter.h"
#include "signature/BassPass.h"
#include "signature/LineAgreement.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <utility>

namespace sonark::Moments {

namespace {

// Window k of a video starts k hops in.
constexpr double windowHop = double(WindowCutter::hop) / double(WindowCutter::rate);
// An other moment needs at least this many windows (18 s of the video),
// two of them adjacent, so that a few stray matches never count as one.
constexpr qint64 fewestAlsoWindows = 3;
// Where two tracks are matched in one window, the track heard in fewer windows
// keeps that window only when its match there holds at least this share of
// the other's landmarks. A passage of a similar track (the same instruments,
// a chord held under a noise floor, a shifted copy lining up by chance)
// agrees with a few landmarks of the sound the other track fills. A match
// there with no landmark of its own (a line its peaks alone show) keeps no
// such window, even where the other's match has none either: among tens of
// thousands of references some line of another recording meets enough peaks
// by chance in a window the heard track fills. Where two pieces of one
// composer share a passage, the one not playing draws a tenth of the
// landmarks from clean sound (41 against 340), but through a telephone band
// under speech it drew 24 against the heard one's 45: past half, so at half
// it was found there too.
constexpr double contestedShare = 0.6;
// A match whose reference shows at least this share of its landmarks at
// another place of it (`MatchedMediaItem::elsewhere`) holds what that
// reference plays all along, a progression that comes round or a drum
// pattern, more than one passage of it. Among 30,000 references, 14,328
// windows of sound the catalog does not hold (real music, synthesised songs,
// noise and speech) drew seven hits; six were one window each, every one a
// synthesised song against a copy of another song in its key and tempo, and
// five of those six showed half of their landmarks or more elsewhere. No
// true find of one window on the development and hard corpora was lost to it.
constexpr double everywhereShare = 0.5;

// Best landmark count of each track in each window.
using WindowScores = std::map<std::pair<QString, qint64>, double>;

double scoreOf(const WindowScores& scores, const QString& track, qint64 window) {
    const auto it = scores.find({track, window});
    return it == scores.end() ? 0.0 : it->second;
}

// The windows `weaker`'s track was matched in (its `observations`: those of
// its hit and any off the hit's line) that a track heard in more windows
// holds with a clearly stronger match. Windows off the line are contested
// too: what a track keeps is grouped again, and a window it was matched in
// at another place of it would otherwise come back as a moment of its own
// inside the stronger track's (a passage that two catalog files share, one
// heard there more clearly than the other).
QList<qint64> outheardWindows(const Fingerprint::Hit& weaker,
                              const std::vector<Fingerprint::Observation>& observations,
                              const std::vector<Fingerprint::Hit>& hits, const WindowScores& scores) {
    QList<qint64> lost;
    for (const Fingerprint::Observation& o : observations) {
        const qint64 w = o.index;
        if (lost.contains(w))
            continue;
        const double own = scoreOf(scores, weaker.trackID, w);
        for (const Fingerprint::Hit& other : hits) {
            if (other.trackID == weaker.trackID || other.windows <= weaker.windows || !other.windowIndices.contains(w))
                continue;
            if (own == 0 || own < contestedShare * scoreOf(scores, other.trackID, w)) {
                lost.append(w);
                break;
            }
        }
    }
    return lost;
}

std::vector<Fingerprint::Hit> otherMoments(const Fingerprint::Hit& main, const QString& trackID,
                                           const std::vector<Fingerprint::Observation>& observations) {
    const auto runs = Fingerprint::runsOf(observations);
    if (runs.size() < 2)
        return {};
    std::vector<Fingerprint::Hit> kept;
    for (const auto& run : runs) {
        auto hit = Fingerprint::lineHit(trackID, run, true, false);
        if (!hit || hit->windows < fewestAlsoWindows || !Fingerprint::hasAdjacentWindows(hit->windowIndices))
            continue;
        const bool shared = std::any_of(hit->windowIndices.begin(), hit->windowIndices.end(),
                                        [&](qint64 w) { return main.windowIndices.contains(w); });
        if (!shared)
            kept.push_back(std::move(*hit));
    }
    std::stable_sort(kept.begin(), kept.end(), [](const Fingerprint::Hit& a, const Fingerprint::Hit& b) {
        return a.clipStart < b.clipStart;
    });
    return kept;
}

// Whether the match of `track` in `window` puts the track at one place: by
// landmarks of its own on some shard (`best`, over all of them), which on
// `shard` its reference does not show about as well elsewhere.
bool placesTrack(const WindowScores& best, const Listened& shard, const QString& track, qint64 window) {
    if (scoreOf(best, track, window) == 0)
        return false;
    const double own = scoreOf(shard.scores, track, window);
    return own == 0 || scoreOf(shard.elsewhere, track, window) < everywhereShare * own;
}

}  // namespace

qint64 Heard::alsoTracks() const {
    return std::count_if(also.begin(), also.end(), [](const auto& entry) { return !entry.second.empty(); });
}

qint64 Heard::alsoHits() const {
    qint64 total = 0;
    for (const auto& [track, hits] : also)
        total += qint64(hits.size());
    return total;
}

Queries::Queries(QList<QByteArray> windows, qsizetype keptWork, bool glanceFirst, std::uint32_t neighbourVotes)
    : windows_(std::move(windows)),
      work_(std::size_t(std::clamp<qsizetype>(keptWork, 0, windows_.size()))),
      glanceFirst_(glanceFirst),
      neighbourVotes_(neighbourVotes) {
    queries_.reserve(std::size_t(windows_.size()));
    for (const QByteArray& data : windows_) {
        std::optional<Signature>& query = queries_.emplace_back();
        try {
            query.emplace(Signature::fromData(
                std::span(reinterpret_cast<const std::uint8_t*>(data.constData()), std::size_t(data.size()))));
        } catch (const std::exception&) {
            query.reset();
        }
    }
}

Session::QueryWork* Queries::work(qsizetype k) { return std::size_t(k) < work_.size() ? &work_[std::size_t(k)] : nullptr; }

Heard heard(const QList<QByteArray>& windows, MatcherSession& session, std::stop_token stop) {
    Queries queries(windows, 0);
    return heard(queries, session, stop);
}

namespace {

// How a shard that glances first reads a video's windows: not at all, for
// their strongest regions of votes only (`Session::leads`: a window 12 s away
// may show a line through them) or matched in full, its peaks measured along
// the lines that regions and nearby matches show.
enum WindowReading : char { unread = 0, forRegions = 1, inFull = 2 };

// The windows from `first` to `last` matched in full, with those whose matches
// theirs may confirm (`lineagreement::reachSeconds` each way), and read for
// their regions as far again beyond. Returns the earliest window it changed
// (`level.size()` when none).
std::size_t readAround(std::vector<char>& level, std::size_t first, std::size_t last) {
    constexpr auto reach = std::size_t(lineagreement::reachSeconds / windowHop);
    std::size_t earliest = level.size();
    const auto raise = [&](std::size_t from, std::size_t to, char least) {
        for (std::size_t k = from; k <= to && k < level.size(); ++k)
            if (level[k] < least) {
                level[k] = least;
                earliest = std::min(earliest, k);
            }
    };
    raise(first > reach ? first - reach : 0, last + reach, inFull);
    raise(first > 2 * reach ? first - 2 * reach : 0, last + 2 * reach, forRegions);
    return earliest;
}

// The windows of a video worth reading on this shard, when it glances first
// at them: around those whose glances show a line of its references
// (lineagreement::glanceLineFrom, `readAround`); none when no glance shows a
// line. Where the glances show nothing the matches hear nothing worth the
// reading, and most of the shards a video glances through by chance show
// their line in two or three windows of it, so the rest of its windows are
// not read there; those of `alsoAround` are read as if a glance showed a line
// there. Every window in full (none given) when the session cannot glance, a
// glance fails or the video has a window alone.
std::optional<std::vector<char>> glancedWindows(Queries& queries, MatcherSession& session, std::stop_token stop,
                                                std::span<const qint64> alsoAround) {
    const qsizetype count = queries.size();
    if (!queries.glanceFirst() || count < 2)
        return std::nullopt;
    std::vector<std::vector<Session::Lead>> glances(static_cast<std::size_t>(count));
    // False when the glance failed or the scan stopped.
    const auto glanceAt = [&](qsizetype k) {
        if (stop.stop_requested())
            return false;
        const Signature* query = queries.query(k);
        if (!query)
            return true;
        Session::QueryWork once;
        Session::QueryWork* work = queries.work(k);
        try {
            auto leads = session.glance(*query, work ? *work : once, lineagreement::glanceLeads);
            if (!leads)
                return false;
            glances[std::size_t(k)] = std::move(*leads);
        } catch (const std::exception&) {
            return false;
        }
        return true;
    };
    const auto warm = [&](qsizetype k) {
        return std::any_of(glances[std::size_t(k)].begin(), glances[std::size_t(k)].end(),
                           [](const Session::Lead& l) { return l.votes >= lineagreement::glanceWarm; });
    };
    // Every other window, and the two next to a warm one
    // (lineagreement::glanceWarm). Along a warm stretch the glances then go
    // window after window, so each one reads the half it shares with the last
    // from that reading (Session::copyReading).
    std::vector<char> glanced(static_cast<std::size_t>(count), 0);
    const auto glanceOnce = [&](qsizetype k) {
        if (k < 0 || k >= count || glanced[std::size_t(k)])
            return true;
        glanced[std::size_t(k)] = 1;
        return glanceAt(k);
    };
    for (qsizetype k = 0; k < count; k += 2) {
        if (!glanceOnce(k))
            return std::nullopt;
        if (warm(k) && !(glanceOnce(k - 1) && glanceOnce(k + 1)))
            return std::nullopt;
    }
    std::vector<char> level(static_cast<std::size_t>(count), unread);
    for (qsizetype k = 0; k < count; ++k)
        if (const std::size_t from =
                lineagreement::glanceLineFrom(glances, std::size_t(k), windowHop, queries.neighbourVotes()))
            readAround(level, std::size_t(k) - from, std::size_t(k));
    for (const qint64 k : alsoAround)
        if (k >= 0 && k < count)
            readAround(level, std::size_t(k), std::size_t(k));
    return level;
}

}  // namespace

Listened listen(Queries& queries, MatcherSession& session, std::stop_token stop, std::span<const qint64> alsoAround) {
    Listened listened;
    const qsizetype count = queries.size();
    listened.windows = count;
    for (qsizetype k = 0; k < count; ++k)
        listened.failedWindows += queries.query(k) ? 0 : 1;
    std::optional<std::vector<char>> glanced = glancedWindows(queries, session, stop, alsoAround);
    // Each window's bass answer, once heard: a glanced shard hears the windows
    // its glances leave before it reads any (below), and the bass pass at the
    // end takes every answer from here, so no window is heard twice.
    std::vector<std::optional<std::vector<MatchedMediaItem>>> bassHeard(static_cast<std::size_t>(count));
    const auto hearBass = [&](std::size_t k) -> const std::vector<MatchedMediaItem>* {
        if (!bassHeard[k]) {
            const Signature* query = queries.query(qsizetype(k));
            if (!query)
                return nullptr;
            try {
                Session::QueryWork once;
                Session::QueryWork* work = queries.work(qsizetype(k));
                bassHeard[k] = session.bassMatchesWith(*query, work ? *work : once, basspass::kept);
            } catch (const std::exception&) {
                // Nothing heard in its bass line.
                bassHeard[k].emplace();
            }
        }
        return &*bassHeard[k];
    };
    // A passage through a room keeps few of the triplets a glance reads, and
    // its bass line may still stand over every other reference's: the windows
    // around such a window are read in full too (basspass::leads). Whether
    // they hold the track is for the engine's own rules to judge.
    const auto readAroundBass = [&](std::vector<char>& reading, std::size_t k) {
        if (stop.stop_requested())
            return false;
        const auto* heard = hearBass(k);
        return heard && basspass::leads(*heard) && readAround(reading, k, k) < reading.size();
    };
    if (glanced)
        for (std::size_t k = 0; k < glanced->size(); ++k)
            if ((*glanced)[k] != inFull)
                readAroundBass(*glanced, k);
    // Where no glance shows a line, no window is matched; their bass lines
    // are still heard (below), as a bass passage is what the glances miss.
    const bool noLine =
        glanced && std::all_of(glanced->begin(), glanced->end(), [](char l) { return l == unread; });
    // Every window first: a line too weak to stand alone in one window is a
    // match when a nearby window's match lies on it.
    std::vector<lineagreement::Window> answers(static_cast<std::size_t>(count));
    // The windows whose queries are measured again for the lines nearby
    // matches predict (lineagreement::shownByPeaks): not those the engine
    // failed on.
    std::vector<const Signature*> measured(static_cast<std::size_t>(count), nullptr);
    // Each window's strongest regions of votes, for the lines its peaks may
    // show through them (lineagreement::shownThroughLeads); the session's
    // other users need none.
    session.keepLeads(lineagreement::leadsKept);
    struct NoLeads {
        MatcherSession& session;
        ~NoLeads() { session.keepLeads(0); }
    } noLeads{session};
    const auto match = [&](qsizetype k) {
        lineagreement::Window& answer = answers[std::size_t(k)];
        const Signature* query = queries.query(k);
        if (!query)
            return;
        try {
            Session::QueryWork* work = queries.work(k);
            answer.matches = work ? session.resultWith(*query, *work) : session.result(*query);
            answer.leads = session.leads();
            if (answer.matches.empty())
                answer.weak = session.weakLines();
            measured[std::size_t(k)] = query;
        } catch (const std::exception&) {
            // Nothing heard in it: only its place is kept.
            const double start = answer.start;
            answer = lineagreement::Window();
            answer.start = start;
            ++listened.failedWindows;
        }
    };
    for (qsizetype k = 0; k < count; ++k)
        answers[std::size_t(k)].start = double(k) * windowHop;
    // Every window, or those around the lines the glances show; then, in
    // turn, those around each match among them.
    std::vector<char> level = glanced ? *glanced : std::vector<char>(static_cast<std::size_t>(count), inFull);
    std::vector<char> done(static_cast<std::size_t>(count), 0);
    const auto readWanted = [&]() -> bool {
        for (std::size_t k = 0; k < level.size(); ++k) {
            if (level[k] == unread || done[k])
                continue;
            if (stop.stop_requested())
                return false;
            match(qsizetype(k));
            done[k] = 1;
            if (answers[k].matches.empty())
                continue;
            const std::size_t earliest = readAround(level, k, k);
            // Back to the earliest window that match brought in.
            for (std::size_t j = earliest; j < k; ++j)
                if (level[j] != unread && !done[j]) {
                    k = j - 1;
                    break;
                }
        }
        return true;
    };
    if (!noLine && !readWanted())
        return listened;
    // And around a window read in full that the engine left without a match.
    if (glanced && !noLine) {
        bool more = false;
        for (std::size_t k = 0; k < level.size(); ++k)
            if (done[k] && answers[k].matches.empty() && !bassHeard[k])
                more = readAroundBass(level, k) || more;
        if (more && !readWanted())
            return listened;
    }
    // Then the weak lines nearby matches confirm and, in windows still without
    // a match, the lines their peaks show. A failed measure counts as not shown.
    // A window read for its regions alone lies beyond the reach of every
    // match: no line of it is looked for.
    const auto measurable = [&](std::size_t w) { return level[w] == inFull ? measured[w] : nullptr; };
    const auto measureLine = [&](std::size_t w, const MatchedMediaItem& line) -> std::optional<Session::LinePeaks> {
        const Signature* query = measurable(w);
        if (!query || stop.stop_requested())
            return std::nullopt;
        try {
            return session.peaksAlong(*query, line, lineagreement::copiesFrom);
        } catch (const std::exception&) {
            return std::nullopt;
        }
    };
    const auto measureLeads = [&](std::size_t w, const std::vector<Session::Lead>& regions)
        -> std::vector<Session::WeakLine> {
        const Signature* query = measurable(w);
        if (!query || stop.stop_requested())
            return {};
        try {
            return session.linesThrough(*query, regions, lineagreement::copiesFrom, lineagreement::predictedFrames);
        } catch (const std::exception&) {
            return {};
        }
    };
    // The windows' own answers, for the lines to be worked out again should
    // they bring more windows in.
    std::vector<lineagreement::Window> own;
    if (glanced)
        own = answers;
    while (!noLine) {
        for (std::size_t k = 0; k < level.size(); ++k)
            if (level[k] == forRegions)
                answers[k].weak.clear();
        lineagreement::addAgreedLines(answers, measureLine, measureLeads);
        if (!glanced)
            break;
        // A match these lines made reaches as a window's own does.
        bool more = false;
        for (std::size_t k = 0; k < level.size(); ++k)
            if (!answers[k].matches.empty() && readAround(level, k, k) < level.size())
                more = true;
        if (!more)
            break;
        answers = own;
        if (!readWanted())
            return listened;
        own = answers;
    }

    // Windows still without a match: the bass line may tell what plays
    // there, where a neighbouring window agrees (basspass).
    if (stop.stop_requested())
        return listened;
    {
        const auto bass = basspass::windowsOf(
            answers, [&](std::size_t k) { return queries.query(qsizetype(k)); },
            [&](std::size_t k, const Signature&, basspass::Window& b) {
                if (const auto* heard = hearBass(k))
                    b.add(*heard);
            });
        const auto found = basspass::accepted(bass);
        for (qsizetype k = 0; k < count; ++k) {
            if (bass[std::size_t(k)].best)
                listened.bassVotes[k] = bass[std::size_t(k)].best->score;
            if (!found[std::size_t(k)])
                continue;
            if (const auto track = found[std::size_t(k)]->properties.text(MediaItem::recordingKey))
                listened.bassHeard.insert({QString::fromStdString(*track), k});
            answers[std::size_t(k)].matches.push_back(*found[std::size_t(k)]);
        }
    }

    std::map<QString, std::vector<Fingerprint::Observation>> byTrack;
    WindowScores& scores = listened.scores;
    // The track an item is of, its observation kept; none without a track.
    const auto observe = [&](const MatchedMediaItem& item, qsizetype k) -> std::optional<QString> {
        const auto track = item.properties.text(MediaItem::recordingKey);
        if (!track)
            return std::nullopt;
        Fingerprint::Observation o;
        o.index = k;
        o.windowStart = double(k) * windowHop;
        const double copyRate = item.properties.number(MediaItem::rateKey).value_or(1.0);
        // A copy heard at its inverse tempo plays the recording at its own.
        o.variantRate = lineagreement::atRecordingTempo(item) ? 1.0 : copyRate;
        o.variantPitch = item.properties.number("sonark.pitch").value_or(1.0);
        o.family = QString::fromStdString(item.properties.text("sonark.family").value_or("orig"));
        o.trackTime = item.predictedCurrentMatchOffset * copyRate;
        o.skew = double(item.frequencySkew);
        o.landmarks = item.score;
        const QString trackID = QString::fromStdString(*track);
        double& best = scores[{trackID, k}];
        if (item.score > best)
            listened.elsewhere[{trackID, k}] = item.elsewhere;
        best = std::max(best, item.score);
        byTrack[trackID].push_back(std::move(o));
        return trackID;
    };
    for (qsizetype k = 0; k < count; ++k)
        for (const MatchedMediaItem& item : answers[std::size_t(k)].matches)
            observe(item, k);

    std::vector<Fingerprint::Hit> grouped;
    std::set<std::string> unplaced;
    for (const auto& [trackID, observations] : byTrack) {
        if (auto hit = Fingerprint::groupHit(trackID, observations))
            grouped.push_back(std::move(*hit));
        else if (Fingerprint::distinctWindows(observations) >= Fingerprint::fewestLineWindows)
            unplaced.insert(trackID.toStdString());
    }
    // A track heard in enough windows for a hit, but at places no line joins,
    // may be looping: each window heard one passage of the loop at another
    // place. Where a window's peaks also show the places its neighbours
    // matched, it hears those too, and the track is grouped again.
    if (!unplaced.empty() && !stop.stop_requested()) {
        const auto places = lineagreement::otherPlaces(answers, measureLine, [&](const MatchedMediaItem& item) {
            const auto track = item.properties.text(MediaItem::recordingKey);
            return track && unplaced.contains(*track);
        });
        std::set<QString> placed;
        for (qsizetype k = 0; k < count; ++k)
            for (const MatchedMediaItem& item : places[std::size_t(k)])
                if (const auto track = observe(item, k))
                    placed.insert(*track);
        for (const QString& trackID : placed)
            if (auto hit = Fingerprint::groupHit(trackID, byTrack.at(trackID))) {
                grouped.push_back(std::move(*hit));
                unplaced.erase(trackID.toStdString());
            }
        // Still placed nowhere: two neighbouring windows on one line, beside
        // a stray or two, are the track heard there.
        for (const std::string& track : unplaced) {
            const QString trackID = QString::fromStdString(track);
            if (auto hit = Fingerprint::neighbourPair(trackID, byTrack.at(trackID)))
                grouped.push_back(std::move(*hit));
        }
    }
    // A video read as one window: a single match may be chance, so the two
    // halves of the window must agree on the track. The engine slices
    // signatures on every system this program runs on.
    if (count == 1 && !grouped.empty() && !stop.stop_requested())
        listened.agreeing = Fingerprint::agreeingHalves(queries.data(0), session);
    for (Fingerprint::Hit& hit : grouped) {
        std::vector<Fingerprint::Observation>& observations = byTrack.at(hit.trackID);
        listened.tracks.push_back({std::move(hit), std::move(observations)});
    }
    for (auto& [trackID, observations] : byTrack)
        if (!observations.empty())
            listened.loose.emplace(trackID, std::move(observations));
    return listened;
}

Heard judged(std::vector<Listened> shards) {
    // A track loses the windows where a track heard in more windows, on any
    // shard, holds a clearly stronger match, and what it still holds is
    // grouped again (possibly into no hit).
    std::vector<Fingerprint::Hit> rivals;
    WindowScores scores;
    for (const Listened& shard : shards) {
        for (const Listened::Track& track : shard.tracks)
            rivals.push_back(track.hit);
        for (const auto& [key, score] : shard.scores) {
            double& best = scores[key];
            best = std::max(best, score);
        }
    }
    // A window's line with no landmark of its own is the best of the lines
    // its regions of votes were looked through for, and a line shown in one
    // window alone has no window beside it on the line. How far such a line
    // must stand over chance was set on one catalog's regions; over several
    // shards a window looks through as many regions again in each, and among
    // 30,000 references 5,672 windows of real music the catalog does not
    // hold drew 10 such lines of other recordings, while no true one showed
    // there. In one shard they are kept: on the hard corpora two snippets at
    // 0 dB were found by one alone, and no false one appeared. So is a window
    // alone whose landmarks its reference shows about as well at another
    // place (`everywhereShare`); in one shard it stays, as such a line does.
    const bool lonelyWindowsNeedAPlace = shards.size() > 1;
    // A window heard by its bass line alone stood over the other references
    // of its own shard; chance grows with every shard, so it must stand as
    // far over the most any other shard's references drew there. (Among
    // 100,000 fingerprints, white noise was heard so as a real piece in
    // its window and in the tail window inside it, 17 and 16 votes against
    // its shard's 9 and 6.)
    const auto outvotedBass = [&](std::size_t own, const QString& trackID, qint64 window) {
        const Listened& shard = shards[own];
        if (!shard.bassHeard.contains({trackID, window}))
            return false;
        const auto heard = shard.bassVotes.find(window);
        const double votes = heard == shard.bassVotes.end() ? 0.0 : heard->second;
        for (std::size_t i = 0; i < shards.size(); ++i) {
            const auto other = shards[i].bassVotes.find(window);
            if (i != own && other != shards[i].bassVotes.end() && votes < basspass::overOthers * other->second)
                return true;
        }
        return false;
    };
    Heard joined;
    for (std::size_t own = 0; own < shards.size(); ++own) {
        Listened& shard = shards[own];
        joined.failedWindows = std::max(joined.failedWindows, shard.failedWindows);
        std::vector<Fingerprint::Hit> hits;
        for (Listened::Track& track : shard.tracks) {
            const QString trackID = track.hit.trackID;
            const QList<qint64> lost = outheardWindows(track.hit, track.observations, rivals, scores);
            // The bass line's observation is the window as heard, at the
            // recording's own tempo and key; a moved pass's are the copies'.
            const auto bassOutvoted = [&](const Fingerprint::Observation& o) {
                return o.family == QStringLiteral("orig") && outvotedBass(own, trackID, o.index);
            };
            std::optional<Fingerprint::Hit> kept = std::move(track.hit);
            if (!lost.isEmpty() || std::any_of(track.observations.begin(), track.observations.end(), bassOutvoted)) {
                std::erase_if(track.observations, [&](const Fingerprint::Observation& o) {
                    return lost.contains(o.index) || bassOutvoted(o);
                });
                kept = Fingerprint::groupHit(trackID, track.observations);
            }
            if (!kept || (lonelyWindowsNeedAPlace && kept->windows == 1 &&
                          !placesTrack(scores, shard, trackID, kept->windowIndices.value(0, -1))))
                continue;
            auto others = otherMoments(*kept, trackID, track.observations);
            // A track on two shards keeps the other moments of the first.
            if (!others.empty())
                joined.also.try_emplace(trackID, std::move(others));
            if (kept->windows == 1 && shard.agreeing)
                kept->halvesAgree = shard.agreeing->contains(trackID);
            hits.push_back(std::move(*kept));
        }
        std::stable_sort(hits.begin(), hits.end(), [](const Fingerprint::Hit& a, const Fingerprint::Hit& b) {
            if (a.windows != b.windows) return a.windows > b.windows;
            return a.trackID < b.trackID;
        });
        joined.hits.insert(joined.hits.end(), std::make_move_iterator(hits.begin()),
                           std::make_move_iterator(hits.end()));
    }
    if (shards.size() != 1)
        std::stable_sort(joined.hits.begin(), joined.hits.end(),
                         [](const Fingerprint::Hit& a, const Fingerprint::Hit& b) { return a.windows > b.windows; });
    return joined;
}

Heard heard(Queries& queries, MatcherSession& session, std::stop_token stop) {
    std::vector<Listened> one;
    one.push_back(listen(queries, session, stop));
    return judged(std::move(one));
}

}  // namespace sonark::Moments
