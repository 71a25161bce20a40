#pragma once

#include "index/IndexStore.h"
#include "core/NearCopies.h"
#include "core/Rows.h"
#include "core/Failure.h"
#include "index/SQLiteDB.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace sonark {

// Recordings, exact copies, near-copy groups and the decisions on them.
// Given out by Index::copies(); every operation runs fixed SQL on the index's
// connection, whose lock serialises them.
class IndexCopies : public IndexStore {
public:
    using IndexStore::IndexStore;

    // MARK: recordings and exact copies (IndexRecordings.cpp)

    // What the exact-copy pass knows of one indexed video.
    struct Identity {
        QString id;
        QString quickKey;
        QString recording;
        qint64 size = 0;

        bool operator==(const Identity&) const = default;
    };
    // A video that needs a quick content key, with its size.
    struct SizedVideo {
        QString id;
        qint64 size = 0;

        bool operator==(const SizedVideo&) const = default;
    };

    // An indexed video with stored signatures; none otherwise. Never fails.
    std::optional<Identity> identity(const QString& id) const;
    // Other indexed videos with the same quick key, or none yet and the same
    // size; oldest read first. Fails with SQLiteDB::Failure.
    std::vector<Identity> exactCandidates(const Identity& of) const;
    // Puts the videos under the recording key, marks its holders as exact copies
    // once two or more hold it, and carries answers to each, in one transaction.
    // An empty key is refused before anything is written (code 21). Fails.
    void setRecording(const QString& recording, const QStringList& ids);
    // Indexed videos without a quick key whose size another indexed video shares. Fails.
    std::vector<SizedVideo> needQuickKey() const;
    // Indexed videos with a quick key but no recording key, oldest read first. Fails.
    QStringList needRecording() const;
    // Quick content keys: stores the key computed for one video's file. Fails.
    void setQuickKey(const QString& id, const QString& key);

    // MARK: near-copy groups (IndexCopyGroups.cpp)

    // Where a proposed group of near copies stands; stored as its text.
    enum class CopyGroupState { open, kept, notCopies, later };
    // "open", "kept", "notCopies", "later".
    static QString copyGroupStateText(CopyGroupState state);
    // Exact; any other text gives none.
    static std::optional<CopyGroupState> copyGroupStateFromText(const QString& text);
    // How a video came under its recording key (column copy_how).
    enum class CopyHow { none, exact, user };
    // '', "exact", "user".
    static QString copyHowText(CopyHow how);
    // Exact; any other text gives none.
    static std::optional<CopyHow> copyHowFromText(const QString& text);

    struct CopyGroup {
        QString id;
        QString keeperID;
        CopyGroupState state = CopyGroupState::open;
        QString why;
        double createdAt = 0;  // seconds since 1970
        std::map<QString, NearCopies::Kind> members;
        // Only members folded by a keep: the recording key each had before ('' for none).
        std::map<QString, QString> wasRecording;

        bool operator==(const CopyGroup&) const = default;
    };
    // What the near-copy pass reads of one indexed, visible video.
    struct CopyRow {
        NearCopies::Facts facts;
        QString quickKey;
        QString cloudID;
        QString recording;
        CopyHow how = CopyHow::none;

        bool operator==(const CopyRow&) const = default;
    };
    // Pair keys of refusal keys ("a|b", the smaller first).
    struct CopyPairs {
        QSet<QString> refused;
        QSet<QString> compared;
    };
    // A folder video whose facts were never looked at.
    struct UnknownFacts {
        QString videoID;
        QString sourceID;
        QString sourcePath;
        QString relPath;

        bool operator==(const UnknownFacts&) const = default;
    };
    // A decision on a group that does not exist, or a keeper that is not in it.
    class CopyNotFound : public Failure {
    public:
        explicit CopyNotFound(const QString& what) : Failure(what.toStdString(), "index.copyNotFound") {}
    };
    // A decision the group's state does not allow: keep, not copies and later act
    // only on an open or later group, put back only on a kept one.
    class CopyDecisionRefused : public Failure {
    public:
        explicit CopyDecisionRefused(const QString& what) : Failure(what.toStdString(), "index.copyDecisionRefused") {}
    };

    // Oldest proposed first (then by id); only the states given (none: all). A
    // verdict that names no kind reads as copy, a state that names none as open. Fails.
    std::vector<CopyGroup> copyGroups(const std::optional<std::set<CopyGroupState>>& states = std::nullopt) const;
    // By video id, indexed videos that are not hidden. Fails.
    std::map<QString, CopyRow> copyRows() const;
    // "a|b" (smaller id first) for every two videos in one group. Fails.
    QSet<QString> groupedPairs() const;
    // Fails.
    CopyPairs refusedAndChecked() const;
    // Files the members into the open or later group that holds one of them (the
    // smallest id; the others are merged into it), or a new group; returns its id.
    // Decided groups are never touched. One transaction. Fails.
    QString proposeCopyGroup(const std::map<QString, NearCopies::Kind>& members, const QString& keeperID,
                             const QString& why);
    // Deletes undecided groups with fewer than two members or two recordings. Fails.
    void pruneCopyGroups();
    // Folder videos whose facts are still to be read, by source then id. Fails.
    std::vector<UnknownFacts> locationUnknown(qint64 limit, const QSet<QString>& excluding) const;
    // Stores the facts read (a negative location state as 0), or marks the video
    // unreadable (-2) without facts. Fails.
    void saveCopyFacts(const QString& videoID, const std::optional<NearCopies::Facts>& facts);

    // MARK: near-copy checks (IndexCopyChecks.cpp)

    // Remembers a compared pair found not to be copies, under its two refusal
    // keys (put in order here); a pair already stored stays as it was. Fails.
    void saveCopyCheck(const QString& keyA, const QString& keyB);

    // MARK: copy decisions and undo (IndexCopyDecisions.cpp)

    // What one decision changed, for taking it back at once (kept in memory by the caller).
    struct CopyUndo {
        struct AnswerRow {
            qint64 state = 0;
            QString movedTo;
            QString correctedFrom;
            qint64 beforeState = 0;

            bool operator==(const AnswerRow&) const = default;
        };
        struct Prior {
            QString recording;
            QString how;

            bool operator==(const Prior&) const = default;
        };

        QString groupID;
        CopyGroupState state = CopyGroupState::open;  // before the decision
        QString keeperID;                              // before the decision
        std::map<QString, Prior> rows;                 // videos a keep touched
        std::vector<std::pair<QString, QString>> refusals;  // pairs newly stored
        std::vector<std::pair<QString, QString>> tags;      // (kind, value) added to the kept video
        std::map<QString, AnswerRow> answers;  // video id + "\t" + track id
        QStringList answerVideos;
        QString keptID;  // the video a keep gave the tags to; '' for the other decisions
        // The answer columns as the keep left them (same keys, plus the typed finds
        // it added): undo restores a find only while it still holds these.
        std::map<QString, AnswerRow> wrote;

        bool operator==(const CopyUndo&) const = default;
    };

    // The group's state and keeper; none when it does not exist. Fails.
    std::optional<CopyUndo> copyUndoStart(const QString& groupID) const;
    // Folds every member (and its exact copies) into the keeper's recording,
    // copies their tags to the keeper and carries answers, in one transaction.
    // CopyNotFound for a missing group or a keeper not in it; CopyDecisionRefused
    // unless the group is open or later. Fails.
    CopyUndo keepCopies(const QString& groupID, const QString& keeperID);
    // Stores the members' refusal pairs (keys by video id; "id:" + id when
    // missing), in one transaction. CopyNotFound for a missing group;
    // CopyDecisionRefused unless it is open or later. Fails.
    CopyUndo refuseCopies(const QString& groupID, const std::map<QString, QString>& keys);
    // CopyNotFound for a missing group; CopyDecisionRefused unless it is open or later. Fails.
    CopyUndo copiesLater(const QString& groupID);
    // Takes back the decision that returned the record, in one transaction; an
    // answer given since the keep stays. Fails.
    void undoCopies(const CopyUndo& undo);
    // Reverses a keep from what the library stores and opens the group again,
    // in one transaction. CopyNotFound for a missing group; CopyDecisionRefused
    // unless it is kept. Fails.
    void putCopiesBack(const QString& groupID);
};

}  // namespace sonark
