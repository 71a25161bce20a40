// Sending tracks to the phone: the request the send sheet shows, and the two
// sends. The files are looked at, copied and written off the main thread; the
// model only gathers the inputs and tells the outcome. What is sent waits in
// the data folder's "Send to iPhone", shown in the file manager.

#include "exports/SendRequest.h"
#include "exports/SendToPhone.h"
#include "exports/TrackPackFile.h"
#include "foundation/MacPaths.h"
#include "index/Index.h"
#include "index/IndexTracks.h"
#include "model/AppModel.h"
#include "model/IndexUse.h"
#include "platform/DesktopHandoff.h"
#include "model/FieldWrites.h"

#include <QDateTime>
#include <QDir>
#include <QSet>

#include <algorithm>

namespace sonark {

namespace {

qint64 total(const SendToPhone::LeftOut& leftOut) {
    qint64 sum = 0;
    for (const qint64 n : leftOut) sum += n;
    return sum;
}

QString readyFailedText(const QString& reason) {
    return QStringLiteral("Couldn’t get the tracks ready to send: ") + reason;
}

// The request's numbers, read off the main thread.
SendRequest measured(SendRequest request, const std::shared_ptr<Index>& index, const QList<TrackRow>& rows,
                     const QString& tracksFolder) {
    // Without an index the fingerprint figures keep their defaults, and only the audio side is
    // measured.
    if (index) {
        request.startsOn = index->tracks().allHaveFingerprints(request.trackIDs) ? SendRequest::How::fingerprints
                                                                                 : SendRequest::How::audio;
        try {
            const IndexTracks::PackTracks pack = index->tracks().tracksForPack(request.trackIDs);
            request.fingerprintTracks = pack.tracks.size();
            // This is an estimate from the tracks in memory; no pack is written for the sheet.
            request.fingerprintBytes = TrackPackFile::estimatedSize(pack.tracks);
        } catch (const std::exception&) {
            // A failed read only lowers what the sheet offers.
        }
    }
    const SendToPhone::Items picked = SendToPhone::items(rows, tracksFolder);
    request.audioTracks = picked.items.size();
    // Sizes the source files on disk, one by one, which is why this runs off the main thread.
    for (const SendToPhone::Item& item : picked.items) request.audioBytes += SendToPhone::fileSize(item.source);
    return request;
}

// The parameters are taken by value because the coroutine's frame must own them: it goes on after
// the lambda that started it has returned.
QCoro::Task<void> makeRequest(TaskGuard guard, QPointer<AppModel> self, qint64 serial, QFuture<SendRequest> work) {
    SendRequest request = co_await guard(std::move(work));
    // Checked after the wait, as the model may be gone or a newer request begun by then. If make
    // ran twice with serials 5 and 6, the result for 5 finds 6 in the model and is dropped,
    // whichever finishes first.
    if (!self || self->sendRequestSerial != serial) co_return;
    writeField(self->sendRequest).set(std::move(request));
}

// An audio send's outcome: the files picked, and what staging them gave.
struct AudioOutcome {
    SendToPhone::Items picked;
    QStringList staged;
    qint64 bytes = 0;
    std::optional<QString> failure;
};

// Runs off the main thread and reports through the returned struct: no items picked, a failure
// text, or the staged paths with their total size. What was picked and left out is filled in
// before staging, so the notice can use it in each case.
AudioOutcome stageAudio(const QList<TrackRow>& rows, const QString& tracksFolder, const QString& staging) {
    AudioOutcome out;
    out.picked = SendToPhone::items(rows, tracksFolder);
    // Returns before stage, so a send with nothing to copy does not touch the staging folder.
    if (out.picked.items.isEmpty()) return out;
    try {
        out.staged = SendToPhone::stage(out.picked.items, staging);
        // Adds up the staged files rather than their sources, so the notice gives the size of what
        // waits in the folder.
        for (const QString& path : out.staged) out.bytes += SendToPhone::fileSize(path);
    } catch (const std::exception& e) {
        out.failure = failureText(e);
    }
    return out;
}

QCoro::Task<void> sendAudioBody(TaskGuard guard, QPointer<AppModel> self, QFuture<AudioOutcome> work) {
    const AudioOutcome out = co_await guard(std::move(work));
    // The model can go away during the wait; the staged files then stay where they are, without a
    // notice.
    if (!self) co_return;
    const QList<SendToPhone::Item>& items = out.picked.items;
    // With no items staging never ran, so there is no failure to tell, only what was left out.
    if (items.isEmpty()) {
        writeField(self->notice).set(Notice::problem(SendToPhone::noticeText({}, out.picked.leftOut, 0)));
        co_return;
    }
    if (out.failure) {
        writeField(self->notice).set(Notice::problem(readyFailedText(*out.failure)));
        co_return;
    }
    const qint64 copies = std::count_if(items.begin(), items.end(), [](const SendToPhone::Item& i) { return i.isCopy; });
    // Only a successful send is journalled. The size is a whole number of megabytes, rounded down:
    // 7,900,000 bytes are logged as 7, and anything under a million as 0.
    self->services().journal(QStringLiteral("tracks.sendToPhone"), {{QStringLiteral("tracks"), qint64(items.size())},
                                                                     {QStringLiteral("copies"), copies},
                                                                     {QStringLiteral("mb"), out.bytes / 1'000'000},
                                                                     {QStringLiteral("left"), total(out.picked.leftOut)}});
    writeField(self->notice).set(Notice::info(SendToPhone::noticeText(items, out.picked.leftOut, out.bytes)));
    // Reveals the paths that stage returned, not the sources in the tracks folder.
    self->services().desktop->reveal(out.staged);
}

// A pack send's outcome.
struct PackOutcome {
    // Kept apart from failure because a failed read and a failed save are told in different
    // sentences.
    std::optional<QString> readFailure;
    IndexTracks::PackTracks pack;
    QString path;
    qint64 bytes = 0;
    bool tooBig = false;
    std::optional<QString> failure;
};

// Works in two steps, reading the tracks and then saving them, each with its own catch, so that
// sendPackBody can tell which one failed. It uses the index, not the model, and so can run off the
// main thread.
PackOutcome savePack(const std::shared_ptr<Index>& index, const QStringList& ids, const QString& staging, double now) {
    PackOutcome out;
    try {
        out.pack = index->tracks().tracksForPack(ids);
    } catch (const std::exception& e) {
        out.readFailure = failureText(e);
        return out;
    }
    // No pack file is written for an empty list; the left-out counts still travel back for the
    // notice.
    if (out.pack.tracks.isEmpty()) return out;
    try {
        out.path = TrackPackFile::save(out.pack.tracks, staging, now);
        out.bytes = SendToPhone::fileSize(out.path);
    } catch (const TrackPackFile::FormatError& e) {
        // Being too big becomes a flag because it has a sentence of its own with advice; the other
        // kinds carry their text like any failure.
        if (e.kind() == TrackPackFile::FormatError::Kind::tooBig) out.tooBig = true;
        else out.failure = failureText(e);
    } catch (const std::exception& e) {
        out.failure = failureText(e);
    }
    return out;
}

QCoro::Task<void> sendPackBody(TaskGuard guard, QPointer<AppModel> self, QFuture<PackOutcome> work) {
    const PackOutcome out = co_await guard(std::move(work));
    if (!self) co_return;
    // Has to be tested before the empty list: a failed read leaves the tracks empty as well, and
    // would otherwise be told as having nothing to send.
    if (out.readFailure) {
        writeField(self->notice).set(Notice::problem(QStringLiteral("Couldn’t read the tracks to send: ") + *out.readFailure));
        co_return;
    }
    const QList<TrackPackFile::Track>& tracks = out.pack.tracks;
    if (tracks.isEmpty()) {
        writeField(self->notice).set(Notice::problem(SendToPhone::packNoticeText({}, out.pack.leftOut, 0)));
        co_return;
    }
    // After a failed save the path is still empty, so both this case and the next must return
    // before the file is revealed.
    if (out.tooBig) {
        writeField(self->notice).set(Notice::problem(QStringLiteral("That’s too many tracks for one pack. Send them a release at a time.")));
        co_return;
    }
    if (out.failure) {
        writeField(self->notice).set(Notice::problem(readyFailedText(*out.failure)));
        co_return;
    }
    qint64 copies = 0;
    // Counts copies over all tracks: three tracks with 2, 0 and 3 copies give 5.
    for (const TrackPackFile::Track& t : tracks) copies += t.copies.size();
    // The size is in whole kilobytes of 1000 bytes, rounded down, so 45,600 bytes are logged as
    // 45.
    self->services().journal(QStringLiteral("tracks.sendPack"), {{QStringLiteral("tracks"), qint64(tracks.size())},
                                                                  {QStringLiteral("copies"), copies},
                                                                  {QStringLiteral("kb"), out.bytes / 1000},
                                                                  {QStringLiteral("left"), total(out.pack.leftOut)}});
    writeField(self->notice).set(Notice::info(SendToPhone::packNoticeText(tracks, out.pack.leftOut, out.bytes)));
    self->services().desktop->reveal({out.path});
}

}  // namespace

// Drops repeated ids and keeps the first-seen order, so a, b, a becomes a, b and no track is
// measured twice. The result arrives later in the model's sendRequest; nothing is returned here.
void SendRequest::make(AppModel& model, const QStringList& trackIDs) {
    QStringList ids;
    QSet<QString> seen;
    for (const QString& id : trackIDs)
        if (!seen.contains(id)) {
            seen.insert(id);
            ids << id;
        }
    // Leaves before the serial is raised, so an empty call neither replaces the present request
    // nor cancels one still being measured.
    if (ids.isEmpty()) return;
    SendRequest request;
    request.trackIDs = ids;
    const qint64 serial = ++model.sendRequestSerial;
    // The captures are evaluated here, on the calling thread. The worker gets the index, the rows
    // and the folder as its own values and never touches the model.
    QFuture<SendRequest> work = offMain([request, index = model.index(), rows = model.sendRows(ids),
                                         tracksFolder = model.tracksCopyFolder()] {
        return measured(request, index, rows, tracksFolder);
    });
    spawnMain(&model, [self = QPointer<AppModel>(&model), serial, work](TaskGuard guard) {
        return makeRequest(std::move(guard), self, serial, work);
    });
}

// Walks all tracks, so the ids come in the order of tracks(). Tracks with no release entry are
// skipped.
QStringList AppModel::releaseTrackIDs(const QString& releaseID) const {
    QStringList ids;
    for (const TrackRow& track : tracks())
        if (const auto found = releaseOfTrack.constFind(track.id); found != releaseOfTrack.cend() && *found == releaseID)
            ids << track.id;
    return ids;
}

// Keeps the order of the ids and silently drops those the model does not know, so there may be
// fewer rows than ids. An id given twice gives two rows.
QList<TrackRow> AppModel::sendRows(const QStringList& trackIDs) const {
    QList<TrackRow> rows;
    for (const QString& id : trackIDs)
        if (const auto found = trackIndex.constFind(id); found != trackIndex.cend()) rows << *found;
    return rows;
}

// Only builds the path and creates nothing. An empty dataFolder falls back to the base folder, as
// it does for the handout sweep.
QString AppModel::sendStagingFolder() const {
    return QDir(dataFolder.isEmpty() ? MacPaths::base() : dataFolder).filePath(SendToPhone::stagingFolderName());
}

// Needs no index, unlike sendFingerprints: the rows come from the model's own track table. They
// are gathered before the work leaves this thread.
std::optional<TaskHandle> AppModel::sendAudio(const QStringList& trackIDs) {
    QFuture<AudioOutcome> work = offMain([rows = sendRows(trackIDs), tracksFolder = tracksCopyFolder(),
                                          staging = sendStagingFolder()] { return stageAudio(rows, tracksFolder, staging); });
    return spawnMain(this, [self = QPointer<AppModel>(this), work](TaskGuard guard) {
        return sendAudioBody(std::move(guard), self, work);
    });
}

std::optional<TaskHandle> AppModel::sendFingerprints(const QStringList& trackIDs) {
    const std::shared_ptr<Index> library = index();
    // Without an index nothing starts and no notice appears; the missing handle is the caller's
    // only sign.
    if (!library) return std::nullopt;
    // The time is taken from the index here and handed on, so savePack reads no clock of its own.
    QFuture<PackOutcome> work = offMain([library, trackIDs, staging = sendStagingFolder(), now = library->now()] {
        return savePack(library, trackIDs, staging, now);
    });
    return spawnMain(this, [self = QPointer<AppModel>(this), work](TaskGuard guard) {
        return sendPackBody(std::move(guard), self, work);
    });
}

}  // namespace sonark
