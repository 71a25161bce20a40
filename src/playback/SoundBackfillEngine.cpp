/*
 * Turns index rows into candidates and works through them one at a time. The run asks for a hold
 * before each candidate, starts the fetch on another thread and watches beside it until the fetch
 * ends or a passing hold cuts it off; the outcome then moves the counters and updates the index.
 * keep looks in the cache first and reads from Dropbox second, and turns what is thrown on the way
 * into the outcome kinds the run switches on. Refusals stored in the index link one run to the
 * next: the run writes them, and candidates and refusedCandidates choose by them.
 */
#include "playback/SoundBackfillEngine.h"

#include "core/RemoteAudioFailure.h"
#include "core/WholeSpan.h"
#include "footage/DropboxRoots.h"
#include "footage/FileError.h"
#include "foundation/Journal.h"
#include "foundation/concurrency/Clock.h"
#include "foundation/concurrency/Threads.h"
#include "index/Index.h"
#include "index/LocalFiles.h"
#include "recognition/KeptSound.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <future>

namespace sonark::SoundBackfill {

namespace {

// In bytes: the largest video refusedCandidates still offers.
constexpr qint64 wholeReadLimit = 2'000'000'000;

QVariantMap backfillLine(qint64 done, qint64 left) {
    return {{QStringLiteral("done"), done}, {QStringLiteral("left"), left}};
}

}  // namespace

// The text also works as a key: keep compares a Placeholder's reason with it to mark a refusal as
// woven. A reason worded differently counts as a plain refusal.
QString wovenReason() {
    return QStringLiteral(
        "Its sound and picture are woven too finely to read the sound alone from Dropbox. Download it to scan it.");
}

// MARK: candidates

std::optional<Candidate> candidate(const SoundCandidateRow& row, const QStringList& roots, const ListedVideo& listed) {
    QString target;
    switch (row.kind) {
    case SourceRow::Kind::dropbox: {
        const QString prefix = QStringLiteral("d:") + row.sourceID + QLatin1Char(':');
        // The row id carries the target after its prefix: with source "7", "d:7:id:abc" gives
        // "id:abc". An id with nothing after the prefix names no file.
        if (!row.id.startsWith(prefix) || row.id.size() == prefix.size()) return std::nullopt;
        target = row.id.mid(prefix.size());
        break;
    }
    case SourceRow::Kind::videoFolder: {
        // A stored relative path that leaves its folder names nothing of it.
        if (!staysInside(row.relPath) || row.sourcePath.isEmpty()) return std::nullopt;
        const QString path = row.sourcePath + QLatin1Char('/') + row.relPath;
        // Only a file that is online-only now: the others are read from disk.
        if (!hasPlaceholderAttribute(path)) return std::nullopt;
        const std::optional<QString> dropboxPath = DropboxRoots::dropboxPath(path, roots);
        if (!dropboxPath || dropboxPath->isEmpty()) return std::nullopt;
        const std::optional<QString> id = listed ? listed(*dropboxPath) : std::nullopt;
        // The listed id is preferred; the Dropbox path stands in when there is no listing or it
        // does not know the file.
        target = id ? *id : *dropboxPath;
        break;
    }
    default: return std::nullopt;
    }
    Candidate made;
    made.videoID = row.id;
    made.target = target;
    made.name = row.name;
    made.size = row.size;
    // Whole seconds only, and 0 for a time that is not finite, since converting NaN to an integer
    // is undefined. Size 500 and time 1200.9 give "500|1200".
    const double seconds = std::isfinite(row.mtime) ? std::trunc(row.mtime) : 0;
    made.version = QString::number(row.size) + QLatin1Char('|') + QString::number(qint64(seconds));
    made.rev = row.rev;
    return made;
}

// Rows that make no candidate are left out. When the rows can't be read the list is empty, which
// callers can't tell from an index with nothing to fetch.
std::vector<Candidate> allCandidates(const Index& index, const QStringList& roots, const ListedVideo& listed) {
    std::vector<SoundCandidateRow> rows;
    try {
        rows = soundCandidateRows(index);
    } catch (const std::exception&) {
        return {};
    }
    std::vector<Candidate> made;
    for (const SoundCandidateRow& row : rows)
        if (auto one = candidate(row, roots, listed)) made.push_back(std::move(*one));
    return made;
}

// A refusal counts only for the revision it was made for: refused at rev "a", a video comes back
// into this list once its row says "b".
std::vector<Candidate> candidates(const Index& index, const QStringList& roots, const ListedVideo& listed) {
    const SoundRefusals refusals = soundRefusals(index);
    std::vector<Candidate> left;
    for (Candidate& one : allCandidates(index, roots, listed)) {
        const auto refused = refusals.find(one.videoID);
        if (refused == refusals.end() || refused->second.rev != one.rev) left.push_back(std::move(one));
    }
    return left;
}

// The videos that candidates holds back for their current revision, narrowed to woven ones small
// enough to be read whole.
std::vector<Candidate> refusedCandidates(const Index& index, const QStringList& roots, const ListedVideo& listed) {
    const SoundRefusals refusals = soundRefusals(index);
    if (refusals.empty()) return {};
    std::vector<Candidate> refused;
    for (Candidate& one : allCandidates(index, roots, listed)) {
        const auto found = refusals.find(one.videoID);
        if (found != refusals.end() && found->second.rev == one.rev && found->second.woven && one.size <= wholeReadLimit)
            refused.push_back(std::move(one));
    }
    return refused;
}

// MARK: the engine

bool watch(double interval, const std::function<std::optional<Hold>()>& hold, std::stop_source& work,
           std::stop_token until, Clock& clock) {
    // Looks at least twice a second even when `interval` is longer: 5 gives steps of 0.5, while
    // 0.2 stays 0.2.
    const double step = std::min(interval, 0.5);
    for (;;) {
        if (until.stop_requested()) return false;
        clock.sleep(step, until);
        if (until.stop_requested()) return false;
        const std::optional<Hold> now = hold();
        // Only a passing hold cuts the fetch off. A lasting one is left for the run to find before
        // its next candidate, so the current fetch may finish.
        if (now && passes(*now)) {
            work.request_stop();
            // True means the caller should try the same candidate again; false means `until` was
            // stopped, by the fetch ending or the run being stopped.
            return true;
        }
    }
}

// Blocks until the list is worked through, a lasting hold ends it or `stop` is requested. It works
// on a copy of the engine, filling in each missing service except `fetch`, which the caller has to
// supply.
Progress run(const Engine& engineIn, const std::vector<Candidate>& given, Index& index, std::stop_token stop) {
    if (given.empty()) return {};
    Engine engine = engineIn;
    if (!engine.clock) engine.clock = Clock::shared();
    if (!engine.journal) engine.journal = [](const QString& event, const QVariantMap& fields) { journal(event, fields); };
    if (!engine.spawn) engine.spawn = [](std::function<void()> job) { FetchThreads::shared().enqueue(std::move(job)); };
    if (!engine.report) engine.report = [](const Progress&) {};
    if (!engine.hold) engine.hold = [] { return std::optional<Hold>(); };
    Clock& clock = *engine.clock;
    const QString event = QStringLiteral("dropbox.soundBackfill");

    Progress progress;
    progress.total = qint64(given.size());
    progress.left = progress.total;
    progress.running = true;
    engine.journal(event, backfillLine(0, progress.left));
    engine.report(progress);
    double lineAt = clock.awake();
    qint64 lineDone = 0;

    // The flag marks a candidate on its second pass, after it was put off once.
    std::vector<std::pair<Candidate, bool>> queue;
    for (const Candidate& one : given) queue.emplace_back(one, false);
    std::vector<Candidate> deferred;
    std::size_t position = 0;
    int failures = 0;
    // The hold last written to the journal. Each poll reports progress, but a line is written only
    // when the reason changes.
    std::optional<Hold> seen;
    bool toldWriteFailed = false;

    auto endHeld = [&](Hold hold) {
        progress.running = false;
        progress.held = hold;
        engine.report(progress);
        return progress;
    };

    while (position < queue.size()) {
        if (stop.stop_requested()) break;
        if (const std::optional<Hold> hold = engine.hold()) {
            progress.held = hold;
            engine.report(progress);
            if (hold != seen) {
                QVariantMap line = backfillLine(progress.done, progress.left);
                line.insert(QStringLiteral("why"), rawValue(*hold));
                engine.journal(event, line);
                seen = hold;
            }
            if (passes(*hold)) {
                clock.sleep(engine.pollSeconds, stop);
                // The position stays put, so the candidate waits out the hold rather than losing
                // its place.
                continue;
            }
            return endHeld(*hold);
        }
        if (seen) {
            progress.held.reset();
            engine.report(progress);
            seen.reset();
        }

        const auto [one, retried] = queue[position];
        // The fetch on its own thread; the watcher here beside it.
        auto work = std::make_shared<std::stop_source>();
        auto finished = std::make_shared<std::stop_source>();
        auto answer = std::make_shared<std::promise<Outcome>>();
        std::future<Outcome> outcomeFuture = answer->get_future();
        {
            const auto fetch = engine.fetch;
            const Candidate fetched = one;
            const bool again = retried;
            engine.spawn([fetch, fetched, again, work, finished, answer] {
                // Starts as failed, so a fetch that throws still answers; without a value the run
                // would not get past the future.
                Outcome outcome = Outcome::of(Outcome::Kind::failed);
                try {
                    outcome = fetch(fetched, again, work->get_token());
                } catch (...) {
                }
                answer->set_value(std::move(outcome));
                // A stop source used as a done signal: it wakes the watcher out of its sleep at
                // once.
                finished->request_stop();
            });
        }
        bool interrupted = false;
        {
            // A stop of the run also stops the fetch and the watcher.
            std::stop_callback onStop(stop, [work, finished] {
                work->request_stop();
                finished->request_stop();
            });
            interrupted = watch(engine.pollSeconds, engine.hold, *work, finished->get_token(), clock);
        }
        // Waits until the fetch has really returned, also after a stop, so the next one never
        // starts beside it. A fetch that ignores its token holds the run up here.
        const Outcome outcome = outcomeFuture.get();
        if (stop.stop_requested()) break;
        // The outcome is dropped here, even a kept one, and no counter moves.
        if (interrupted) continue;  // the same candidate again once the hold passes

        switch (outcome.kind) {
        case Outcome::Kind::kept: {
            try {
                index.links().keepSound(outcome.kept, one.videoID);
            } catch (const std::exception&) {
                // The file is in the cache: the next pass finds it there and
                // records it then. Said once a run, not once a video.
                if (!toldWriteFailed) {
                    toldWriteFailed = true;
                    engine.journal(QStringLiteral("index.writeFailed"), {{QStringLiteral("what"), QStringLiteral("sounds")}});
                }
            }
            SoundRefusals refusals = soundRefusals(index);
            // A sound that was kept after all clears the video's earlier refusal; the index is
            // written only if there was one.
            if (refusals.erase(one.videoID) > 0) setSoundRefusals(index, refusals);
            ++progress.done;
            // Only a kept sound resets the count. Failed, skipped, failed, failed therefore
            // reaches three at the fourth candidate.
            failures = 0;
            break;
        }
        case Outcome::Kind::refused: {
            SoundRefusals refusals = soundRefusals(index);
            // Stored with the revision, so later lists pass over the video until its file changes.
            // A refusal does not count as a failure.
            refusals[one.videoID] = SoundRefusal{one.rev, outcome.woven};
            setSoundRefusals(index, refusals);
            ++progress.skipped;
            ++progress.refused;
            break;
        }
        case Outcome::Kind::waits: {
            // The current candidate still counts, as the position has not moved: 10 queued,
            // position 4 and 2 put off leave 8.
            progress.left = qint64(queue.size() - position) + qint64(deferred.size());
            QVariantMap line = backfillLine(progress.done, progress.left);
            line.insert(QStringLiteral("why"), rawValue(Hold::budget));
            engine.journal(event, line);
            return endHeld(Hold::budget);
        }
        case Outcome::Kind::skipped: ++progress.skipped; break;
        case Outcome::Kind::failed: ++failures; break;
        case Outcome::Kind::later:
            // Put off again on its second pass: given up for this run, so a
            // reader that keeps deferring can't keep the run going for ever.
            if (retried)
                ++progress.skipped;
            else
                deferred.push_back(one);
            break;
        }

        ++position;
        // Candidates put off get their second pass after all the others. Moving them over leaves
        // the count as it was: at position 5 of 5 with 2 put off, 2 are left before and after. A
        // second pass defers nothing, so this happens at most once.
        if (position == queue.size() && !deferred.empty()) {
            for (Candidate& later : deferred) queue.emplace_back(std::move(later), true);
            deferred.clear();
        }
        progress.left = qint64(queue.size() - position) + qint64(deferred.size());
        progress.held.reset();
        engine.report(progress);

        if (failures >= 3) {
            QVariantMap line = backfillLine(progress.done, progress.left);
            line.insert(QStringLiteral("why"), rawValue(Hold::failing));
            engine.journal(event, line);
            if (progress.left > 0) return endHeld(Hold::failing);
            break;  // nothing left: the run ends as any run does
        }
        const double now = clock.awake();
        // A line after ten more kept sounds or more than 60 seconds, whichever comes first, so a
        // slow run still shows in the journal.
        if (progress.done - lineDone > 9 || now - lineAt > 60) {
            engine.journal(event, backfillLine(progress.done, progress.left));
            lineAt = now;
            lineDone = progress.done;
        }
    }

    progress.running = false;
    // Both hold only when the run was stopped while waiting out a hold. Its line is already
    // written, so no closing line follows; the last report still goes out.
    if (!(progress.held && progress.left > 0)) {
        QVariantMap line = backfillLine(progress.done, progress.left);
        if (progress.skipped > 0) line.insert(QStringLiteral("skipped"), progress.skipped);
        if (progress.refused > 0) line.insert(QStringLiteral("refused"), progress.refused);
        engine.journal(event, line);
    }
    engine.report(progress);
    return progress;
}

// MARK: the fetch

Outcome keep(const Candidate& one, bool retried, bool whole, const KeepServices& services, std::stop_token stop) {
    KeptSoundCache& cache = services.cache ? *services.cache : KeptSoundCache::shared();
    const auto say = [&](const QString& event, const QVariantMap& fields) {
        if (services.journal)
            services.journal(event, fields);
        else
            journal(event, fields);
    };
    FetchContext context;
    // A whole read never counts as a first pass, and a read by range does so only until it has
    // been put off once.
    context.firstPass = whole ? false : !retried;
    context.videoID = one.videoID;
    context.wholeLane = whole;
    context.byRangeOnly = !whole;
    context.report = [](const FetchEvent&) {};
    try {
        std::shared_ptr<KeptSoundFile> file;
        // A sound already in the cache needs neither the reader nor Dropbox, so this works even
        // when those services are not set.
        if (const std::optional<QString> found = cache.keptSoundURL(one.target, one.rev)) {
            file = cache.open(*found, one.rev, true);
            say(QStringLiteral("dropbox.soundUsed"),
                {{QStringLiteral("kb"), qint64(file->bytes() / 1000)}, {QStringLiteral("sizeMB"), qint64(one.size / 1'000'000)}});
        } else {
            if (!services.audio || !services.dropbox) return Outcome::of(Outcome::Kind::failed);
            const DropboxSoundRead read =
                services.audio->read(one.target, one.size, one.version, *services.dropbox, &context, stop);
            const std::optional<QString> kept = cache.keepSoundFile(one.target, one.rev, read.file);
            // The read's temporary file is the reader's to let go, kept or not.
            services.audio->done(read);
            // Skipped rather than failed: a cache that did not take the file should not push the
            // run towards its limit of three failures.
            if (!kept) return Outcome::of(Outcome::Kind::skipped);
            file = cache.open(*kept, one.rev, false);
        }
        // Only the file name is recorded, not the folder it lies in.
        return Outcome::keptAs({QFileInfo(file->path()).fileName(), file->rev(), file->bytes()});
    } catch (const RemoteAudio::Failure& failure) {
        // A deferred read gets its second pass in the run; other read failures count towards the
        // three that end it.
        return Outcome::of(failure.kind() == RemoteAudio::Failure::Case::deferred ? Outcome::Kind::later
                                                                                   : Outcome::Kind::failed);
    } catch (const WholeSpan::Waiting& waiting) {
        return Outcome::waitsFor(waiting.why());
    } catch (const Placeholder& placeholder) {
        // Any Placeholder is a refusal; only the exact woven text also makes it eligible for
        // refusedCandidates.
        return Outcome::refusedAs(placeholder.reason() == wovenReason());
    } catch (const WholeSpan::Next&) {
        return Outcome::of(Outcome::Kind::skipped);
    } catch (...) {
        return Outcome::of(Outcome::Kind::failed);
    }
}

}  // namespace sonark::SoundBackfill
