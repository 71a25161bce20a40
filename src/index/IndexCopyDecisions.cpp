/*
 * Carries out the decisions on a near-copy group and takes them back. Each decision opens one
 * transaction, passes the state check in startDecision and gets from it an undo record holding the
 * group's earlier state and keeper. It then adds to the record what it changes, so the record must
 * be filled before or while rows are written. undoCopies replays that record, while putCopiesBack
 * has no record and works from was_recording, copy_how and quick_key in the library.
 */
#include "index/IndexCopies.h"

#include "index/Index.h"
#include "index/IndexFinds.h"

#include <QUuid>

#include <algorithm>
#include <string>

namespace sonark {

namespace {

QStringList membersOf(SQLiteDB& db, const QString& groupID) {
    const std::vector<QString> ids = db.query("SELECT video_id FROM copy_members WHERE group_id=?", {groupID},
                                              [](const SQLiteDB::Row& row) { return row.text(0); });
    return QStringList(ids.begin(), ids.end());
}

// Joins the two ids with a tab, as in "v1", tab, "t9". undoCopies splits at the first tab, so a
// video id must not contain one.
QString answerKey(const QString& videoID, const QString& trackID) {
    return videoID + u'\t' + trackID;
}

using AnswerRows = std::map<QString, IndexCopies::CopyUndo::AnswerRow>;

// The answer columns of every find of the videos, by answerKey.
AnswerRows answersOf(SQLiteDB& db, const QStringList& videos) {
    AnswerRows answers;
    for (const QString& video : videos) {
        SQLiteDB::Statement statement =
            db.prepare("SELECT track_id, state, moved_to, corrected_from, before_state FROM matches WHERE video_id=?");
        statement.bind({video});
        while (statement.step()) {
            const SQLiteDB::Row row = statement.row();
            answers[answerKey(video, row.text(0))] =
                IndexCopies::CopyUndo::AnswerRow{row.integer(1), row.text(2), row.text(3), row.integer(4)};
        }
    }
    return answers;
}

using State = IndexCopies::CopyGroupState;

enum class Acts { onUndecided, onKept };

// Starts a decision inside its transaction: keep, not copies and later take an
// open or later group, put back a kept one.
IndexCopies::CopyUndo startDecision(const IndexCopies& copies, const QString& groupID, Acts acts) {
    // The state is read in the caller's transaction, so it cannot change between this check and
    // the decision's own writes. A refusal throws before anything is written.
    std::optional<IndexCopies::CopyUndo> started = copies.copyUndoStart(groupID);
    if (!started) throw IndexCopies::CopyNotFound(QStringLiteral("This group of copies is no longer in the library."));
    const bool allowed = acts == Acts::onKept ? started->state == State::kept
                                              : (started->state == State::open || started->state == State::later);
    if (!allowed) throw IndexCopies::CopyDecisionRefused(QStringLiteral("This group of copies was decided already."));
    return std::move(*started);
}

}  // namespace

std::optional<IndexCopies::CopyUndo> IndexCopies::copyUndoStart(const QString& groupID) const {
    SQLiteDB::Statement statement = db_->prepare("SELECT state, keeper_id FROM copy_groups WHERE id=?");
    statement.bind({groupID});
    if (!statement.step()) return std::nullopt;
    CopyUndo undo;
    undo.groupID = groupID;
    // A state text that is not known counts as open, so such a group can still be decided; undo
    // then writes "open" and not the text found here.
    undo.state = copyGroupStateFromText(statement.row().text(0)).value_or(CopyGroupState::open);
    undo.keeperID = statement.row().text(1);
    return undo;
}

// The order of the steps matters: earlier recordings are noted before a row changes, all members
// are folded before answers are carried, and the answers are read on both sides of the carry. A
// throw at any step rolls back the whole keep.
IndexCopies::CopyUndo IndexCopies::keepCopies(const QString& groupID, const QString& keeperID) {
    return db_->transaction([&] {
        CopyUndo undo = startDecision(*this, groupID, Acts::onUndecided);
        undo.keptID = keeperID;
        const double at = now();

        const QStringList members = membersOf(*db_, groupID);
        if (!members.contains(keeperID))
            throw CopyNotFound(QStringLiteral("The video to keep is no longer in this group of copies."));

        // Taken before the keeper can get a new key, so that undo can also give the keeper its
        // empty recording back. A member without a row in videos gets no entry.
        for (const QString& member : members) {
            SQLiteDB::Statement statement = db_->prepare("SELECT recording, copy_how FROM videos WHERE id=?");
            statement.bind({member});
            if (statement.step()) undo.rows[member] = CopyUndo::Prior{statement.row().text(0), statement.row().text(1)};
        }

        QString target;
        if (const auto keeper = undo.rows.find(keeperID); keeper != undo.rows.end()) target = keeper->second.recording;
        // Folding needs a key that is not empty, since an empty recording means that a video has
        // no copies. A keeper without one gets a fresh "r-" key; otherwise its own key is used and
        // its exact copies stay with it.
        if (target.isEmpty()) {
            target = QStringLiteral("r-") + QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
            db_->run("UPDATE videos SET recording=? WHERE id=?", {target, keeperID});
        }

        for (const QString& member : members) {
            if (member == keeperID) continue;
            const auto entry = undo.rows.find(member);
            const QString prior = entry != undo.rows.end() ? entry->second.recording : QString();
            db_->run("UPDATE copy_members SET was_recording=? WHERE group_id=? AND video_id=?", {prior, groupID, member});

            // The member and every exact copy of it join the kept recording.
            struct Mate {
                QString id;
                QString recording;
                QString how;
            };
            // The prior key comes from undo.rows, not from the present row. If members A and B
            // both had "r1", folding A moves B too; when B's turn comes it is found by id, already
            // under the target, and its entry still says "r1".
            const std::vector<Mate> mates =
                db_->query("SELECT id, recording, copy_how FROM videos WHERE id=? OR (recording<>'' AND recording=?)",
                           {member, prior}, [](const SQLiteDB::Row& row) {
                               return Mate{row.text(0), row.text(1), row.text(2)};
                           });
            for (const Mate& mate : mates) {
                // The first value taken is the one from before this decision.
                undo.rows.try_emplace(mate.id, CopyUndo::Prior{mate.recording, mate.how});
                // A video already under the target keeps its copy_how. The mark 'user' tells
                // putCopiesBack which videos a keep has moved.
                if (mate.recording != target)
                    db_->run("UPDATE videos SET recording=?, copy_how='user' WHERE id=?", {target, mate.id});
            }

            // Asked anew for each member, after the tags of the members before it were added, so a
            // tag that two members share is copied once. Only tags the keeper lacked are listed,
            // which lets undo remove them without touching its own.
            const std::vector<std::pair<QString, QString>> missing = db_->query(
                "SELECT kind, value FROM video_tags t WHERE video_id=?\n"
                "  AND NOT EXISTS(SELECT 1 FROM video_tags k WHERE k.video_id=? AND k.kind=t.kind AND k.value=t.value)",
                {member, keeperID}, [](const SQLiteDB::Row& row) { return std::pair{row.text(0), row.text(1)}; });
            for (const auto& tag : missing) {
                if (std::find(undo.tags.begin(), undo.tags.end(), tag) != undo.tags.end()) continue;
                db_->run("INSERT OR IGNORE INTO video_tags(video_id, kind, value, added_at) VALUES(?,?,?,?)",
                         {keeperID, tag.first, tag.second, at});
                undo.tags.push_back(tag);
            }
        }

        // Covers everything now under the target, including exact copies of the keeper that are
        // not members of the group.
        const std::vector<QString> kept = db_->query("SELECT id FROM videos WHERE recording=?", {target},
                                                     [](const SQLiteDB::Row& row) { return row.text(0); });
        undo.answerVideos = QStringList(kept.begin(), kept.end());
        // Both readings cover the same videos. A key that is only in wrote is a find the carry
        // added, and a key with equal values in both is one it left alone.
        undo.answers = answersOf(*db_, undo.answerVideos);
        for (const QString& video : kept) index_.finds().carryAnswers(video);
        undo.wrote = answersOf(*db_, undo.answerVideos);

        db_->run("UPDATE copy_groups SET state='kept', keeper_id=?, decided_at=? WHERE id=?", {keeperID, at, groupID});
        return undo;
    });
}

IndexCopies::CopyUndo IndexCopies::refuseCopies(const QString& groupID, const std::map<QString, QString>& keys) {
    return db_->transaction([&] {
        CopyUndo undo = startDecision(*this, groupID, Acts::onUndecided);
        const double at = now();

        QStringList refusal;
        for (const QString& member : membersOf(*db_, groupID)) {
            const auto key = keys.find(member);
            refusal.append(key != keys.end() ? key->second : QStringLiteral("id:") + member);
        }
        std::sort(refusal.begin(), refusal.end(), NearCopies::textBefore);
        // Members may share a key, and a repeated key would be stored as a pair with itself.
        // std::unique drops only neighbours, so the sort has to come first; it also puts the
        // smaller key first in each pair.
        refusal.erase(std::unique(refusal.begin(), refusal.end()), refusal.end());

        // Keys a, b, c give (a, b), (a, c) and (b, c). A pair that was refused earlier inserts no
        // row and is not recorded, so undo leaves that older refusal in place.
        for (qsizetype i = 0; i < refusal.size(); ++i)
            for (qsizetype j = i + 1; j < refusal.size(); ++j)
                if (db_->run("INSERT OR IGNORE INTO copy_refusals(key_a, key_b, refused_at) VALUES(?,?,?)",
                             {refusal[i], refusal[j], at}) > 0)
                    undo.refusals.emplace_back(refusal[i], refusal[j]);

        db_->run("UPDATE copy_groups SET state='notCopies', decided_at=? WHERE id=?", {at, groupID});
        return undo;
    });
}

IndexCopies::CopyUndo IndexCopies::copiesLater(const QString& groupID) {
    // Checked and written in one transaction, so a keep in between cannot be
    // turned into a later group that pruning would then delete.
    return db_->transaction([&] {
        CopyUndo undo = startDecision(*this, groupID, Acts::onUndecided);
        db_->run("UPDATE copy_groups SET state='later' WHERE id=?", {groupID});
        return undo;
    });
}

// Serves all three decisions, because the lists a decision did not fill are empty: for copiesLater
// only the group's own row is really put back.
void IndexCopies::undoCopies(const CopyUndo& undo) {
    db_->transaction([&] {
        for (const auto& [video, prior] : undo.rows)
            db_->run("UPDATE videos SET recording=?, copy_how=? WHERE id=?", {prior.recording, prior.how, video});

        // A find is put back only while it still holds what the keep wrote: an
        // answer given since then is the user's newer word and stays.
        for (const auto& [key, wrote] : undo.wrote) {
            const qsizetype tab = key.indexOf(u'\t');
            if (tab <= 0 || tab == key.size() - 1) continue;
            const QString video = key.left(tab);
            const QString track = key.mid(tab + 1);
            // The values stand in the order of the placeholders in the condition below. If the
            // carry changed state 0 to 1, the update finds the row only while it is still 1; after
            // a new answer of 2 it matches nothing.
            const SQLArgs holds{video, track, wrote.state, wrote.movedTo, wrote.correctedFrom, wrote.beforeState};
            const std::string where =
                "video_id=? AND track_id=? AND state=? AND moved_to=? AND corrected_from=? AND before_state=?";
            if (const auto before = undo.answers.find(key); before != undo.answers.end()) {
                if (before->second == wrote) continue;
                SQLArgs args{before->second.state, before->second.movedTo, before->second.correctedFrom,
                             before->second.beforeState};
                // Parameters bind by position: the four values for SET first, then the six for the
                // condition.
                args.insert(args.end(), holds.begin(), holds.end());
                db_->run("UPDATE matches SET state=?, moved_to=?, corrected_from=?, before_state=? WHERE " + where, args);
            } else {
                // A typed find the carry added goes again.
                db_->run("DELETE FROM matches WHERE source=1 AND " + where, holds);
            }
        }
        // Comes after the recordings and answers are back, so that it works on the restored rows.
        for (const QString& video : undo.answerVideos) index_.finds().refreshFamilyWindows(video);

        for (const auto& [a, b] : undo.refusals)
            db_->run("DELETE FROM copy_refusals WHERE key_a=? AND key_b=?", {a, b});

        if (!undo.keptID.isEmpty())
            for (const auto& [kind, value] : undo.tags)
                db_->run("DELETE FROM video_tags WHERE video_id=? AND kind=? AND value=?", {undo.keptID, kind, value});

        // No member counts as folded once the group is undecided again.
        db_->run("UPDATE copy_members SET was_recording=NULL WHERE group_id=?", {undo.groupID});
        db_->run("UPDATE copy_groups SET state=?, keeper_id=?, decided_at=NULL WHERE id=?",
                 {copyGroupStateText(undo.state), undo.keeperID, undo.groupID});
    });
}

// Moves recordings back but leaves carried answers and copied tags as they are. The keeper is not
// among the folded members, since a keep writes was_recording only for the others.
void IndexCopies::putCopiesBack(const QString& groupID) {
    db_->transaction([&] {
        startDecision(*this, groupID, Acts::onKept);
        const std::vector<std::pair<QString, QString>> folded = db_->query(
            "SELECT video_id, was_recording FROM copy_members WHERE group_id=? AND was_recording IS NOT NULL",
            {groupID}, [](const SQLiteDB::Row& row) { return std::pair{row.text(0), row.text(1)}; });
        // An exact copy that is not a member has no was_recording of its own, so the second update
        // finds it by the member's quick key, and only if it is marked 'user'.
        for (const auto& [video, earlier] : folded) {
            const QString mark = earlier.isEmpty() ? QString() : QStringLiteral("exact");
            db_->run("UPDATE videos SET recording=?, copy_how=? WHERE id=?", {earlier, mark, video});
            // Its exact copies that the keep folded along go back with it.
            db_->run("UPDATE videos SET recording=?, copy_how=? WHERE copy_how='user' AND quick_key<>''\n"
                     "  AND quick_key=(SELECT quick_key FROM videos WHERE id=?) AND id<>?",
                     {earlier, mark, video, video});
            // Runs once the exact copies are back, because they count here: a video alone under
            // its earlier key is nobody's copy and loses the mark 'exact'.
            if (!earlier.isEmpty())
                db_->run("UPDATE videos SET copy_how='' WHERE recording=? AND copy_how='exact' AND (SELECT COUNT(*) "
                         "FROM videos WHERE recording=?) < 2",
                         {earlier, earlier});
        }
        db_->run("UPDATE copy_members SET was_recording=NULL WHERE group_id=?", {groupID});
        // The keeper stays the one the keep chose, and a group that was 'later' before the keep
        // comes back as open.
        db_->run("UPDATE copy_groups SET state='open', decided_at=NULL WHERE id=?", {groupID});
    });
}

}  // namespace sonark
