/*
 * Turns result rows into SourceRow, VideoRow and TrackRow values. Columns are read by position,
 * not by name, so a query whose rows come here must select them in exactly this order, and a
 * column added or moved there has to be added or moved here too. The readers keep no state, and a
 * kind or status number they do not know becomes a default instead of an error.
 */
#include "index/Index.h"

namespace sonark {

// Columns 0 to 9 describe the source and 10 to 19 its link.
SourceRow Index::readSource(const SQLiteDB::Row& row) {
    SourceRow source;
    source.id = row.text(0);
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
        // Built only when column 10 holds a value, so a source without a link is told apart from
        // one whose counters are all 0.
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

VideoRow Index::readVideo(const SQLiteDB::Row& row) {
    VideoRow video;
    video.id = row.text(0);
    video.sourceID = row.text(1);
    video.relPath = row.text(2);
    video.name = row.text(3);
    video.size = row.integer(4);
    video.mtime = row.real(5);
    video.created = row.real(6);
    video.duration = row.real(7);
    // An unknown status number reads as pending.
    video.status = videoStatusFromInt(row.integer(8)).value_or(VideoStatus::pending);
    video.reason = row.text(9);
    video.attempts = row.integer(10);
    video.windows = row.integer(11);
    video.musicness = row.real(12);
    // NULL stays absent, which is how a video reset by retryVideos reads.
    video.scannedAt = row.optionalReal(13);
    video.matchedThrough = row.integer(14);
    return video;
}

TrackRow Index::readTrack(const SQLiteDB::Row& row) {
    TrackRow track;
    track.seq = row.integer(0);
    track.id = row.text(1);
    track.title = row.text(2);
    track.artist = row.text(3);
    track.release = row.text(4);
    track.familyKey = row.text(5);
    track.sourcePath = row.text(6);
    track.fileName = row.text(7);
    track.localFile = row.optionalText(8);
    track.duration = row.real(9);
    track.excluded = row.boolean(10);
    track.setSuggested = row.boolean(11);
    track.epoch = row.integer(12);
    track.addedAt = row.real(13);
    track.folderID = row.text(14);
    // The copies blob is decoded only by the track list, which fills in the count.
    track.variantCount = row.integer(15) > 0 ? -1 : 0;
    track.size = row.integer(16);
    track.contentKey = row.text(17);
    // Any text other than exactly "typed" gives false.
    track.isTyped = row.text(18) == u"typed";
    return track;
}

}  // namespace sonark
