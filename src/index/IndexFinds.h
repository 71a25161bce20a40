#pragma once

#include "index/IndexStore.h"
#include "core/FingerprintHit.h"
#include "core/Rows.h"
#include "index/SQLiteDB.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <map>
#include <vector>

namespace sonark {

// Finds and their moments: writing what a read heard, carrying answers between
// recording mates, and reading the finds back.
// Given out by Index::finds(); every operation runs fixed SQL on the index's
// connection, whose lock serialises them.
class IndexFinds : public IndexStore {
public:
    using IndexStore::IndexStore;

    // MARK: matches and moments (IndexMatches.cpp)

    // Stores one video's finds and their further moments. With wholeCatalog the
    // hits are everything the video holds, so open finds not heard again go;
    // answered finds always stay. A hit on an excluded, typed or unknown track
    // writes nothing. Then carries answers from the video's recording mates and
    // recomputes family windows. Runs inside the caller's transaction. Fails.
    void writeMatches(const QString& videoID, const std::vector<Fingerprint::Hit>& hits, bool wholeCatalog,
                      const std::map<QString, std::vector<Fingerprint::Hit>>& alsoHeard);
    // Replaces the moments of the find (video, track); none when the find does
    // not exist. Fails with SQLiteDB::Failure.
    void writeMoments(const QString& videoID, const QString& trackID, const std::vector<Fingerprint::Hit>& moments);
    // Every find's moments by "video#track", each list by ascending clip start.
    // Never fails: a failed read gives what was read before it.
    std::map<QString, QList<Moment>> moments() const;
    // Open finds of the video take the answer a recording mate gave the same
    // track (the one updated last), then carryCorrections. Fails.
    void carryAnswers(const QString& videoID);
    // Moves, corrections and user-made finds of the video's recording mates come
    // over to the video. Runs inside the caller's transaction. Fails.
    void carryCorrections(const QString& videoID);
    // Each find's family windows: the distinct windows of the video in which any
    // track of its song family was heard, at least its own windows. Fails.
    void refreshFamilyWindows(const QString& videoID);

    // MARK: finds (IndexFinds.cpp)

    // Every visible find (read, not hidden video; track not excluded), with no
    // copies or moments, in the database's order. Fails with SQLiteDB::Failure.
    std::vector<Clip> all() const;
    // The finds with their further moments. Fails only as all() does.
    std::vector<Clip> clips() const;
    // The finds query's current row as a record. Never fails.
    static Clip readClip(const SQLiteDB::Row& row);
};

}  // namespace sonark
