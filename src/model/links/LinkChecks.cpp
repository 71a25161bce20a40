#include "model/links/LinkChecks.h"

#include "core/DropboxFailure.h"
#include "core/ReasonTexts.h"
#include "dropbox/WholeSpan.h"
#include "foundation/concurrency/Clock.h"
#include "foundation/concurrency/TimeoutError.h"
#include "index/Index.h"
#include "index/IndexLinks.h"
#include "index/IndexRetries.h"
#include "index/IndexSources.h"
#include "links/LinkFootage.h"
#include "links/LinkListing.h"
#include "links/LinkProblems.h"
#include "links/LinkRuntime.h"
#include "links/LinkSecrets.h"
#include "links/LinkTraffic.h"
#include "links/SharedLink.h"
#include "model/AppModel.h"
#include "model/FieldWrites.h"
#include "model/links/LinkAdd.h"
#include "model/links/LinkMetaRace.h"
#include "model/links/LinkSheetClient.h"
#include "model/links/LinkSheetModel.h"
#include "model/links/LinksState.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QPromise>
#include <QSet>

#include <algorithm>

namespace sonark {

namespace link_check_texts {
QString opens() { return QStringLiteral("It opens. Reading it now."); }
QString wrongPassword() { return QStringLiteral("That password didn't open it."); }
QString keyringUnavailable() {
    return QStringLiteral("The keyring is locked or not running, so links can't be read now.");
}
}  // namespace link_check_texts

namespace link_checks {

using links::LinkItem;
using ReadKind = links::LinkSecrets::Read::Kind;
namespace problems = links::link_problems;

void note(AppModel& model, const QString& event, const QVariantMap& fields) {
    if (model.services().journal) model.services().journal(event, fields);
}

double wallNow() { return Clock::shared()->wall(); }

// One best-effort statement: a failed write leaves the old text.
void writeProblem(const std::shared_ptr<Index>& index, const QString& sourceID, const QString& problem) {
    try {
        index->sources().setSourceProblem(sourceID, problem);
    } catch (const std::exception&) {
    }
}

QFuture<void> writeProblemOffMain(std::shared_ptr<Index> index, QString sourceID, QString problem) {
    return offMain(AppModel::writeLane(), [index = std::move(index), id = std::move(sourceID), text = std::move(problem)] {
        writeProblem(index, id, text);
    });
}

// --- checking a link again -------------------------------------------------------

// What the keyring holds for the check.
struct KeptLink {
    links::LinkSecrets::Read link;
    links::LinkSecrets::Read password;
};

KeptLink readKept(const std::shared_ptr<links::LinkRuntime>& runtime, const QString& sourceID, bool wantPassword) {
    KeptLink kept;
    kept.link = runtime->secrets().linkItem(LinkItem::url, sourceID);
    if (kept.link.kind == ReadKind::text && wantPassword)
        kept.password = runtime->secrets().linkItem(LinkItem::password, sourceID);
    return kept;
}


QCoro::Task<void> recheckFetch(std::shared_ptr<LinkMetaRace> race, std::shared_ptr<LinkSheetClient> client, QString link,
                               std::optional<QString> password) {
    std::optional<dropbox::LinkMeta> meta;
    std::exception_ptr failure;
    try {
        const std::stop_token stop = race->fetchStop.get_token();
        QFuture<dropbox::LinkMeta> asking =
            offMain([client, link, password, stop] { return client->metadata(link, password, false, stop); });
        meta = co_await asking;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!race->decide()) co_return;
    race->meta = std::move(meta);
    race->failure = failure;
    race->finish();
}

std::optional<DropboxFailure> verdictOf(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const DropboxFailure& failure) {
        if (links::isLinkVerdict(failure)) return failure;
    } catch (...) {
    }
    return std::nullopt;
}

// The writes of a check that opened the link: the new password, then the
// problem and the row. False when the password could not be kept (nothing
// else written then). Blocking.
bool writeOpened(const std::shared_ptr<links::LinkRuntime>& runtime, const std::shared_ptr<Index>& index,
                 const QString& sourceID, const std::optional<QString>& newPassword, const dropbox::LinkMeta& meta) {
    // One replacing store: a failure leaves the old password in place.
    if (newPassword && !runtime->secrets().setLinkItem(LinkItem::password, *newPassword, sourceID)) return false;
    writeProblem(index, sourceID, QString());
    try {
        index->links().updateLink(sourceID, meta.name, meta.isFolder, meta.expires);
    } catch (const std::exception&) {
    }
    return true;
}

void noteRecheckOpened(AppModel& model, const QString& hash) {
    note(model, QStringLiteral("link.recheck"), {{QStringLiteral("ok"), true}, {QStringLiteral("link"), hash}});
}
void noteRecheckRefused(AppModel& model, const DropboxFailure& failure) {
    note(model, QStringLiteral("link.recheck"),
         {{QStringLiteral("ok"), false}, {QStringLiteral("why"), DropboxFailure::codeOf(failure.kind(), failure.status())}});
}

QString notConnectedText() { return links::linkFailureText(DropboxFailure(DropboxFailure::Kind::notConnected)); }

QCoro::Task<void> reloadIn(TaskGuard guard, QPointer<AppModel> model) {
    QCoro::Task<void> reloading = model->reload();
    co_await guard(std::move(reloading));
    syncLinksUI(*model);
}

QCoro::Task<QString> recheck(TaskGuard guard, QPointer<AppModel> model, SourceRow source,
                             std::optional<QString> newPassword) {
    const std::shared_ptr<Index> index = model->index();
    if (!index || !source.link) co_return QString();
    if (newPassword && newPassword->isEmpty()) newPassword.reset();
    const std::shared_ptr<links::LinkRuntime> runtime = model->linksState().runtimeShared();

    QFuture<KeptLink> reading =
        offMain([runtime, id = source.id, wantPassword = !newPassword] { return readKept(runtime, id, wantPassword); });
    const KeptLink kept = co_await guard(std::move(reading));
    if (kept.link.kind == ReadKind::unavailable) {
        // No verdict on the link: a locked keyring leaves it as it is.
        co_return link_check_texts::keyringUnavailable();
    }
    if (kept.link.kind == ReadKind::missing) {
        // A link Dropbox no longer has keeps saying so: pasting it again
        // would not help.
        if (source.problem == problems::gone) co_return QString();
        QFuture<void> writing = writeProblemOffMain(index, source.id, problems::lost);
        co_await guard(std::move(writing));
        QCoro::Task<void> reloading = reloadIn(guard, model);
        co_await std::move(reloading);
        co_return QString();
    }
    if (!newPassword && kept.password.kind == ReadKind::unavailable) co_return link_check_texts::keyringUnavailable();
    std::optional<QString> password = newPassword;
    if (!password && kept.password.kind == ReadKind::text && !kept.password.text.isEmpty()) password = kept.password.text;

    const std::shared_ptr<LinkSheetClient> client =
        model->linksState().parts().client ? model->linksState().parts().client() : nullptr;
    if (!client) co_return notConnectedText();

    auto race = std::make_shared<LinkMetaRace>();
    race->done.start();
    QFuture<void> decided = race->done.future();
    std::stop_callback followTask(guard.stop(), [race] { race->fetchStop.request_stop(); });
    // Both halves belong to the application: the race is decided even when
    // the model goes meanwhile.
    QObject* app = QCoreApplication::instance();
    spawnMain(app, [race, client, link = kept.link.text, password](TaskGuard) {
        return recheckFetch(race, client, link, password);
    });
    if (const std::shared_ptr<Scheduler>& scheduler = model->services().scheduler) {
        std::weak_ptr<Scheduler> weak = scheduler;
        const std::stop_token sleepStop = race->sleepStop.get_token();
        spawnMain(app, [race, weak, sleepStop, app](TaskGuard) {
            return linkMetaDeadline(TaskGuard(QPointer<QObject>(app), sleepStop), race, weak, linkCheckLimit);
        });
    }
    co_await guard(std::move(decided));

    if (race->meta && race->meta->allowDownload) {
        const dropbox::LinkMeta meta = *race->meta;
        QFuture<bool> writing = offMain(AppModel::writeLane(), [runtime, index, id = source.id, newPassword, meta] {
            return writeOpened(runtime, index, id, newPassword, meta);
        });
        const bool written = co_await guard(std::move(writing));
        if (!written) co_return link_texts::passwordNotSaved();
        model->linksState().setNote(source.id, QString());
        noteRecheckOpened(*model, links::SharedLink::hash(kept.link.text, model->linksState().parts().hosts));
        QCoro::Task<void> reloading = reloadIn(guard, model);
        co_await std::move(reloading);
        model->enqueue(Job::scan(), ScanAsk::added);
        co_return link_check_texts::opens();
    }
    if (race->meta) {
        QFuture<void> writing = writeProblemOffMain(index, source.id, problems::noDownloads);
        co_await guard(std::move(writing));
        QCoro::Task<void> reloading = reloadIn(guard, model);
        co_await std::move(reloading);
        co_return QString();
    }
    if (const std::optional<DropboxFailure> verdict = verdictOf(race->failure)) {
        QFuture<void> writing =
            writeProblemOffMain(index, source.id, links::linkProblemText(*verdict, password.has_value()));
        co_await guard(std::move(writing));
        noteRecheckRefused(*model, *verdict);
        QCoro::Task<void> reloading = reloadIn(guard, model);
        co_await std::move(reloading);
        if (verdict->kind() == DropboxFailure::Kind::linkDenied && newPassword) co_return link_check_texts::wrongPassword();
        co_return QString();
    }
    co_return links::linkFailureText(race->failure);
}

// --- the daily ceiling -------------------------------------------------------------

struct RaiseDone {
    links::LinkTraffic::Count today;
    bool cleared = false;
};

RaiseDone writeRaise(const std::shared_ptr<links::LinkRuntime>& runtime, const std::shared_ptr<Index>& index,
                     const SourceRow& source, double now) {
    try {
        index->links().setRaisedDay(source.id, now);
    } catch (const std::exception&) {
    }
    RaiseDone done;
    const std::shared_ptr<links::LinkTraffic>& traffic = runtime->traffic();
    if (traffic) traffic->forgetSaid(source.id);
    if (source.problem == problems::paused) {
        writeProblem(index, source.id, QString());
        done.cleared = true;
    }
    if (traffic) done.today = traffic->today(source.id, now).counts;
    return done;
}

void noteRaised(AppModel& model, const SourceRow& source, const links::LinkTraffic::Count& today) {
    note(model, QStringLiteral("link.raised"),
         {{QStringLiteral("link"), source.link ? source.link->hash : QString()},
          {QStringLiteral("requests"), today.requests},
          {QStringLiteral("mb"), today.bytes / 1'000'000}});
}

QCoro::Task<void> raise(TaskGuard guard, QPointer<AppModel> model, SourceRow source) {
    const std::shared_ptr<Index> index = model->index();
    if (!index || source.kind != SourceRow::Kind::dropboxLink) co_return;
    const std::shared_ptr<links::LinkRuntime> runtime = model->linksState().runtimeShared();
    const double now = wallNow();
    QFuture<RaiseDone> writing =
        offMain(AppModel::writeLane(), [runtime, index, source, now] { return writeRaise(runtime, index, source, now); });
    const RaiseDone done = co_await guard(std::move(writing));
    noteRaised(*model, source, done.today);
    QCoro::Task<void> reloading = reloadIn(guard, model);
    co_await std::move(reloading);
    model->enqueue(Job::scan(), ScanAsk::added);
}

// The ids of the paused links now under their ceiling; their problem cleared.
// Asking about a link still at it journals its pause once that day. Blocking.
QStringList liftPauses(const std::shared_ptr<links::LinkRuntime>& runtime, const std::shared_ptr<Index>& index,
                       const QStringList& paused, double now) {
    QStringList lifted;
    const std::shared_ptr<links::LinkTraffic>& traffic = runtime->traffic();
    if (!traffic) return lifted;
    for (const QString& id : paused) {
        bool atCeiling = true;
        try {
            atCeiling = traffic->atCeiling(id, now);
        } catch (const std::exception&) {
            // The counts cannot be read: the pause stays until they can.
        }
        if (atCeiling) continue;
        writeProblem(index, id, QString());
        lifted << id;
    }
    return lifted;
}

QCoro::Task<void> liftPaused(TaskGuard guard, QPointer<AppModel> model) {
    const std::shared_ptr<Index> index = model->index();
    if (!index) co_return;
    QStringList paused;
    for (const SourceRow& source : linkSources(*model))
        if (source.problem == problems::paused) paused << source.id;
    if (paused.isEmpty()) co_return;
    const std::shared_ptr<links::LinkRuntime> runtime = model->linksState().runtimeShared();
    const double now = wallNow();
    QFuture<QStringList> lifting =
        offMain(AppModel::writeLane(), [runtime, index, paused, now] { return liftPauses(runtime, index, paused, now); });
    const QStringList lifted = co_await guard(std::move(lifting));
    if (lifted.isEmpty()) co_return;
    QCoro::Task<void> reloading = reloadIn(guard, model);
    co_await std::move(reloading);
}

// --- the start-up sweep -----------------------------------------------------------

struct SweepLook {
    QSet<QString> missing;      // link sources whose link item is not kept
    qint64 unavailable = 0;     // link sources the keyring could not answer for
    qint64 orphanItems = 0;     // ids of no source whose items were removed
    qint64 orphanFiles = 0;     // listing files of no source removed
};

// When this process began, in the files' time: a listing file written since
// is a preview or an add of this run, never an orphan.
const QDateTime processStart = QDateTime::currentDateTimeUtc();

// The listing files of the listings folder, by the key each was made from
// ("" for a name no key makes).
struct ListingFile {
    QString name;
    QString key;
    bool recent = false;
};

std::vector<ListingFile> listingFiles(const QDir& folder) {
    std::vector<ListingFile> files;
    if (!folder.exists()) return files;
    const QFileInfoList entries =
        folder.entryInfoList({QStringLiteral("link-*.link")}, QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    for (const QFileInfo& entry : entries) {
        ListingFile file;
        file.name = entry.fileName();
        const QString key = file.name.mid(5, file.name.size() - 10);
        if (links::LinkListing::fileName(key) == file.name) file.key = key;
        file.recent = entry.lastModified().toUTC() >= processStart;
        files.push_back(std::move(file));
    }
    return files;
}

SweepLook lookAtKeyring(const std::shared_ptr<links::LinkRuntime>& runtime, const QStringList& sourceIDs,
                        QSet<QString> keep) {
    SweepLook look;
    links::LinkSecrets& secrets = runtime->secrets();
    for (const QString& id : sourceIDs) {
        const links::LinkSecrets::Read read = secrets.linkItem(LinkItem::url, id);
        if (read.kind == ReadKind::missing) look.missing.insert(id);
        else if (read.kind == ReadKind::unavailable) ++look.unavailable;
    }
    // Orphans only when the keyring answered for every link: a keyring that
    // cannot answer cannot tell what belongs to whom either.
    if (look.unavailable > 0) return look;
    // The items first, then the files: an add writes its preview's listing
    // before its items, so the items of an add under way are always seen
    // with a listing of this run.
    const std::optional<QSet<QString>> stored = secrets.storedSourceIDs();
    links::LinkListing& listings = runtime->listings();
    const QDir folder(listings.folderPath());
    const std::vector<ListingFile> files = listingFiles(folder);
    // A preview or an add under way in this run has written its listing.
    for (const ListingFile& file : files)
        if (file.recent && !file.key.isEmpty()) keep.insert(file.key);
    if (stored) {
        for (const QString& id : *stored) {
            if (keep.contains(id)) continue;
            if (secrets.forget(id)) ++look.orphanItems;
        }
    }
    for (const ListingFile& file : files) {
        if (file.recent || (!file.key.isEmpty() && keep.contains(file.key))) continue;
        // Forgetting the key drops its memory copy and walking count too.
        if (!file.key.isEmpty()) listings.forget(file.key);
        else QFile::remove(folder.filePath(file.name));
        if (!QFile::exists(folder.filePath(file.name))) ++look.orphanFiles;
    }
    return look;
}

// Each source's problem after the sweep; none when it stays.
std::optional<QString> sweptProblem(const SourceRow& source, bool missing) {
    if (missing) {
        if (source.problem == problems::lost || source.problem == problems::gone) return std::nullopt;
        return problems::lost;
    }
    if (source.problem == problems::lost) return QString();
    return std::nullopt;
}

void writeSwept(const std::shared_ptr<Index>& index, const std::vector<std::pair<QString, QString>>& writes) {
    for (const auto& [id, text] : writes) writeProblem(index, id, text);
}

void noteLost(AppModel& model, qint64 links) {
    note(model, QStringLiteral("link.lost"), {{QStringLiteral("links"), links}});
}
void noteKeyringUnavailable(AppModel& model, qint64 links) {
    note(model, QStringLiteral("link.keyringUnavailable"), {{QStringLiteral("links"), links}});
    writeField(model.notice).set(Notice::info(link_check_texts::keyringUnavailable()));
}
void noteOrphans(AppModel& model, qint64 items, qint64 files) {
    note(model, QStringLiteral("link.orphansRemoved"), {{QStringLiteral("items"), items}, {QStringLiteral("files"), files}});
}

QCoro::Task<void> sweep(TaskGuard guard, QPointer<AppModel> model) {
    const std::shared_ptr<Index> index = model->index();
    if (!index) co_return;
    const QList<SourceRow> sources = linkSources(*model);
    // A library without links never touches the keyring.
    if (sources.isEmpty()) co_return;
    const std::shared_ptr<links::LinkRuntime> runtime = model->linksState().runtimeShared();
    QStringList ids;
    for (const SourceRow& source : sources) ids << source.id;
    // Every source keeps its items and listing, link or not, and so does a
    // preview of the sheet if one is shown.
    QSet<QString> keep;
    for (const SourceRow& source : model->sources()) keep.insert(source.id);
    if (const std::shared_ptr<LinkSheetModel> sheet = model->linksState().linkSheet(); sheet && sheet->preview())
        keep.insert(sheet->preview()->id);

    QFuture<SweepLook> looking = offMain([runtime, ids, keep] { return lookAtKeyring(runtime, ids, keep); });
    const SweepLook look = co_await guard(std::move(looking));

    std::vector<std::pair<QString, QString>> writes;
    if (look.unavailable == 0) {
        for (const SourceRow& source : sources)
            if (const std::optional<QString> problem = sweptProblem(source, look.missing.contains(source.id)))
                writes.emplace_back(source.id, *problem);
    }
    if (!writes.empty()) {
        QFuture<void> writing = offMain(AppModel::writeLane(), [index, writes] { writeSwept(index, writes); });
        co_await guard(std::move(writing));
    }
    if (look.unavailable > 0) noteKeyringUnavailable(*model, look.unavailable);
    if (!look.missing.isEmpty()) noteLost(*model, look.missing.size());
    if (look.orphanItems > 0 || look.orphanFiles > 0) noteOrphans(*model, look.orphanItems, look.orphanFiles);
    if (writes.empty()) co_return;
    QCoro::Task<void> reloading = reloadIn(guard, model);
    co_await std::move(reloading);
}

// --- whole reads -----------------------------------------------------------------------

QStringList idsOf(const QList<VideoRow>& videos) {
    QStringList ids;
    for (const VideoRow& video : videos) ids << video.id;
    return ids;
}

qint64 bytesOf(const QList<VideoRow>& videos) {
    qint64 total = 0;
    for (const VideoRow& video : videos) total += std::max<qint64>(video.size, 0);
    return total;
}

void approveWhole(const std::shared_ptr<SettingsStore>& settings, const std::shared_ptr<Index>& index,
                  const QStringList& ids) {
    WholeSpan::Reads::allowOnceIn(settings, ids);
    try {
        IndexRetries::retryVideos(*index, ids);
    } catch (const std::exception&) {
    }
}

void noteWholeApproved(AppModel& model, qint64 files, qint64 bytes) {
    note(model, QStringLiteral("link.wholeSpanApproved"),
         {{QStringLiteral("files"), files}, {QStringLiteral("mb"), bytes / 1'000'000}});
}

QCoro::Task<void> approveWholeReads(TaskGuard guard, QPointer<AppModel> model, QList<VideoRow> videos) {
    const std::shared_ptr<Index> index = model->index();
    if (!index || videos.isEmpty()) co_return;
    const QStringList ids = idsOf(videos);
    QFuture<void> approving = offMain(AppModel::writeLane(), [settings = model->services().settings, index, ids] {
        approveWhole(settings, index, ids);
    });
    co_await guard(std::move(approving));
    noteWholeApproved(*model, videos.size(), bytesOf(videos));
    QCoro::Task<void> reloading = reloadIn(guard, model);
    co_await std::move(reloading);
    model->enqueue(Job::scan(), ScanAsk::woven);
}

TaskGuard guardFor(const QPointer<AppModel>& model) { return TaskGuard(QPointer<QObject>(model.data()), {}); }

}  // namespace link_checks

QCoro::Task<QString> recheckLink(QPointer<AppModel> model, SourceRow source, std::optional<QString> newPassword) {
    if (!model) co_return QString();
    try {
        QCoro::Task<QString> checking =
            link_checks::recheck(link_checks::guardFor(model), model, std::move(source), std::move(newPassword));
        QString answer = co_await std::move(checking);
        co_return answer;
    } catch (const TaskEnded&) {
        co_return QString();
    }
}

TaskHandle raiseLinkCeiling(AppModel& model, const SourceRow& source) {
    const QPointer<AppModel> self(&model);
    return spawnMain(&model, [self, source](TaskGuard guard) { return link_checks::raise(std::move(guard), self, source); });
}

QCoro::Task<void> notePausedLinks(QPointer<AppModel> model) {
    if (!model) co_return;
    try {
        QCoro::Task<void> lifting = link_checks::liftPaused(link_checks::guardFor(model), model);
        co_await std::move(lifting);
    } catch (const TaskEnded&) {
    }
}

QCoro::Task<void> checkLinksKept(QPointer<AppModel> model) {
    if (!model) co_return;
    try {
        QCoro::Task<void> sweeping = link_checks::sweep(link_checks::guardFor(model), model);
        co_await std::move(sweeping);
    } catch (const TaskEnded&) {
    }
}

TaskHandle startLinkSweep(AppModel& model) {
    const QPointer<AppModel> self(&model);
    return spawnMain(&model, [self](TaskGuard) { return checkLinksKept(self); });
}

QList<VideoRow> wholeReadVideos(const AppModel& model, const SourceRow& source) {
    QList<VideoRow> found;
    for (const VideoRow& video : model.skippedVideos())
        if (video.sourceID == source.id && video.reason == ReasonText::linkWholeRead) found << video;
    return found;
}

TaskHandle readWholeLinkVideos(AppModel& model, const SourceRow& source) {
    const QPointer<AppModel> self(&model);
    QList<VideoRow> videos = wholeReadVideos(model, source);
    return spawnMain(&model, [self, videos = std::move(videos)](TaskGuard guard) {
        return link_checks::approveWholeReads(std::move(guard), self, videos);
    });
}

}  // namespace sonark
