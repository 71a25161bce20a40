/*
 * Decides which videos of a link source are to be read, and stores those decisions in link_picks.
 * A choice made by hand wins; otherwise the link's size limit decides. applyLinkPicks runs this
 * over a list of found videos, records a pick for new ones and gives the unpicked a skip reason.
 * The moment kept under the source's meta key later separates picks that came after the user's
 * choice from those made with it.
 */
#include "index/IndexWalk.h"

#include "index/Index.h"
#include "index/IndexFailures.h"

#include "index/LinkFootage.h"
#include "core/ReasonTexts.h"

#include <QLocale>

namespace sonark {

namespace {

QString chosenKey(const QString& sourceID) { return QStringLiteral("linkChosen.") + sourceID; }

// A stored moment: the whole text must be a decimal number, without white space
// around it.
std::optional<double> storedSeconds(const std::optional<QString>& text) {
    // The empty test must come first, since front() and back() need a character. "1700.5" gives
    // 1700.5, while " 1700.5" and "1700.5s" give none.
    if (!text || text->isEmpty() || text->front().isSpace() || text->back().isSpace()) return std::nullopt;
    bool ok = false;
    const double value = QLocale::c().toDouble(*text, &ok);
    if (!ok) return std::nullopt;
    return value;
}

}  // namespace

// The picks are stored together or not at all, and share one decidedAt. A pick that is already
// stored is replaced whole, including its by_hand mark.
void IndexWalk::setLinkPicks(const QString& sourceID, const std::vector<LinkPick>& picks, double decidedAt) {
    if (picks.empty()) return;
    db_->transaction([&] {
        for (const LinkPick& pick : picks)
            db_->run("INSERT OR REPLACE INTO link_picks(source_id, file_id, picked, by_hand, size, decided_at) "
                     "VALUES(?,?,?,?,?,?)",
                     {sourceID, pick.fileID, pick.picked, pick.byHand, pick.size, decidedAt});
    });
}

std::map<QString, IndexWalk::LinkPick> IndexWalk::linkPicks(const QString& sourceID) const {
    std::map<QString, LinkPick> picks;
    // Optional so that the statement can be made inside one try block and stepped in the next.
    std::optional<SQLiteDB::Statement> statement;
    try {
        statement.emplace(db_->prepare("SELECT file_id, picked, by_hand, size FROM link_picks WHERE source_id=?"));
        statement->bind({sourceID});
    } catch (const std::exception& e) {
        detail::noteTolerated("linkPicks", e);
        return {};
    }
    try {
        while (statement->step()) {
            const SQLiteDB::Row row = statement->row();
            LinkPick pick{row.text(0), row.boolean(1), row.boolean(2), row.integer(3)};
            picks[pick.fileID] = pick;
        }
    } catch (const std::exception& e) {
        detail::noteTolerated("linkPicks", e);
        // A failing step ends the reading with the picks read so far.
    }
    return picks;
}

IndexWalk::LinkPicks IndexWalk::linkPickState(const QString& sourceID) const {
    LinkPicks state;
    try {
        state.skipOverBytes = db_->scalar("SELECT skip_over_bytes FROM links WHERE source_id=?", {sourceID});
    } catch (const std::exception& e) {
        detail::noteTolerated("linkPickState", e);
        // 0 stands for no limit, as in applyLinkPicks.
        state.skipOverBytes = 0;
    }
    // Automatic picks are left out, because the size rule works them out afresh.
    for (const auto& [key, pick] : linkPicks(sourceID))
        if (pick.byHand) state.byHand[key] = pick.picked;
    return state;
}

IndexWalk::AppliedPicks IndexWalk::applyLinkPicks(const QString& sourceID, std::vector<Found> found, const QSet<QString>& keep) {
    AppliedPicks result;
    const auto limits = db_->query("SELECT skip_over_bytes FROM links WHERE source_id=?", {sourceID},
                                   [](const SQLiteDB::Row& row) { return row.integer(0); });
    // Without a row in links there is no rule to apply, so the list goes back unchanged.
    if (limits.empty()) {
        result.found = std::move(found);
        return result;
    }
    const qint64 limit = limits.front();
    const LinkPicks sizeRule{limit, {}};
    // Read once before the loop; rows inserted below do not show up in it. With limit 0, no stored
    // picks and no chosen moment, record becomes false.
    const std::map<QString, LinkPick> picks = linkPicks(sourceID);
    // A link without a limit whose choice was never stored reads every video
    // and writes no picks.
    const bool record = !(picks.empty() && limit <= 0 && !index_.meta(chosenKey(sourceID)));
    const double at = now();

    for (Found& item : found) {
        // An id that does not split into its parts has no file key to look up, so the item passes
        // through untouched.
        const auto split = LinkFootage::splitVideoID(item.id);
        if (!split) continue;
        const QString& key = split->second;
        const auto existing = picks.find(key);
        // Only a pick by hand is taken from the table. A stored automatic pick is ignored in
        // favour of the size rule, so a changed limit takes effect on the next run.
        const bool picked = existing != picks.end() && existing->second.byHand ? existing->second.picked
                                                                                : sizeRule.isPicked(key, item.size);
        if (record && existing == picks.end()) {
            ++result.added;
            if (!picked) ++result.notPicked;
            // Stored with by_hand 0. OR IGNORE keeps a row that is already there, so this insert
            // cannot overwrite a choice made by hand.
            db_->run("INSERT OR IGNORE INTO link_picks(source_id, file_id, picked, by_hand, size, decided_at) "
                     "VALUES(?,?,?,0,?,?)",
                     {sourceID, key, picked, item.size, at});
        }
        // A video in keep gets no skip reason even when it is not picked; its pick is still
        // recorded as not picked.
        if (!picked && !keep.contains(item.id)) item.skipReason = ReasonText::notChosen.toString();
    }
    result.found = std::move(found);
    return result;
}

// The status=0 condition leaves videos alone that have already moved on from pending, so a
// finished read is not undone.
void IndexWalk::markNotChosen(const QStringList& videoIDs) {
    if (videoIDs.isEmpty()) return;
    db_->transaction([&] {
        for (const QString& id : videoIDs)
            db_->run("UPDATE videos SET status=2, reason=? WHERE id=? AND status=0", {ReasonText::notChosen.toString(), id});
    });
}

// Without a readable chosen moment there is nothing to compare with, and the answer is 0.
qint64 IndexWalk::newLinkPickCount(const QString& sourceID) const {
    const std::optional<double> chosen = storedSeconds(index_.meta(chosenKey(sourceID)));
    if (!chosen) return 0;
    try {
        // The join rebuilds the video id from its parts: source "s1" and file "f9" give "l:s1:f9".
        // The half second keeps picks stored along with the choice from counting as new: with
        // chosen at 1000, a pick decided at 1000.3 is left out and one at 1000.6 counts.
        return db_->scalar(
            "SELECT COUNT(*) FROM link_picks p JOIN videos v ON v.id = 'l:' || p.source_id || ':' || p.file_id\n"
            "WHERE p.source_id=? AND p.by_hand=0 AND p.picked=1 AND p.decided_at > ? AND v.status=0",
            {sourceID, *chosen + 0.5});
    } catch (const std::exception& e) {
        detail::noteTolerated("newLinkPickCount", e);
        return 0;
    }
}

}  // namespace sonark
