#pragma once

// The sound backfill: which Dropbox videos with finds still lack their kept
// sound, and the engine that fetches them one at a time in the background,
// standing aside while a scan runs or a clip plays.
#include "footage/DropboxPorts.h"
#include "index/IndexLinks.h"
#include "index/IndexSoundBackfill.h"
#include "playback/SoundBackfill.h"

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

namespace sonark {

class Clock;
class Index;
class KeptSoundCache;

namespace SoundBackfill {

// What one fetch came to.
struct Outcome {
    enum class Kind {
        kept,     // the sound is in the cache (`kept`)
        refused,  // Dropbox can't give this video's sound alone (`woven`: too finely woven)
        waits,    // a whole read waits for tomorrow's allowance (`reason`)
        skipped,  // not kept this time, nothing to record
        failed,   // the read failed
        later,    // the reader put it off: try again after the others
    };
    Kind kind = Kind::failed;
    IndexLinks::KeptSound kept;
    bool woven = false;
    QString reason;

    static Outcome keptAs(IndexLinks::KeptSound sound) { return {Kind::kept, std::move(sound), false, {}}; }
    static Outcome refusedAs(bool woven) { return {Kind::refused, {}, woven, {}}; }
    static Outcome waitsFor(QString reason) { return {Kind::waits, {}, false, std::move(reason)}; }
    static Outcome of(Kind kind) { return {kind, {}, false, {}}; }
    bool operator==(const Outcome&) const = default;
};

// The sentence of a refusal whose video is woven too finely.
QString wovenReason();

// ---- candidates -------------------------------------------------------------

// Answers the Dropbox file id a saved listing has for a Dropbox path
// (comparison form), or none.
using ListedVideo = std::function<std::optional<QString>(const QString& dropboxPath)>;

// The candidate of one row: a Dropbox folder video by its file id; a footage
// folder file only while it is online-only (its placeholder attribute) and
// inside one of `roots`, by its listed id or else its Dropbox path. None for
// anything else, also a relative path that leaves its folder.
std::optional<Candidate> candidate(const SoundCandidateRow& row, const QStringList& roots,
                                   const ListedVideo& listed = {});
// Every candidate, newest find first; none when the query fails.
std::vector<Candidate> allCandidates(const Index& index, const QStringList& roots, const ListedVideo& listed = {});
// All but those refused at their current revision.
std::vector<Candidate> candidates(const Index& index, const QStringList& roots, const ListedVideo& listed = {});
// Those refused at their current revision as woven, of at most 2 GB: the
// videos a whole read can take.
std::vector<Candidate> refusedCandidates(const Index& index, const QStringList& roots,
                                         const ListedVideo& listed = {});

// ---- the engine -------------------------------------------------------------

struct Engine {
    // Fetches and keeps one candidate's sound; `retried` on the second pass.
    // Runs on `spawn`'s thread; should end soon after `stop`.
    std::function<Outcome(const Candidate&, bool retried, std::stop_token stop)> fetch;
    // Why to wait now, or none. Called from the run's thread.
    std::function<std::optional<Hold>()> hold;
    // Every progress value; called from the run's thread.
    std::function<void(const Progress&)> report;
    double pollSeconds = 1.0;
    // Where a fetch runs; default: the fetch executor.
    std::function<void(std::function<void()>)> spawn;
    // Default: Clock::shared().
    std::shared_ptr<Clock> clock;
    // Default: the process journal.
    std::function<void(const QString& event, const QVariantMap& fields)> journal;
};

// One pass over the candidates, on the calling thread (never the main
// thread): fetches one at a time beside a watcher that cancels the fetch
// when a scan or a playback comes; records kept sound and refusals in the
// index. Answers the final progress (running false). A stop ends it at its
// next check.
Progress run(const Engine& engine, const std::vector<Candidate>& candidates, Index& index,
             std::stop_token stop = {});

// The watcher beside one fetch: every min(interval, 0.5) s asks the hold;
// a scan or a playback stops `work` and answers true. Answers false once
// `until` is stopped (the fetch ended).
bool watch(double interval, const std::function<std::optional<Hold>()>& hold, std::stop_source& work,
           std::stop_token until, Clock& clock);

// ---- the fetch ----------------------------------------------------------------

// The cache first, else the sound read from Dropbox (by ranges, or whole for
// the full reads) and kept. Errors become outcomes.
struct KeepServices {
    KeptSoundCache* cache = nullptr;  // default: KeptSoundCache::shared()
    std::shared_ptr<DropboxAudio> audio;
    std::shared_ptr<Dropbox> dropbox;
    std::function<void(const QString& event, const QVariantMap& fields)> journal;
};
Outcome keep(const Candidate& candidate, bool retried, bool whole, const KeepServices& services,
             std::stop_token stop);

}  // namespace SoundBackfill
}  // namespace sonark
