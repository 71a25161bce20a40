#pragma once

#include "index/IndexStore.h"
#include "core/Rows.h"
#include "index/ReleaseState.h"
#include "index/RuleUndone.h"
#include "index/SQLiteDB.h"

#include <QString>
#include <QStringList>
#include <QUuid>

#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace sonark {

// Releases and the release decisions of tracks, with their undo.
// Given out by Index::releases(); every operation runs fixed SQL on the index's
// connection, whose lock serialises them.
class IndexReleases : public IndexStore {
public:
    using IndexStore::IndexStore;

    // MARK: releases and decisions (IndexReleases.cpp)

    // What one decideReleases changed, for its undo. Lives in memory only: the
    // caller makes it with a new id and empty collections and keeps it for
    // undoReleases.
    struct ReleaseUndo {
        QUuid id;
        // For each key decided: the decision that stood before, none when none did.
        std::map<QString, std::optional<ReleaseDecision>> decisions;
        // Release rows as they stood before they were changed or deleted.
        std::vector<ReleaseRow> rows;
        // Ids of releases that did not exist before.
        QStringList made;
        // Set hashes this write newly dismissed.
        QStringList dismissed;

        bool operator==(const ReleaseUndo&) const = default;
    };
    // A release id and how it was decided, for one content key.
    using ReleaseChoice = std::pair<QString, ReleaseHow>;

    // Releases, decisions, track tags, aliases, versions, dismissals and the
    // folder-rule record. Never fails: a failed read keeps what it read before.
    ReleaseState releaseState() const;
    // Writes release rows, decisions and dismissals at the time, noting in undo
    // what stood before; then deletes releases no decision names. Runs inside
    // the caller's transaction. Fails with SQLiteDB::Failure.
    void decideReleases(const std::vector<ReleaseRow>& rows, const std::map<QString, ReleaseChoice>& decisions,
                        const QStringList& dismissed, double at, ReleaseUndo& undo);
    // Puts back everything the record noted, in one transaction. Fails.
    void undoReleases(const ReleaseUndo& undo);
    // Deletes the keys' decisions made the given way (never user decisions:
    // then 0 and nothing written), in one transaction; the number deleted. Fails.
    qint64 forgetReleaseDecisions(const QStringList& keys, ReleaseHow how);
    // Restores the record's missing folder releases and free decisions and
    // deletes meta "releaseRuleUndone", in one transaction; the decisions put
    // back. Fails.
    qint64 putBackFolderReleases(const RuleUndone& record);
    // Inserts the release or replaces every column of an existing one. Fails.
    void saveReleaseRow(const ReleaseRow& row);
    // Fails with SQLiteDB::Failure.
    std::vector<ReleaseRow> releasesWithoutDecisions() const;

    // MARK: the folder rule's once-per-library pass (IndexReleaseRule.cpp)

    // Forgets the record's forgotten decisions (each only while still made by
    // folder), deletes the record's releases left without decisions (no
    // other release is touched), stores the record,
    // its tracks set to the number deleted, as meta "releaseRuleUndone" when
    // it undid a release, and sets meta "releaseRule" to "2"; all in one
    // transaction, so a failure leaves everything as it was. The number of
    // decisions deleted. Fails with SQLiteDB::Failure.
    qint64 undoStaleFolderReleases(const RuleUndone& record);
};

}  // namespace sonark
