/*
 * Stores releases, the decisions that assign content keys to them, and dismissed suggestions, and
 * can reverse a change to them. decideReleases notes the earlier state in a ReleaseUndo while it
 * writes, and undoReleases plays that back. The writing methods here that can leave a release
 * without decisions end by deleting such releases, so a release must get its decisions before that
 * step. releaseState gathers everything into one value for readers.
 */
#include "index/IndexReleases.h"

#include "index/Index.h"
#include "index/IndexFailures.h"

#include <algorithm>
#include <string>
#include <string_view>

namespace sonark {

namespace {

// A whole SELECT without a condition, so that callers can append their WHERE. readReleaseRow
// depends on the column order.
constexpr std::string_view releaseColumns = "SELECT id, name, artist, cat_no, date, how, folder, updated_at FROM releases";
constexpr std::string_view deleteUndecided =
    "DELETE FROM releases WHERE NOT EXISTS(SELECT 1 FROM release_decisions d WHERE d.release_id=releases.id)";
constexpr std::string_view putDecision =
    "INSERT OR REPLACE INTO release_decisions(content_key, release_id, how, decided_at) VALUES(?,?,?,?)";
const QString ruleUndoneKey = QStringLiteral("releaseRuleUndone");

ReleaseRow readReleaseRow(const SQLiteDB::Row& row) {
    return ReleaseRow{row.text(0),         row.text(1),        row.text(2),
                      row.text(3),         row.optionalReal(4), readReleaseHow(row.text(5)),
                      row.text(6),         row.real(7)};
}

// first is the column where the decision starts: 1 in releaseState, where the content key comes
// before it, and 0 in decideReleases, which already knows the key.
ReleaseDecision readDecision(const SQLiteDB::Row& row, int first) {
    return ReleaseDecision{row.text(first), readReleaseHow(row.text(first + 1)), row.real(first + 2)};
}

// A read of the release state: a statement that cannot run, or fails midway,
// ends only this read; the rows read before stay, and the failure leaves its
// journal line (detail::tolerate).
template <class Reader>
void readQuietly(SQLiteDB& db, std::string_view sql, Reader&& reader) {
    detail::tolerate("releaseState", [&] {
        SQLiteDB::Statement statement = db.prepare(sql);
        while (statement.step()) reader(statement.row());
    });
}

}  // namespace

// Each table is read on its own, so a failure in one leaves its part short or empty and the others
// still load. A caller cannot tell such a gap from missing data.
ReleaseState IndexReleases::releaseState() const {
    ReleaseState state;
    readQuietly(*db_, releaseColumns, [&state](const SQLiteDB::Row& row) {
        ReleaseRow release = readReleaseRow(row);
        const QString id = release.id;
        state.rows.insert_or_assign(id, std::move(release));
    });
    readQuietly(*db_, "SELECT content_key, release_id, how, decided_at FROM release_decisions",
                [&state](const SQLiteDB::Row& row) { state.decisions.insert_or_assign(row.text(0), readDecision(row, 1)); });
    readQuietly(*db_,
                "SELECT track_id, album, album_artist, artist, title, track_no, track_count, disc_no, date, label, "
                "cat_no, isrc, art_hash,\n       comment, file_date FROM track_tags",
                [&state](const SQLiteDB::Row& row) {
                    TrackTags tags;
                    tags.album = row.text(1);
                    tags.albumArtist = row.text(2);
                    tags.artist = row.text(3);
                    tags.title = row.text(4);
                    tags.trackNo = row.optionalInteger(5);
                    tags.trackCount = row.optionalInteger(6);
                    tags.discNo = row.optionalInteger(7);
                    tags.date = row.text(8);
                    tags.label = row.text(9);
                    tags.catNo = row.text(10);
                    tags.isrc = row.text(11);
                    tags.artHash = row.text(12);
                    tags.comment = row.text(13);
                    tags.fileDate = row.optionalReal(14);
                    state.tags.insert_or_assign(row.text(0), std::move(tags));
                });
    readQuietly(*db_, "SELECT track_id, alias_of FROM track_aliases WHERE alias_of<>''",
                [&state](const SQLiteDB::Row& row) { state.aliases.insert_or_assign(row.text(0), row.text(1)); });
    readQuietly(*db_, "SELECT track_id, other_id FROM track_versions", [&state](const SQLiteDB::Row& row) {
        const QString track = row.text(0);
        const QString other = row.text(1);
        // A pair is stored once but entered in both directions, so a lookup from either track
        // finds the other.
        state.versions[track].insert(other);
        state.versions[other].insert(track);
    });
    readQuietly(*db_, "SELECT set_hash FROM dismissed_suggestions",
                [&state](const SQLiteDB::Row& row) { state.dismissed.insert(row.text(0)); });
    if (const std::optional<QString> json = index_.meta(ruleUndoneKey)) state.ruleUndone = RuleUndone::fromJSON(json->toUtf8());
    return state;
}

// Opens no transaction of its own, so whether the steps hold together is up to the caller. The
// undo record is filled as the writes go on and matches the database only if all of them stand.
void IndexReleases::decideReleases(const std::vector<ReleaseRow>& rows, const std::map<QString, ReleaseChoice>& decisions,
                           const QStringList& dismissed, double at, ReleaseUndo& undo) {
    for (const ReleaseRow& row : rows) {
        std::optional<ReleaseRow> before;
        {
            // The inner block ends this SELECT before the same row is written below.
            SQLiteDB::Statement statement = db_->prepare(std::string(releaseColumns) + " WHERE id=?");
            statement.bind({row.id});
            if (statement.step()) before = readReleaseRow(statement.row());
        }
        if (before)
            undo.rows.push_back(std::move(*before));
        else
            undo.made.append(row.id);
        // A new release has no decision yet at this point, which is why the clean-up has to wait
        // until the end of the method.
        saveReleaseRow(row);
    }
    for (const auto& [key, choice] : decisions) {
        std::optional<ReleaseDecision> before;
        {
            SQLiteDB::Statement statement =
                db_->prepare("SELECT release_id, how, decided_at FROM release_decisions WHERE content_key=?");
            statement.bind({key});
            if (statement.step()) before = readDecision(statement.row(), 0);
        }
        // An empty value is noted as well: it tells undoReleases to delete the decision, where an
        // earlier one would be put back.
        undo.decisions.insert_or_assign(key, before);
        db_->run(putDecision, {key, choice.first, toText(choice.second), at});
    }
    // A hash that was dismissed before changes no row and is not noted, so the undo leaves the
    // earlier dismissal in place.
    for (const QString& hash : dismissed)
        if (db_->run("INSERT OR IGNORE INTO dismissed_suggestions(set_hash, dismissed_at) VALUES(?,?)", {hash, at}) > 0)
            undo.dismissed.append(hash);
    // These releases are about to be deleted below, so they are copied into the undo record first.
    for (ReleaseRow& release : releasesWithoutDecisions()) {
        if (undo.made.contains(release.id)) continue;  // the undo deletes it anyway
        // A release that was saved above is already noted as it was before. If it was renamed from
        // A to B and then lost its last decision, the table now holds B, and adding that would
        // make the undo bring back B instead of A.
        const bool noted = std::any_of(undo.rows.begin(), undo.rows.end(),
                                       [&release](const ReleaseRow& r) { return r.id == release.id; });
        if (!noted) undo.rows.push_back(std::move(release));
    }
    db_->run(deleteUndecided);
}

void IndexReleases::undoReleases(const ReleaseUndo& undo) {
    // Releases return before the decisions that name them. The made releases go after the
    // decisions were restored, when the old assignments no longer point at them, and the last step
    // removes whatever is left without a decision.
    db_->transaction([&] {
        for (const ReleaseRow& row : undo.rows) saveReleaseRow(row);
        for (const auto& [key, before] : undo.decisions) {
            if (before)
                db_->run(putDecision, {key, before->releaseID, toText(before->how), before->at});
            else
                db_->run("DELETE FROM release_decisions WHERE content_key=?", {key});
        }
        for (const QString& hash : undo.dismissed) db_->run("DELETE FROM dismissed_suggestions WHERE set_hash=?", {hash});
        for (const QString& id : undo.made) db_->run("DELETE FROM releases WHERE id=?", {id});
        db_->run(deleteUndecided);
    });
}

qint64 IndexReleases::forgetReleaseDecisions(const QStringList& keys, ReleaseHow how) {
    // The user's own decisions are never forgotten by a rule.
    if (how == ReleaseHow::user) return 0;
    return db_->transaction([&] {
        qint64 deleted = 0;
        // A key counts only if its decision still has the given how; one decided differently since
        // then is kept and not counted.
        for (const QString& key : keys)
            deleted += db_->run("DELETE FROM release_decisions WHERE content_key=? AND how=?", {key, toText(how)});
        db_->run(deleteUndecided);
        return deleted;
    });
}

// The reverse of undoStaleFolderReleases, built from the record it stored. The result counts
// decisions, not releases: of three forgotten keys, one decided anew since then, it returns 2.
qint64 IndexReleases::putBackFolderReleases(const RuleUndone& record) {
    return db_->transaction([&] {
        qint64 putBack = 0;
        for (const RuleUndone::Row& row : record.rows.value_or(QList<RuleUndone::Row>())) {
            // A release that exists again under this id keeps its present values.
            if (db_->scalar("SELECT COUNT(*) FROM releases WHERE id=?", {row.id}) > 0) continue;
            saveReleaseRow(ReleaseRow{row.id, row.name, row.artist, row.catNo, row.date, ReleaseHow::folder, row.folder,
                                      row.updatedAt});
        }
        // The IGNORE lets a newer decision for the same key win over the old one.
        for (const RuleUndone::Forgot& forgot : record.forgotten.value_or(QList<RuleUndone::Forgot>()))
            putBack += db_->run("INSERT OR IGNORE INTO release_decisions(content_key, release_id, how, decided_at) "
                                "VALUES(?,?,?,?)",
                                {forgot.key, forgot.releaseID, QStringLiteral("folder"), forgot.at});
        // Removes a release put back above if all its keys have been decided otherwise meanwhile.
        db_->run(deleteUndecided);
        // Without the record releaseState reports no undone rule, so the same releases are not
        // offered a second time.
        db_->run("DELETE FROM meta WHERE key=?", {ruleUndoneKey});
        return putBack;
    });
}

void IndexReleases::saveReleaseRow(const ReleaseRow& row) {
    // An existing row is updated in place, whereas INSERT OR REPLACE would delete it and insert a
    // new one. This lets one call serve both new releases and the restoring of old values.
    db_->run("INSERT INTO releases(id, name, artist, cat_no, date, how, folder, updated_at) VALUES(?,?,?,?,?,?,?,?)\n"
             "ON CONFLICT(id) DO UPDATE SET name=excluded.name, artist=excluded.artist, cat_no=excluded.cat_no, "
             "date=excluded.date,\n"
             "  how=excluded.how, folder=excluded.folder, updated_at=excluded.updated_at",
             {row.id, row.name, row.artist, row.catNo, row.date, toText(row.how), row.folder, row.updatedAt});
}

std::vector<ReleaseRow> IndexReleases::releasesWithoutDecisions() const {
    // The condition must stay the same as in deleteUndecided: decideReleases relies on this list
    // to note exactly the rows which that statement deletes.
    return db_->query(std::string(releaseColumns) +
                          "\nWHERE NOT EXISTS(SELECT 1 FROM release_decisions d WHERE d.release_id=releases.id)",
                      {}, readReleaseRow);
}

}  // namespace sonark
