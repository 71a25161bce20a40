#pragma once

#include "index/IndexStore.h"
#include "core/Rows.h"
#include "core/LinkPicks.h"
#include "index/SQLiteDB.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <map>
#include <optional>
#include <vector>

namespace sonark {

// Walks of a source and their listings: reconciling a fresh listing with the
// stored videos, the picks of shared links, moved files and the listed facts.
// Given out by Index::walks(); every operation runs fixed SQL on the index's
// connection, whose lock serialises them.
class IndexWalk : public IndexStore {
public:
    using IndexStore::IndexStore;

    // MARK: listing records (walks of a source)

    // One listed file of a fresh listing of a source.
    struct Found {
        QString id;        // unique within the source ("f:" + source id + ":" + relPath for a folder)
        QString relPath;
        QString name;
        qint64 size = 0;
        double mtime = 0;
        double created = 0;
        double duration = 0;
        std::optional<QString> skipReason;  // why the file cannot be read now
        QString path;        // the file's own path where the lister has one
        QString rev;         // '' when the source has no revisions
        QString contentKey;  // a quick content key when the lister made one
        QString cloudID;
        qint64 width = 0;
        qint64 height = 0;
        qint64 hasLocation = -1;  // -1: not looked at

        bool operator==(const Found&) const = default;
    };

    // What a walk changed, counted.
    struct Reconciled {
        qint64 added = 0;
        qint64 changed = 0;
        qint64 missing = 0;
        qint64 unchanged = 0;
        qint64 skipped = 0;
        qint64 moved = 0;
        qint64 online = 0;

        bool operator==(const Reconciled&) const = default;
    };

    // MARK: walk reconciliation (IndexWalk.cpp)

    // Makes the source's videos agree with a fresh listing of it, in one
    // transaction (nothing is stored when it fails with SQLiteDB::Failure); then
    // stores the listed facts and lets new files take over the read state of
    // missing videos with the same content (failures of those are dropped). An id
    // listed more than once counts once, by its first entry.
    Reconciled applyWalk(const QString& sourceID, const std::vector<Found>& found);
    // New pending files of local folders that hold the same content as a missing
    // read video take over its read state, finds and user data; returns their
    // ids. Each take-over is its own transaction; those before a failure stay.
    // Fails with SQLiteDB::Failure.
    QStringList adoptMovedFiles();

    // MARK: link picks (IndexLinkPicks.cpp)

    // Whether one video of a shared link is read, and who decided it.
    struct LinkPick {
        QString fileID;
        bool picked = false;
        bool byHand = false;
        qint64 size = 0;

        bool operator==(const LinkPick&) const = default;
    };
    // What the link picker starts from: the limit and the user's picks only.
    using LinkPicks = ::sonark::LinkPicks;
    // A listing with the picks applied, and the new files whose pick was recorded.
    struct AppliedPicks {
        std::vector<Found> found;
        qint64 added = 0;
        qint64 notPicked = 0;
    };

    // Stores the picks in one transaction (none for an empty list). Fails.
    void setLinkPicks(const QString& sourceID, const std::vector<LinkPick>& picks, double decidedAt);
    // By file key. Never fails: answers with what it could read.
    std::map<QString, LinkPick> linkPicks(const QString& sourceID) const;
    // Never fails.
    LinkPicks linkPickState(const QString& sourceID) const;
    // Marks the link's files that are not picked and not already read as not
    // chosen, and records automatic picks for new files. Runs inside the walk's
    // transaction; keep holds the ids already read. Fails with SQLiteDB::Failure.
    AppliedPicks applyLinkPicks(const QString& sourceID, std::vector<Found> found, const QSet<QString>& keep);
    // Skips the waiting videos among the ids as not chosen, in one transaction. Fails.
    void markNotChosen(const QStringList& videoIDs);
    // Videos the size rule picked since the user last chose, still waiting. Never fails.
    qint64 newLinkPickCount(const QString& sourceID) const;

    // MARK: moved files and listed facts (IndexMoved.cpp)

    // Stores the picture facts the listing carries (width of 1 or more), writing
    // only rows that differ, in one transaction. Fails with SQLiteDB::Failure.
    void noteFoundFacts(const std::vector<Found>& found);
    // Carries the old video's facts, copy-group places, keeper role, tags and
    // notes to the new video. Runs inside the caller's transaction. Fails.
    void adoptMoved(const QString& oldID, const QString& newID);
};

}  // namespace sonark
