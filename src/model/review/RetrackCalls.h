#pragma once

// What the Different Track sheet asks of the model, kept beside the model:
// its candidates read off the main thread, its choice and its typed track
// started as tasks of the model (they outlive the sheet, which closes first),
// and its closing. Main thread.

#include "core/TrackSearch.h"
#include "model/Runtime.h"
#include "model/review/RetrackRequest.h"
#include "model/review/TrackCandidates.h"

#include <QFuture>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

namespace sonark {

class AppModel;

namespace RetrackCalls {

// The searchable songs and the recent choices of the model's current publish.
// The songs are shared, never changed: every sheet opened on one publish
// holds the same list.
struct Candidates {
    std::shared_ptr<const QList<TrackSearch::Entry>> entries;
    QStringList recentIDs;
};

// The songs of the model's current publish with the recent choices read from
// the open index (none without one), both on the task pool: the sheet never
// waits on the index or on 10,000 songs. The songs are built once per
// publish (tracks, releases, finds) and kept on the model: a later opening
// reads only the recent list, and sets the songs' recency again on a copy
// when that list changed since. An opening while the build is under way
// waits for that build.
QFuture<Candidates> loadCandidates(AppModel& model);
// The same work, blocking, on values (the bench and the tests); the songs in
// name order.
Candidates buildCandidates(const Grouping::Catalog& catalog, const TrackCandidates::EntryFacts& facts,
                           const QStringList& recentIDs);
// How many song lists the model has built so far (tests and the bench).
qint64 candidateBuilds(AppModel& model);

// Gives the finds the track (AppModel::retrackClips); the outcome is the
// model's notice. Runs after the caller has returned.
TaskHandle chooseTrack(AppModel& model, QList<Clip> clips, QString trackID, RetrackSource source);
// Saves the typed track and gives it the finds (AppModel::retrackToTyped).
TaskHandle saveTyped(AppModel& model, QList<Clip> clips, QString artist, QString title, QString release);
// The sheet is gone: the open request is cleared.
void closeRetrack(AppModel& model);

}  // namespace RetrackCalls
}  // namespace sonark
