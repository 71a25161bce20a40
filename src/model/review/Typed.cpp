// Typed tracks: a track typed in by hand, with names and no audio yet, given
// the finds of a Different Track request; later the label's file for it.

#include "core/SongTitle.h"
#include "foundation/Wording.h"
#include "index/Index.h"
#include "index/IndexCorrections.h"
#include "index/IndexReleases.h"
#include "model/AppModel.h"
#include "model/review/ReviewWrites.h"

#include <QPointer>
#include <QUuid>

namespace sonark {

namespace {

// An empty title or one of digits and signs alone, such as "1999", gives false, and retrackToTyped
// then refuses it before anything is written.
bool hasLetter(const QString& text) {
    for (const QChar c : text)
        if (c.isLetter()) return true;
    return false;
}

QString typedNoticeText(const TrackRow& file, const TrackRow& typed, const QString& title, qint64 clips) {
    // Without an artist the dash goes too, so the question reads on straight from "the file for"
    // to the title.
    const QString artist = typed.artist.isEmpty() ? QString() : typed.artist + QStringLiteral(" – ");
    return QStringLiteral("Is ") + file.fileName + QStringLiteral(" the file for ") + artist + title +
           QStringLiteral(" (typed, ") + Wording::counted(clips, QStringLiteral("clip")) + QStringLiteral(")?");
}

QString fileGivenText(const QString& title, qint64 videos) {
    // The count is the row count that the write in useFileForTypedTrack returned; at 0 the text
    // speaks of the rematch queued right after the notice instead.
    if (videos < 1) return title + QStringLiteral(" now has its file. Sonark listens for it in every video.");
    return title + QStringLiteral(" now has its file, and is found in ") +
           Wording::counted(videos, QStringLiteral("more video")) + u'.';
}

// The form in which a track's release choice is keyed for decideReleases: the id "t1" gives
// "track:t1".
QString decisionKeyOf(const QString& trackID) { return QStringLiteral("track:") + trackID; }

// The id is random and not derived from the name, so two calls for one name give two releases;
// releaseFor therefore looks for an existing one first.
QString newReleaseID() { return QStringLiteral("r-") + QUuid::createUuid().toString(QUuid::WithoutBraces).toLower(); }

// Records only whether a release name was given, never the names themselves.
void journalTyped(const AppModel& model, bool release) {
    model.services().journal(QStringLiteral("track.typed"), {{QStringLiteral("release"), release}});
}

void journalTypedFile(const AppModel& model, qint64 videos) {
    model.services().journal(QStringLiteral("track.typedFile"), {{QStringLiteral("videos"), videos}});
}

// The release to file a new typed track under: an existing one of that name
// (case ignored), else a new row.
std::pair<QString, std::optional<ReleaseRow>> releaseFor(const AppModel& model, const QString& name,
                                                          const QString& artist, double now) {
    // The first match wins and the artist is not compared: "blue" typed for any artist joins a
    // release named "Blue". An empty second value tells the caller that there is no row to insert.
    for (const ReleaseGroup& group : model.releases())
        if (group.name.compare(name, Qt::CaseInsensitive) == 0) return {group.id, std::nullopt};
    ReleaseRow row;
    row.id = newReleaseID();
    row.name = name;
    row.artist = artist;
    row.how = ReleaseHow::user;
    row.updatedAt = now;
    return {row.id, row};
}

// The strings are taken by value, so that the coroutine's frame owns them while it is suspended.
QCoro::Task<void> useFileOf(TaskGuard guard, QPointer<AppModel> self, QString file, QString typed) {
    QCoro::Task<void> using_ = self->useFileForTypedTrack(std::move(file), std::move(typed));
    co_await guard(std::move(using_));
}

}  // namespace

void AppModel::useFileForTypedTrack(const QString& file, const QString& typed, const QString&) {
    spawnMain(this, [self = QPointer<AppModel>(this), file, typed](TaskGuard guard) {
        return useFileOf(std::move(guard), self, file, typed);
    });
}

// Gets or creates the typed track, files a new one under its release, reloads, then moves the
// finds to it. True means that the finds moved; a failed release write alone does not make it
// false.
QCoro::Task<bool> AppModel::retrackToTyped(QList<Clip> clips, QString artist, QString title, QString release) {
    const std::shared_ptr<Index> library = index();
    if (!library || clips.isEmpty()) co_return false;
    if (!hasLetter(title)) co_return false;
    const QPointer<AppModel> self(this);

    // The write's outcome has no room for the track, so the lambda leaves it here. Shared
    // ownership keeps it alive for the writing thread even if this coroutine ends first; it is
    // read only after the await.
    const auto saved = std::make_shared<IndexCorrections::TypedTrack>();
    QCoro::Task<WriteOutcome> saving = writeOffMain([library, artist, title, release, saved]() -> qint64 {
        *saved = library->transaction([&] { return library->corrections().typedTrack(artist, title, release); });
        return 0;
    });
    const WriteOutcome written = co_await std::move(saving);
    // The model can be gone after any await, so each one is followed by this check before a member
    // is touched.
    if (!self) co_return false;
    if (written.failure) {
        noteWriteFailure(WriteFailureKind::answer(), failureCodeOf(written.failure));
        co_return false;
    }

    // A track that already existed keeps the release it has; only one created by this call is
    // filed.
    if (saved->created) {
        const QString releaseName = release.trimmed();
        // A release of blanks alone counts as none.
        if (!releaseName.isEmpty()) {
            const double now = library->now();
            // Reads the model's published releases, so it runs here and not inside the write
            // below, which gets copies.
            const std::pair<QString, std::optional<ReleaseRow>> chosen =
                releaseFor(*this, releaseName, artist.trimmed(), now);
            std::vector<ReleaseRow> rows;
            if (chosen.second) rows.push_back(*chosen.second);
            std::map<QString, IndexReleases::ReleaseChoice> decisions;
            decisions[decisionKeyOf(saved->id)] = {chosen.first, ReleaseHow::user};
            QCoro::Task<WriteOutcome> filing = writeOffMain([library, rows, decisions, now]() -> qint64 {
                IndexReleases::ReleaseUndo undo;
                undo.id = QUuid::createUuid();
                library->releases().decideReleases(rows, decisions, {}, now, undo);
                return 0;
            });
            const WriteOutcome filed = co_await std::move(filing);
            if (!self) co_return false;
            // The track exists by now, so a failed filing is noted and the move still goes on.
            if (filed.failure) noteWriteFailure(WriteFailureKind::names(), failureCodeOf(filed.failure));
        }
        journalTyped(*this, !releaseName.isEmpty());
    }

    // Brings the new track into the model's lists before the finds are moved to it.
    QCoro::Task<void> reloading = reload();
    co_await std::move(reloading);
    if (!self) co_return false;
    QCoro::Task<bool> moving = retrackClips(clips, saved->id, RetrackSource::typed, saved->created);
    const bool moved = co_await std::move(moving);
    if (!self) co_return moved;
    // A typed track made for a move that did not happen goes again.
    if (!moved && saved->created) {
        const QString typedID = saved->id;
        QFuture<bool> removing = offMain([library, typedID] {
            try {
                // An empty result means that nothing was removed; like an exception it gives
                // false, and the second reload is skipped.
                return library->corrections().removeTypedTrackIfUnused(typedID).has_value();
            } catch (const std::exception&) {
                return false;
            }
        });
        const bool removed = co_await removing;
        if (self && removed) {
            QCoro::Task<void> again = reload();
            co_await std::move(again);
        }
    }
    co_return moved;
}

// Needs both ids in the track index, the first an ordinary track and the second a typed one;
// otherwise it returns without a write or a notice.
QCoro::Task<void> AppModel::useFileForTypedTrack(QString file, QString typed) {
    const std::shared_ptr<Index> library = index();
    if (!library) co_return;
    const auto typedTrack = trackIndex.constFind(typed);
    const auto fileTrack = trackIndex.constFind(file);
    if (typedTrack == trackIndex.cend() || fileTrack == trackIndex.cend() || !typedTrack->isTyped || fileTrack->isTyped)
        co_return;
    // Copied out before the first await: the reload below can change the track index, and the
    // iterators must not be used after it.
    const QString title = Grouping::songTitle(typedTrack->title, typedTrack->artist);
    const QPointer<AppModel> self(this);

    QCoro::Task<WriteOutcome> writing = writeOffMain(
        [library, file, typed] { return library->corrections().useFileForTypedTrack(file, typed); });
    const WriteOutcome written = co_await std::move(writing);
    if (!self) co_return;
    // After a failed write there is no reload, no notice and no rematch.
    if (written.failure) {
        noteWriteFailure(WriteFailureKind::tracks(), failureCodeOf(written.failure));
        co_return;
    }
    journalTypedFile(*this, written.rows);
    QCoro::Task<void> reloading = reload();
    co_await std::move(reloading);
    if (!self) co_return;
    notice.set(Notice::info(fileGivenText(title, written.rows)));
    // Queued last, after the reload, so that the rematch starts from the tracks as they are after
    // the write.
    enqueue(Job::rematch(false));
}

// Offers at most one pair, the first the index returns for this epoch. An epoch below 1, a failed
// read or no pair gives no notice.
QCoro::Task<std::optional<std::pair<QString, NoticeAction>>> AppModel::typedTrackFoundNotice(qint64 epoch) {
    using Found = std::optional<std::pair<QString, NoticeAction>>;
    const std::shared_ptr<Index> library = index();
    if (!library || epoch < 1) co_return Found();
    const QPointer<AppModel> self(this);
    QFuture<std::vector<IndexCorrections::TypedWithFile>> reading =
        offMain([library, epoch]() -> std::vector<IndexCorrections::TypedWithFile> {
            try {
                return library->corrections().typedTracksWithFiles(epoch, false);
            } catch (const std::exception&) {
                return {};
            }
        });
    const std::vector<IndexCorrections::TypedWithFile> pairs = co_await reading;
    if (!self || pairs.empty()) co_return Found();
    // Looked up only after the await, on the main thread, since either track may have left the
    // model meanwhile. No await follows, so the iterators stay valid to the end.
    const auto typedTrack = trackIndex.constFind(pairs.front().typedID);
    const auto fileTrack = trackIndex.constFind(pairs.front().fileID);
    if (typedTrack == trackIndex.cend() || fileTrack == trackIndex.cend()) co_return Found();
    // A track without an entry in the map has 0 clips; at() alone would throw for it.
    const qint64 clips = clipsPerTrack().count(typedTrack->id) ? clipsPerTrack().at(typedTrack->id) : 0;
    const QString title = Grouping::songTitle(typedTrack->title, typedTrack->artist);
    // The action carries the file's id, the typed track's id and the title, in the order the
    // three-argument useFileForTypedTrack takes them.
    co_return Found(std::pair{typedNoticeText(*fileTrack, *typedTrack, title, clips),
                              NoticeAction{NoticeAction::UseFile{fileTrack->id, typedTrack->id, title}}});
}

}  // namespace sonark
