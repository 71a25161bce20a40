/*
 * Reads and writes the rows of sources, each joined with its optional link, and works out what
 * removing a source would cost. The SELECT texts share one column list, which readSource takes
 * apart by position. Removal runs in one transaction and hands back file names, while the counting
 * methods change nothing and can be called first. Counting goes by recording where there is one,
 * so several copies of the same recording weigh as one.
 */
#include "index/IndexSources.h"

#include "index/Index.h"
#include "index/IndexFailures.h"

#include "foundation/Journal.h"
#include "index/LocalFiles.h"

#include <set>

namespace sonark {

namespace {

// The order here is a contract with readSource, which reads columns 0 to 19 by number: 0 to 9 come
// from sources, 10 to 19 from links. A column put in the middle shifts every later index there.
#define SONARK_SOURCE_COLUMNS                                                                                        \
    "SELECT s.id, s.kind, s.name, s.path, s.bookmark, s.added_at, s.enabled, s.last_walk_at, s.problem, "          \
    "s.masters_only,\n"                                                                                              \
    "       l.hash, l.is_folder, l.expires, l.requests, l.bytes, l.day, l.day_requests, l.day_bytes, l.raised_day,\n" \
    "       l.skip_over_bytes\n"

// The LEFT JOIN keeps sources that have no links row; an inner join would drop them from the
// result.
constexpr const char* allSources =
    SONARK_SOURCE_COLUMNS "FROM sources s LEFT JOIN links l ON l.source_id = s.id ORDER BY s.added_at";
constexpr const char* sourcesOfKind =
    SONARK_SOURCE_COLUMNS "FROM sources s LEFT JOIN links l ON l.source_id = s.id WHERE s.kind=? ORDER BY s.added_at";
constexpr const char* oneSource =
    SONARK_SOURCE_COLUMNS "FROM sources s LEFT JOIN links l ON l.source_id = s.id WHERE s.id=?";

#undef SONARK_SOURCE_COLUMNS

// Copies of one recording count once; a video without a recording by its id.
#define SONARK_RECORDING "CASE WHEN recording<>'' THEN recording ELSE id END"

// The finds of a source (one per recording and track) whose condition holds and
// that no other source holds for the same recording and track.
#define SONARK_FINDS_OF_SOURCE(C, C2)                                                                               \
    "SELECT COUNT(*) FROM (SELECT DISTINCT CASE WHEN v.recording<>'' THEN v.recording ELSE v.id END AS k, "         \
    "m.track_id AS t\n"                                                                                             \
    "  FROM matches m JOIN videos v ON v.id=m.video_id WHERE v.source_id=? AND v.status<>3 AND " C ") a\n"          \
    "WHERE NOT EXISTS(SELECT 1 FROM matches m2 JOIN videos v2 ON v2.id=m2.video_id\n"                               \
    "  WHERE v2.source_id<>? AND v2.status<>3 AND v2.recording<>'' AND v2.recording=a.k AND m2.track_id=a.t AND " C2 \
    ")"

}  // namespace

// Expects a row of the shared column list. The hold is not among those columns, so a SourceRow
// read here says nothing about held_until.
SourceRow IndexSources::readSource(const SQLiteDB::Row& row) {
    SourceRow source;
    source.id = row.text(0);
    // A kind text that names no case becomes videoFolder. Saving such a row again through
    // saveSource writes that fallback kind back.
    source.kind = sourceKindFromText(row.text(1)).value_or(SourceRow::Kind::videoFolder);
    source.name = row.text(2);
    source.path = row.text(3);
    source.bookmark = row.blob(4);
    source.addedAt = row.real(5);
    source.enabled = row.boolean(6);
    source.lastWalkAt = row.optionalReal(7);
    source.problem = row.text(8);
    source.mastersOnly = row.boolean(9);
    // Without a links row every links column is NULL; hash is never NULL in a row.
    if (!row.isNull(10)) {
        SourceRow::Link link;
        link.hash = row.text(10);
        link.isFolder = row.boolean(11);
        link.expires = row.optionalReal(12);
        link.requests = row.integer(13);
        link.bytes = row.integer(14);
        link.day = row.text(15);
        link.dayRequests = row.integer(16);
        link.dayBytes = row.integer(17);
        link.raisedDay = row.text(18);
        link.skipOverBytes = row.integer(19);
        source.link = link;
    }
    return source;
}

// The kind is bound as its stored text, the same conversion saveSource uses when writing. Unlike
// source(), a failed read here reaches the caller.
std::vector<SourceRow> IndexSources::all(std::optional<SourceRow::Kind> kind) const {
    if (kind) return db_->query(sourcesOfKind, {toText(*kind)}, readSource);
    return db_->query(allSources, {}, readSource);
}

// No value means either that no such row exists or that reading failed; the failure is noted, but
// the caller cannot tell the two apart.
std::optional<SourceRow> IndexSources::source(const QString& id) const {
    try {
        SQLiteDB::Statement statement = db_->prepare(oneSource);
        statement.bind({id});
        if (statement.step()) return readSource(statement.row());
    } catch (const std::exception& e) {
        detail::noteTolerated("source", e);
    }
    return std::nullopt;
}

// Writes every listed column on insert. On a conflict, added_at is missing from the update list,
// so row.addedAt is ignored for a known id, and held_until is not named at all, so holdSource
// remains its one writer here. Link data in row.link is not written either.
void IndexSources::saveSource(const SourceRow& row) {
    // An existing source keeps when it was added and its hold.
    db_->run("INSERT INTO sources(id, kind, name, path, bookmark, added_at, enabled, last_walk_at, problem, masters_only"
             ") VALUES(?,?,?,?,?,?,?,?,?,?)\n"
             "ON CONFLICT(id) DO UPDATE SET kind=excluded.kind, name=excluded.name, path=excluded.path, "
             "bookmark=excluded.bookmark,\n"
             "  enabled=excluded.enabled, last_walk_at=excluded.last_walk_at, problem=excluded.problem, "
             "masters_only=excluded.masters_only",
             {row.id, toText(row.kind), row.name, row.path, row.bookmark, row.addedAt, row.enabled ? 1 : 0,
              row.lastWalkAt, row.problem, row.mastersOnly ? 1 : 0});
}

// An id that matches no row changes nothing and raises no error; the same goes for the two updates
// below.
void IndexSources::setSourceProblem(const QString& id, const QString& problem) {
    db_->run("UPDATE sources SET problem=? WHERE id=?", {problem, id});
}

void IndexSources::setSourceLocation(const QString& id, const QString& path, const std::optional<QByteArray>& bookmark) {
    db_->run("UPDATE sources SET path=?, bookmark=? WHERE id=?", {path, bookmark, id});
}

void IndexSources::holdSource(const QString& id, std::optional<double> until) {
    db_->run("UPDATE sources SET held_until=? WHERE id=?", {until, id});
}

// Database rows go first and files later: the names are returned after the transaction has
// finished, so a failure inside it throws before the caller has anything to delete.
QStringList IndexSources::removeSource(const QString& id) {
    const QStringList files = db_->transaction([&] {
        // The names must be read before the next statement, since deleting the tracks takes the
        // stored local_file values with them.
        const auto names = db_->query("SELECT local_file FROM tracks WHERE folder_id=? AND local_file IS NOT NULL",
                                      {id}, [](const SQLiteDB::Row& row) { return row.text(0); });
        db_->run("DELETE FROM tracks WHERE folder_id=?", {id});
        db_->run("DELETE FROM sources WHERE id=?", {id});
        // These keys end in the source id, such as "leftOut.s1" for source s1, and are matched by
        // their full text. A new per-source key needs both another placeholder and another
        // argument here, or it outlives its source.
        db_->run("DELETE FROM meta WHERE key IN (?,?,?,?,?,?)",
                 {QStringLiteral("leftOut.") + id, QStringLiteral("heldHere.") + id,
                  QStringLiteral("leftOutTracks.") + id, QStringLiteral("addAnyway.") + id,
                  QStringLiteral("tracksAsked.") + id, QStringLiteral("linkChosen.") + id});
        return QStringList(names.begin(), names.end());
    });
    // The caller deletes these names inside the catalog's folder: a stored name
    // that is not one plain entry of that folder must never reach a removal.
    QStringList safe;
    // Counts the names held back. The journal gets this number and not the names.
    qint64 refused = 0;
    for (const QString& name : files) {
        if (isOnePathComponent(name))
            safe << name;
        else
            ++refused;
    }
    if (refused > 0) journal(QStringLiteral("index.unsafeFileName"), {{QStringLiteral("files"), refused}});
    return safe;
}

// Splits by kind. For a track folder the loss is its tracks and the finds made with them, so the
// work goes to trackRemovalCounts; for other kinds it is the videos and their finds, and tracks
// stays 0.
IndexSources::RemovalCounts IndexSources::removalCounts(const SourceRow& source) const {
    if (source.kind == SourceRow::Kind::trackFolder) {
        try {
            const auto ids = db_->query("SELECT id FROM tracks WHERE folder_id=?", {source.id},
                                        [](const SQLiteDB::Row& row) { return row.text(0); });
            return trackRemovalCounts(QStringList(ids.begin(), ids.end()));
        } catch (const std::exception& e) {
            // Without the list of ids nothing can be counted, so all counts keep their defaults
            // and readFailed marks them as unknown.
            detail::noteTolerated("removalCounts", e);
            RemovalCounts counts;
            counts.readFailed = true;
            return counts;
        }
    }
    RemovalCounts counts;
    // Each count alone; one that cannot be read stays 0 and says so.
    const auto count = [&](const char* sql, const SQLArgs& args) -> qint64 {
        try {
            return db_->scalar(sql, args);
        } catch (const std::exception& e) {
            detail::noteTolerated("removalCounts", e);
            counts.readFailed = true;
            return 0;
        }
    };
    const SQLArgs one{source.id};
    // The finds query has two placeholders, one for the source itself and one to exclude it when
    // looking for other holders, so the same id is bound twice.
    const SQLArgs two{source.id, source.id};
    counts.videos = count("SELECT COUNT(DISTINCT " SONARK_RECORDING ") FROM videos WHERE source_id=? AND status<>3", one);
    counts.fingerprinted = count("SELECT COUNT(DISTINCT " SONARK_RECORDING
                                 ") FROM videos WHERE source_id=? AND sigs IS NOT NULL AND status<>3",
                                 one);
    // These recordings are also part of counts.videos, so the two overlap and must not be added
    // up. With recordings A and B here and A in another source too, videos is 2 and keptElsewhere
    // is 1.
    counts.keptElsewhere = count(
        "SELECT COUNT(DISTINCT v.recording) FROM videos v WHERE v.source_id=? AND v.recording<>'' AND v.status<>3\n"
        "  AND EXISTS(SELECT 1 FROM videos o WHERE o.recording=v.recording AND o.source_id<>v.source_id AND "
        "o.status<>3)",
        one);
    // Two videos of recording R here, both matched to track T, give the pair (R, T) once and count
    // 1. If another source also has a video of R with a match to T that is not rejected, the count
    // is 0, because that find survives the removal.
    counts.finds = count(SONARK_FINDS_OF_SOURCE("m.state<>2", "m2.state<>2"), two);
    // The same pairs with another condition: any state but open counts as answered, so a rejected
    // find is left out of finds and still counts here.
    counts.answers = count(SONARK_FINDS_OF_SOURCE("m.state<>0", "m2.state<>0"), two);
    counts.tracks = 0;
    return counts;
}

// Runs one query per track and merges the rows in two sets, so copies of one recording collapse.
// If R is matched to T1 and T2 and neither is open or rejected, finds is 1, since heard holds
// recordings, but answers is 2, since answered holds recording and track.
IndexSources::RemovalCounts IndexSources::trackRemovalCounts(const QStringList& trackIDs) const {
    static constexpr const char* sql =
        "SELECT CASE WHEN v.recording<>'' THEN v.recording ELSE v.id END, m.state FROM matches m JOIN videos v ON "
        "v.id=m.video_id\n"
        "WHERE m.track_id=? AND v.status<>3";
    std::set<QString> heard;     // recordings with a find that is not rejected
    std::set<QString> answered;  // recording "#" track of each answered find
    RemovalCounts counts;
    for (const QString& track : trackIDs) {
        try {
            SQLiteDB::Statement statement = db_->prepare(sql);
            statement.bind({track});
            while (statement.step()) {
                const SQLiteDB::Row row = statement.row();
                const QString key = row.text(0);
                const qint64 state = row.integer(1);
                if (state != qint64(ClipState::rejected)) heard.insert(key);
                if (state != qint64(ClipState::open)) answered.insert(key + u'#' + track);
            }
        } catch (const std::exception& e) {
            // Caught inside the loop, so one failing track does not stop the counting of those
            // after it.
            detail::noteTolerated("trackRemovalCounts", e);
            // The rows read before the failure count; the question says the rest is unknown.
            counts.readFailed = true;
        }
    }
    counts.finds = static_cast<qint64>(heard.size());
    counts.answers = static_cast<qint64>(answered.size());
    // The length of the given list, whether or not each track's finds could be read.
    counts.tracks = trackIDs.size();
    return counts;
}

#undef SONARK_FINDS_OF_SOURCE
#undef SONARK_RECORDING

}  // namespace sonark
