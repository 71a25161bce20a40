/*
 * Stores groups of videos that may be copies of one another, and supplies the data for finding
 * such groups. copyRows, groupedPairs and refusedAndChecked read what is known about videos and
 * pairs, proposeCopyGroup files a result, and pruneCopyGroups clears undecided groups that have
 * become too small. States open and later count as undecided: merging and pruning touch only
 * those, so kept and notCopies groups stay as they are. Separately, locationUnknown hands out
 * videos whose facts were not read yet, and saveCopyFacts takes them off that list through
 * has_location.
 */
#include "index/IndexCopies.h"

#include "index/Index.h"

#include <QUuid>

#include <algorithm>

namespace sonark {

namespace {

// copyGroupStateFromText tries only the states listed here. One left out would be written
// correctly but read back by copyGroups as open.
constexpr std::initializer_list<IndexCopies::CopyGroupState> allStates = {
    IndexCopies::CopyGroupState::open, IndexCopies::CopyGroupState::kept, IndexCopies::CopyGroupState::notCopies,
    IndexCopies::CopyGroupState::later};

QString newGroupID() {
    return QStringLiteral("cg-") + QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
}

}  // namespace

// These words are stored in copy_groups.state, and the SQL below compares with 'open' and 'later'
// literally, so a changed spelling must be changed there and in stored rows too.
QString IndexCopies::copyGroupStateText(CopyGroupState state) {
    switch (state) {
    case CopyGroupState::open: return QStringLiteral("open");
    case CopyGroupState::kept: return QStringLiteral("kept");
    case CopyGroupState::notCopies: return QStringLiteral("notCopies");
    case CopyGroupState::later: return QStringLiteral("later");
    }
    return QStringLiteral("open");
}

// Goes through copyGroupStateText so that the spellings exist in one place. The match is exact:
// "kept" gives kept, "Kept" gives nullopt.
std::optional<IndexCopies::CopyGroupState> IndexCopies::copyGroupStateFromText(const QString& text) {
    for (CopyGroupState state : allStates)
        if (text == copyGroupStateText(state)) return state;
    return std::nullopt;
}

QString IndexCopies::copyHowText(CopyHow how) {
    switch (how) {
    case CopyHow::none: return QString();
    case CopyHow::exact: return QStringLiteral("exact");
    case CopyHow::user: return QStringLiteral("user");
    }
    return QString();
}

// Empty text gives none, not nullopt, because none is written as a null QString and QString
// compares null and empty as equal.
std::optional<IndexCopies::CopyHow> IndexCopies::copyHowFromText(const QString& text) {
    for (CopyHow how : {CopyHow::none, CopyHow::exact, CopyHow::user})
        if (text == copyHowText(how)) return how;
    return std::nullopt;
}

// Without states every group is returned; an empty set returns none. Groups are read first and
// their members attached in a second query.
std::vector<IndexCopies::CopyGroup> IndexCopies::copyGroups(const std::optional<std::set<CopyGroupState>>& states) const {
    std::map<QString, CopyGroup> filed;
    // The map sorts by id, so this list keeps the order of the query, oldest group first.
    QStringList order;
    {
        SQLiteDB::Statement statement =
            db_->prepare("SELECT id, keeper_id, state, why, created_at FROM copy_groups ORDER BY created_at, id");
        while (statement.step()) {
            const SQLiteDB::Row row = statement.row();
            // Unreadable state text counts as open before the filter is applied, so such a group
            // shows up when open groups are asked for.
            const CopyGroupState state = copyGroupStateFromText(row.text(2)).value_or(CopyGroupState::open);
            if (states && !states->contains(state)) continue;
            CopyGroup group{row.text(0), row.text(1), state, row.text(3), row.real(4), {}, {}};
            order.append(group.id);
            filed.insert_or_assign(group.id, std::move(group));
        }
    }
    if (filed.empty()) return {};

    SQLiteDB::Statement statement = db_->prepare("SELECT group_id, video_id, verdict, was_recording FROM copy_members");
    while (statement.step()) {
        const SQLiteDB::Row row = statement.row();
        const auto group = filed.find(row.text(0));
        // The member query reads all groups, so members of those filtered out above are passed
        // over here.
        if (group == filed.end()) continue;
        const QString video = row.text(1);
        group->second.members[video] = NearCopies::kindFromText(row.text(2)).value_or(NearCopies::Kind::copy);
        // A NULL leaves no entry in wasRecording, which keeps "nothing noted" distinct from a
        // noted empty text.
        if (!row.isNull(3)) group->second.wasRecording[video] = row.text(3);
    }
    std::vector<CopyGroup> groups;
    groups.reserve(order.size());
    for (const QString& id : order) groups.push_back(std::move(filed.at(id)));
    return groups;
}

std::map<QString, IndexCopies::CopyRow> IndexCopies::copyRows() const {
    std::map<QString, CopyRow> rows;
    SQLiteDB::Statement statement =
        db_->prepare("SELECT id, width, height, bitrate, codec, make, model, has_location, quick_key, cloud_id, "
                     "recording, copy_how\n"
                     "FROM videos WHERE status=1 AND hidden=0");
    while (statement.step()) {
        const SQLiteDB::Row row = statement.row();
        CopyRow copy;
        // The values follow the column order of the SELECT, so a column added there shifts these
        // numbers. has_location is passed on as stored, including its negative markers.
        copy.facts = NearCopies::Facts{row.integer(1), row.integer(2), row.integer(3), row.text(4),
                                       row.text(5),    row.text(6),    row.integer(7)};
        copy.quickKey = row.text(8);
        copy.cloudID = row.text(9);
        copy.recording = row.text(10);
        copy.how = copyHowFromText(row.text(11)).value_or(CopyHow::none);
        rows.insert_or_assign(row.text(0), std::move(copy));
    }
    return rows;
}

// Pairs from groups in every state are included, decided ones too. A group of four members yields
// six pairs, a group of one yields none.
QSet<QString> IndexCopies::groupedPairs() const {
    std::map<QString, QStringList> byGroup;
    {
        SQLiteDB::Statement statement = db_->prepare("SELECT group_id, video_id FROM copy_members");
        while (statement.step()) byGroup[statement.row().text(0)].append(statement.row().text(1));
    }
    QSet<QString> pairs;
    for (const auto& [group, ids] : byGroup)
        for (qsizetype i = 0; i < ids.size(); ++i)
            for (qsizetype j = i + 1; j < ids.size(); ++j) pairs.insert(NearCopies::pairKey(ids[i], ids[j]));
    return pairs;
}

IndexCopies::CopyPairs IndexCopies::refusedAndChecked() const {
    const auto read = [this](std::string_view sql) {
        QSet<QString> keys;
        SQLiteDB::Statement statement = db_->prepare(sql);
        while (statement.step()) keys.insert(statement.row().text(0));
        return keys;
    };
    CopyPairs pairs;
    // Both tables hold a pair as two columns; joined with a bar, "a" and "b" become "a|b".
    pairs.refused = read("SELECT key_a || '|' || key_b FROM copy_refusals");
    pairs.compared = read("SELECT key_a || '|' || key_b FROM copy_checks");
    return pairs;
}

// Files the members under one undecided group and returns its id. Everything runs in one
// transaction, so a failure partway through a merge leaves the old groups intact.
QString IndexCopies::proposeCopyGroup(const std::map<QString, NearCopies::Kind>& members, const QString& keeperID,
                                 const QString& why) {
    return db_->transaction([&] {
        QStringList found;
        for (const auto& [video, kind] : members) {
            SQLiteDB::Statement statement =
                db_->prepare("SELECT m.group_id FROM copy_members m JOIN copy_groups g ON g.id=m.group_id WHERE "
                             "m.video_id=? AND g.state IN ('open','later')");
            statement.bind({video});
            while (statement.step()) found.append(statement.row().text(0));
        }
        // A group turns up once for each member it holds, and unique drops only neighbours, so the
        // sort must come first. It also settles which group survives: cg-b, cg-a, cg-b becomes
        // cg-a, cg-b, and cg-b is merged into cg-a.
        std::sort(found.begin(), found.end(), NearCopies::textBefore);
        found.erase(std::unique(found.begin(), found.end()), found.end());

        QString target;
        if (!found.isEmpty()) {
            target = found.first();
            for (qsizetype i = 1; i < found.size(); ++i) {
                // Members already in the target stay behind and go with the merged group.
                db_->run("UPDATE OR IGNORE copy_members SET group_id=? WHERE group_id=?", {target, found[i]});
                db_->run("DELETE FROM copy_groups WHERE id=?", {found[i]});
            }
            // A group put off for later is open again; when it was first proposed stays.
            db_->run("UPDATE copy_groups SET keeper_id=?, state='open', why=? WHERE id=?", {keeperID, why, target});
        } else {
            target = newGroupID();
            db_->run("INSERT INTO copy_groups(id, keeper_id, state, why, created_at) VALUES(?,?,'open',?,?)",
                     {target, keeperID, why, now()});
        }
        // A member already in the group gets the new verdict, while members from earlier proposals
        // that are not named now stay with their old one.
        for (const auto& [video, kind] : members)
            db_->run("INSERT INTO copy_members(group_id, video_id, verdict) VALUES(?,?,?)\n"
                     "ON CONFLICT(group_id, video_id) DO UPDATE SET verdict=excluded.verdict",
                     {target, video, NearCopies::toText(kind)});
        return target;
    });
}

void IndexCopies::pruneCopyGroups() {
    db_->transaction([&] {
        db_->run("DELETE FROM copy_groups WHERE state IN ('open','later') AND (SELECT COUNT(*) FROM copy_members m "
                 "WHERE m.group_id=copy_groups.id) < 2");
        // Videos sharing a non-empty recording count as one. Three members with recordings r1, r1
        // and none count as two and the group stays; if only the two r1 videos are left, they
        // count as one and it goes.
        db_->run("DELETE FROM copy_groups WHERE state IN ('open','later') AND (\n"
                 "  SELECT COUNT(DISTINCT CASE WHEN v.recording<>'' THEN v.recording ELSE v.id END)\n"
                 "  FROM copy_members m JOIN videos v ON v.id=m.video_id WHERE m.group_id=copy_groups.id) < 2");
    });
}

// Returns at most limit videos whose has_location is still -1. A video leaves this list once
// saveCopyFacts has run for it, so repeated calls move forward only if each result is saved.
std::vector<IndexCopies::UnknownFacts> IndexCopies::locationUnknown(qint64 limit, const QSet<QString>& excluding) const {
    QStringList excluded(excluding.begin(), excluding.end());
    std::sort(excluded.begin(), excluded.end(), NearCopies::textBefore);

    // Only the number of placeholders varies; every value is bound.
    std::string sql =
        "SELECT v.id, v.source_id, s.path, v.rel_path FROM videos v JOIN sources s ON s.id=v.source_id\n"
        "WHERE v.status=1 AND v.has_location=-1 AND s.kind='videos'";
    // Arguments are bound by position: the excluded sources first, then the limit, just as the
    // placeholders are appended.
    SQLArgs args;
    if (!excluded.isEmpty()) {
        sql += " AND v.source_id NOT IN (";
        for (qsizetype i = 0; i < excluded.size(); ++i) {
            // Two excluded sources produce NOT IN (?,?).
            sql += i == 0 ? "?" : ",?";
            args.emplace_back(excluded[i]);
        }
        sql += ")";
    }
    sql += " ORDER BY v.source_id, v.id LIMIT ?";
    args.emplace_back(limit);
    return db_->query(sql, args, [](const SQLiteDB::Row& row) {
        return UnknownFacts{row.text(0), row.text(1), row.text(2), row.text(3)};
    });
}

// No facts means the video could not be read: it is marked -2, which locationUnknown does not
// select, and its other columns keep their values.
void IndexCopies::saveCopyFacts(const QString& videoID, const std::optional<NearCopies::Facts>& facts) {
    if (!facts) {
        db_->run("UPDATE videos SET has_location=-2 WHERE id=?", {videoID});
        return;
    }
    // Facts that were read are never "not looked at" or "unreadable".
    const qint64 location = facts->hasLocation > 0 ? facts->hasLocation : 0;
    // A hasLocation of 1 is stored as 1, but -1 becomes 0; stored as -1, the video would be handed
    // out by locationUnknown again.
    db_->run("UPDATE videos SET width=?, height=?, bitrate=?, codec=?, make=?, model=?, has_location=? WHERE id=?",
             {facts->width, facts->height, facts->bitrate, facts->codec, facts->make, facts->model, location, videoID});
}

}  // namespace sonark
