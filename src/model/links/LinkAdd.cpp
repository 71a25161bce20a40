/*
 * Adds a shared link as a source, or gives an existing source its link back. addLinkSource and
 * relinkSource run the work under a guard tied to the model and turn an ended task into the "not
 * ready" text. Blocking keyring and index calls go through offMain, and the model is used between
 * the awaits. Secrets and rows come first, then the listing, the picks, for a new source the
 * videos of older links, and the stored walk; the notice, the reload and the scan close the
 * sequence. An empty result means success, a text says why not.
 */
#include "model/links/LinkAdd.h"

#include "core/DropboxFailure.h"
#include "index/Index.h"
#include "index/IndexLinks.h"
#include "index/IndexQueue.h"
#include "index/IndexSources.h"
#include "links/LinkFootage.h"
#include "links/LinkProblems.h"
#include "links/LinkRuntime.h"
#include "links/LinkSecrets.h"
#include "links/SharedLink.h"
#include "model/AppModel.h"
#include "model/FieldWrites.h"
#include "model/Runtime.h"
#include "model/links/LinkSheetClient.h"
#include "model/links/LinksState.h"

#include <QLocale>

#include <cmath>

namespace sonark {

namespace link_texts {

QString added(const QString& name, bool readNow, bool someSkipped, qint64 adopted) {
    QString text = QStringLiteral("Added ") + name + QStringLiteral(". ");
    if (readNow)
        text += QStringLiteral("Reading the sound of ") +
                (someSkipped ? QStringLiteral("the videos you chose") : QStringLiteral("each video")) +
                QStringLiteral(" now, through the link: nothing is downloaded whole and nothing is saved to your Dropbox.");
    else
        text += QStringLiteral("The next scan reads ") +
                (someSkipped ? QStringLiteral("the videos you chose") : QStringLiteral("it")) + u'.';
    if (adopted > 0)
        text += QStringLiteral(" It took over ") + QLocale().toString(adopted) + u' ' +
                (adopted == 1 ? QStringLiteral("video") : QStringLiteral("videos")) +
                QStringLiteral(" from the link that stopped working: nothing is read again.");
    return text;
}

QString restored(const QString& name, bool readNow) {
    return name + QStringLiteral(" has its link again. Everything found in it stayed.") +
           (readNow ? QStringLiteral(" Reading what is new in it now.") : QStringLiteral(" The next scan reads what is new in it."));
}

QString alreadyAdded(const QString& name) { return QStringLiteral("\u201C") + name + QStringLiteral("\u201D is already added."); }
QString linkNotSaved() { return QStringLiteral("The link couldn't be saved in the keyring. Try again."); }
QString passwordNotSaved() { return QStringLiteral("The password couldn't be saved in the keyring. Try again."); }
QString notSaved(const QString& why) { return QStringLiteral("Sonark couldn't save the link: ") + why; }
// adoptFrom stores this text as a source's problem and adopt compares against it. With a changed
// wording, sources marked earlier would no longer be recognised as gone.
QString gone() { return links::link_problems::gone; }

}  // namespace link_texts

// Decides without touching the index. Each listed video gets an entry, picked or not, and the
// totals feed the journal and the notice. Without a listing only the size limit is filled in.
FirstLinkPicks planFirstLinkPicks(const LinkPicks& picks, const std::optional<links::LinkListing::State>& listing) {
    FirstLinkPicks plan;
    // A limit below 1 becomes 0, so -5 is stored as 0. The rule below gets the same figure, so the
    // limit that is saved and the one that decides the picks agree.
    plan.skip = picks.skipOverBytes < 1 ? 0 : picks.skipOverBytes;
    if (!listing) return plan;
    LinkPicks rule = picks;
    rule.skipOverBytes = plan.skip;
    for (const links::LinkListing::Video& video : listing->videos) {
        IndexWalk::LinkPick pick;
        pick.fileID = video.id;
        pick.picked = rule.isPicked(video.id, video.size);
        pick.byHand = picks.byHand.count(video.id) > 0;
        pick.size = video.size;
        // Say the videos have 10, 20 and 30 bytes, and the rule refuses only the last, which is in
        // byHand. Then chosen is 2 with 30 bytes, skipped is 1 with 30 bytes, and byHandSkipped is
        // 1.
        if (pick.picked) {
            ++plan.chosen;
            plan.chosenBytes += video.size;
        } else {
            ++plan.skipped;
            plan.skippedBytes += video.size;
            if (pick.byHand) ++plan.byHandSkipped;
        }
        plan.picks.push_back(std::move(pick));
    }
    return plan;
}

namespace link_add {

// What the keyring and the index made of the new link's first writes.
struct Written {
    enum class Outcome { saved, linkNotSaved, passwordNotSaved, indexFailed };
    Outcome outcome = Outcome::saved;
    // Filled for indexFailed only; the two keyring outcomes have fixed texts.
    QString why;
};

// The link and password items, then the source and links rows; a failure
// takes back what was written before it. Blocking.
Written writeNewLink(const std::shared_ptr<links::LinkRuntime>& runtime, const std::shared_ptr<Index>& index,
                     const SourceRow& row, const QString& linkText, const std::optional<QString>& password,
                     const QString& hash, bool isFolder, std::optional<double> expires) {
    links::LinkSecrets& secrets = runtime->secrets();
    // The keyring goes before the index, so a refused link ends here with no row written and
    // nothing to take back.
    if (!secrets.setLinkItem(links::LinkItem::url, linkText, row.id)) return {Written::Outcome::linkNotSaved, {}};
    // An empty password counts as none and writes no item.
    if (password && !password->isEmpty() && !secrets.setLinkItem(links::LinkItem::password, *password, row.id)) {
        secrets.forget(row.id);
        return {Written::Outcome::passwordNotSaved, {}};
    }
    try {
        index->links().saveLink(row, hash, isFolder, expires);
    } catch (const std::exception& e) {
        // No source row was saved for this id, so the items would stay in the keyring with nothing
        // pointing to them.
        secrets.forget(row.id);
        return {Written::Outcome::indexFailed, QString::fromUtf8(e.what())};
    }
    return {};
}

// The relink's secrets and rows: the link (and password) items, the listing
// moved to the source, the problem cleared and the links row renewed. Only
// the secrets' failures count. Blocking.
Written writeRelink(const std::shared_ptr<links::LinkRuntime>& runtime, const std::shared_ptr<Index>& index,
                    const QString& sourceID, const QString& previewID, const QString& linkText,
                    const std::optional<QString>& password, const QString& name, bool isFolder,
                    std::optional<double> expires) {
    links::LinkSecrets& secrets = runtime->secrets();
    if (!secrets.setLinkItem(links::LinkItem::url, linkText, sourceID)) return {Written::Outcome::linkNotSaved, {}};
    // If the password is refused, the link item written just before stays, while the listing and
    // the rows are left as they were.
    if (password && !password->isEmpty() && !secrets.setLinkItem(links::LinkItem::password, *password, sourceID))
        return {Written::Outcome::passwordNotSaved, {}};
    // The preview's listing is kept under the preview's own id. relink loads it by the source's id
    // afterwards, so it has to be moved first; with equal ids it is in place already.
    if (previewID != sourceID) runtime->listings().move(previewID, sourceID);
    // Each index write has its own handler, so a problem that cannot be cleared does not keep the
    // links row from being renewed.
    try {
        index->sources().setSourceProblem(sourceID, QString());
    } catch (const std::exception&) {
    }
    try {
        index->links().updateLink(sourceID, name, isFolder, expires);
    } catch (const std::exception&) {
    }
    return {};
}

// The duplicate rule's look at the first source of the same hash.
enum class Held { present, missing };
Held heldLink(const std::shared_ptr<links::LinkRuntime>& runtime, const QString& sourceID) {
    const links::LinkSecrets::Read read = runtime->secrets().linkItem(links::LinkItem::url, sourceID);
    // A keyring that cannot answer is no verdict: the link counts as present,
    // so that nothing is relinked on a guess.
    return read.kind == links::LinkSecrets::Read::Kind::missing ? Held::missing : Held::present;
}

// Compares hashes, because the link's own text is kept in the keyring and not in the row. If
// several sources match, the first in the order of linkSources is taken.
std::optional<SourceRow> firstOfHash(const QList<SourceRow>& sources, const QString& hash) {
    for (const SourceRow& source : linkSources(sources))
        if (source.link && source.link->hash == hash) return source;
    return std::nullopt;
}

void note(AppModel& model, const QString& event, const QVariantMap& fields) {
    // The journal is a callable that may be unset. The test sits here so that the callers need
    // none.
    if (model.services().journal) model.services().journal(event, fields);
}

// The journal learns which of the two was refused, not its text.
void noteNotSaved(AppModel& model, bool password) {
    note(model, QStringLiteral("link.notSaved"),
         {{QStringLiteral("what"), password ? QStringLiteral("password") : QStringLiteral("link")}});
}

// Decimal megabytes with the rest cut off: 2,999,999 bytes give 2.
qint64 megabytes(qint64 bytes) { return bytes / 1'000'000; }

// The row takes the preview's id. Secrets, rows and the saved listing then share one key, which is
// why add, unlike relink, has no listing to move.
SourceRow newRow(const LinkSheetModel::Preview& preview, double now) {
    SourceRow row;
    row.id = preview.id;
    row.kind = SourceRow::Kind::dropboxLink;
    row.name = preview.meta.name.isEmpty() ? QStringLiteral("Dropbox link") : preview.meta.name;
    // Derived from the name, so the name with its fallback must be set before this line.
    row.path = links::LinkFootage::placeholderPath(row.name);
    row.addedAt = now;
    row.enabled = true;
    row.problem = QString();
    row.mastersOnly = true;
    return row;
}

// The keyring item and the hash are both made from this one encoding. A different form in either
// place could break the match that finds a link already added.
QString linkTextOf(const LinkSheetModel::Preview& preview) { return preview.link.toString(QUrl::FullyEncoded); }

std::optional<QString> notReady() { return LinkSheetModel::notReadyText(); }

std::optional<links::LinkListing::State> loadListing(const std::shared_ptr<links::LinkRuntime>& runtime,
                                                     const QString& key) {
    return runtime->listings().load(key);
}

// The password goes in as a yes or no and the link as its hash, so neither text reaches the
// journal.
QVariantMap addedFields(const LinkSheetModel::Preview& preview, const std::optional<QString>& password, bool readNow,
                        qint64 adopted, const LinkPickCounts& counts, const QString& hash) {
    return {{QStringLiteral("videos"), preview.videos},
            {QStringLiteral("mb"), megabytes(preview.bytes)},
            {QStringLiteral("complete"), preview.complete},
            {QStringLiteral("folder"), preview.meta.isFolder},
            {QStringLiteral("password"), password && !password->isEmpty()},
            {QStringLiteral("scanNow"), readNow},
            {QStringLiteral("adopted"), adopted},
            {QStringLiteral("chosen"), counts.chosen},
            {QStringLiteral("skipped"), counts.skipped},
            {QStringLiteral("link"), hash}};
}

QVariantMap restoredFields(const LinkSheetModel::Preview& preview, const std::optional<QString>& password,
                           const QString& hash) {
    return {{QStringLiteral("videos"), preview.videos},
            {QStringLiteral("password"), password && !password->isEmpty()},
            {QStringLiteral("link"), hash}};
}

// The limit is written in whole decimal gigabytes: 2,500,000,000 bytes give 2, and anything under
// one gigabyte gives 0.
QVariantMap pickedFields(const FirstLinkPicks& plan, bool readNow) {
    return {{QStringLiteral("chosen"), plan.chosen},
            {QStringLiteral("skipped"), plan.skipped},
            {QStringLiteral("chosenMB"), megabytes(plan.chosenBytes)},
            {QStringLiteral("skippedMB"), megabytes(plan.skippedBytes)},
            {QStringLiteral("limitGB"), plan.skip / 1'000'000'000},
            {QStringLiteral("byHand"), plan.byHandSkipped},
            {QStringLiteral("scanNow"), readNow}};
}

// Journal lines of the coroutines below (GCC 12 mishandles QStringLiteral
// inside a coroutine body).
void notePicked(AppModel& model, const FirstLinkPicks& plan, bool readNow) {
    note(model, QStringLiteral("link.picked"), pickedFields(plan, readNow));
}
void noteRestored(AppModel& model, const LinkSheetModel::Preview& preview, const std::optional<QString>& password,
                  const QString& hash) {
    note(model, QStringLiteral("link.restored"), restoredFields(preview, password, hash));
}
void noteAdded(AppModel& model, const QVariantMap& fields) { note(model, QStringLiteral("link.added"), fields); }

// The writes of the first picks; each failure is dropped. Blocking.
void writeFirstPicks(const std::shared_ptr<Index>& index, const QString& sourceID, const FirstLinkPicks& plan) {
    // Three separate handlers: a limit that cannot be saved must not cost the user the picks, nor
    // failed picks the time mark.
    try {
        index->links().setSkipOverBytes(sourceID, plan.skip);
    } catch (const std::exception&) {
    }
    // Read once, so the picks and the mark below carry the same time.
    const double now = index->now();
    try {
        index->walks().setLinkPicks(sourceID, plan.picks, now);
    } catch (const std::exception&) {
    }
    try {
        // The shortest text that still reads back as the same number, so the stored time loses no
        // precision.
        index->setMeta(QStringLiteral("linkChosen.") + sourceID, QString::number(now, 'g', QLocale::FloatingPointShortest));
    } catch (const std::exception&) {
    }
}

std::vector<IndexWalk::Found> foundOf(const links::LinkListing::State& listing, const QString& sourceID, double now) {
    return links::LinkFootage::found(listing, sourceID, false, now);
}

// These ids are matched against the ids the index holds for older links. Without a listing the set
// is empty, and adopt then returns 0 at once.
QSet<QString> keysOf(const std::optional<links::LinkListing::State>& listing) {
    QSet<QString> keys;
    if (listing)
        for (const links::LinkListing::Video& video : listing->videos) keys.insert(video.id);
    return keys;
}

// The index entries of the saved listing stored as the source's walk; a
// failure is dropped.
QCoro::Task<void> storeListed(TaskGuard guard, std::shared_ptr<Index> index, SourceRow source,
                              std::optional<links::LinkListing::State> listing) {
    // A listing that could not be loaded is not an empty one: nothing is stored, rather than a
    // walk that found no videos.
    if (!listing) co_return;
    const double now = index->now();
    std::vector<IndexWalk::Found> found = foundOf(*listing, source.id, now);
    QFuture<IndexWalk::Reconciled> storing = storeLinkVideosOffMain(index, source, std::move(found));
    try {
        // Only a failed write is dropped. The end of the task is passed on, so that add and relink
        // stop as well instead of going on with the model.
        co_await guard(std::move(storing));
    } catch (const TaskEnded&) {
        throw;
    } catch (const std::exception&) {
    }
}

// What one older link source is, for the adoption.
struct Candidate {
    // The two reads below keep their default values unless the source shares a video and the
    // keyring had to be asked.
    bool shares = false;
    links::LinkSecrets::Read link;
    links::LinkSecrets::Read password;
};

Candidate lookAtCandidate(const std::shared_ptr<Index>& index, const std::shared_ptr<links::LinkRuntime>& runtime,
                          const QString& sourceID, const QSet<QString>& keys, bool needsKeyring) {
    Candidate c;
    try {
        // If the ids cannot be read, shares stays false and adopt passes this source over.
        c.shares = index->links().videoIDs(sourceID).intersects(keys);
    } catch (const std::exception&) {
        return c;
    }
    // The keyring is spared where its answer would change nothing: for a source with no video in
    // common, and for one already marked as gone.
    if (!c.shares || !needsKeyring) return c;
    c.link = runtime->secrets().linkItem(links::LinkItem::url, sourceID);
    // The password serves only to ask Dropbox about the link, so it is of no use without the
    // link's text.
    if (c.link.kind == links::LinkSecrets::Read::Kind::text)
        c.password = runtime->secrets().linkItem(links::LinkItem::password, sourceID);
    return c;
}

// Only gone lets adopt take a source's videos. A missing client and every other failure end as
// other, which leaves the source alone.
enum class Asked { works, gone, other };
Asked askDropbox(const std::shared_ptr<LinkSheetClient>& client, const QString& link,
                 const std::optional<QString>& password, const std::stop_token& stop) {
    if (!client) return Asked::other;
    try {
        // The answer itself is not needed: a call that returns shows that the link still works.
        client->metadata(link, password, false, stop);
        return Asked::works;
    } catch (const DropboxFailure& failure) {
        // Of Dropbox's failures only linkGone is a verdict on the link.
        return failure.kind() == DropboxFailure::Kind::linkGone ? Asked::gone : Asked::other;
    } catch (const std::exception&) {
        return Asked::other;
    }
}

// Moves the shared videos to the new source; a source left with nothing,
// not even a missing video, goes with everything kept outside the index for
// it. The number moved. Blocking; failures are dropped.
qint64 adoptFrom(const std::shared_ptr<Index>& index, const std::shared_ptr<links::LinkRuntime>& runtime,
                 const QString& from, const QSet<QString>& keys, const QString& to, bool markGone) {
    // Marked before anything is moved. If the source stays because it has other videos, a later
    // adoption sees the mark and need not ask the keyring or Dropbox again.
    if (markGone) {
        try {
            index->sources().setSourceProblem(from, link_texts::gone());
        } catch (const std::exception&) {
        }
    }
    qint64 moved = 0;
    try {
        moved = index->links().adoptLinkVideos(from, keys, to);
    } catch (const std::exception&) {
    }
    QSet<QString> left;
    try {
        left = index->links().videoIDs(from);
    } catch (const std::exception&) {
    }
    // Suppose the old source holds A, B and C and the new link lists A and B. Two videos move, C
    // is left and the source stays. Had it held only A and B, it would go on to the removal below.
    if (!left.isEmpty()) return moved;
    try {
        // An empty id set does not settle it, since missing videos count as well. If the queue
        // cannot be read, the source is kept: nothing is removed on a doubt.
        if (!index->queue().videos(std::nullopt, from).empty()) return moved;
    } catch (const std::exception&) {
        return moved;
    }
    try {
        index->sources().removeSource(from);
    } catch (const std::exception&) {
    }
    runtime->listings().forget(from);
    return moved;
}

// Looks at the other link sources one at a time and takes the shared videos from those whose link
// is gone. There are three ways to be gone: marked so in the index, absent from the keyring, or
// reported so by Dropbox just now. Any unclear answer leaves the source as it is.
QCoro::Task<qint64> adopt(TaskGuard guard, QPointer<AppModel> model, SourceRow source, QSet<QString> keys) {
    const std::shared_ptr<Index> index = model->index();
    if (!index || keys.isEmpty()) co_return 0;
    LinksState& state = model->linksState();
    const std::shared_ptr<links::LinkRuntime> runtime = state.runtimeShared();
    const QList<SourceRow> candidates = linkSources(*model);
    const QString gone = link_texts::gone();
    qint64 total = 0;
    for (const SourceRow& candidate : candidates) {
        // A source must not adopt from itself: it may be in the model's list, and its videos would
        // match the keys.
        if (candidate.id == source.id) continue;
        const bool isGone = candidate.problem == gone;
        // Values and shared pointers are captured, because the look runs off the main thread while
        // this coroutine is suspended.
        QFuture<Candidate> looking = offMain([index, runtime, id = candidate.id, keys, isGone] {
            return lookAtCandidate(index, runtime, id, keys, !isGone);
        });
        const Candidate c = co_await guard(std::move(looking));
        if (!c.shares) continue;
        bool take = isGone;
        bool markGone = false;
        if (!take) {
            using Kind = links::LinkSecrets::Read::Kind;
            // A keyring that cannot answer is no verdict: the candidate stays.
            if (c.link.kind == Kind::unavailable) continue;
            // Without its link the source can no longer be read, so there is nothing to ask
            // Dropbox about. A source that has its link but carries some other problem is left out
            // by the next test.
            if (c.link.kind == Kind::missing) take = true;
            else if (!candidate.problem.isEmpty()) continue;
            else {
                // Without a client askDropbox answers other, so the candidate keeps its videos.
                const std::shared_ptr<LinkSheetClient> client = state.parts().client ? state.parts().client() : nullptr;
                std::optional<QString> password;
                if (c.password.kind == Kind::text) password = c.password.text;
                // The guard's stop token goes along, so that ending the task can reach a request
                // under way.
                QFuture<Asked> asking = offMain([client, link = c.link.text, password, stop = guard.stop()] {
                    return askDropbox(client, link, password, stop);
                });
                const Asked asked = co_await guard(std::move(asking));
                if (asked != Asked::gone) continue;
                // Only this case writes the mark. The first already has it, and in the second
                // Dropbox was not asked, so the link is not known to be gone.
                take = markGone = true;
            }
        }
        QFuture<qint64> adopting = offMain([index, runtime, from = candidate.id, keys, to = source.id, markGone] {
            return adoptFrom(index, runtime, from, keys, to, markGone);
        });
        const qint64 moved = co_await guard(std::move(adopting));
        total += moved;
    }
    co_return total;
}

QCoro::Task<LinkPickCounts> savePicks(TaskGuard guard, QPointer<AppModel> model, LinkSheetModel::Preview preview,
                                      QString sourceID, std::optional<links::LinkListing::State> listing, bool readNow) {
    const std::shared_ptr<Index> index = model->index();
    // A link to a single file has nothing to pick, so its videos count as chosen and none as
    // skipped. The notice then speaks of "each video" and not of "the videos you chose".
    if (!index || !preview.meta.isFolder) co_return LinkPickCounts{preview.videos, 0};
    const FirstLinkPicks plan = planFirstLinkPicks(preview.picks, listing);
    QFuture<void> writing = offMain([index, sourceID, plan] { writeFirstPicks(index, sourceID, plan); });
    co_await guard(std::move(writing));
    notePicked(*model, plan, readNow);
    // For a folder without a listing both numbers are 0, although the size limit has been written.
    co_return LinkPickCounts{plan.chosen, plan.skipped};
}

// Renews a source in place: its id stays, so what was found under it stays too. Unlike add it
// adopts nothing from other sources.
QCoro::Task<std::optional<QString>> relink(TaskGuard guard, QPointer<AppModel> model, SourceRow source,
                                           LinkSheetModel::Preview preview, std::optional<QString> password,
                                           bool readNow) {
    const std::shared_ptr<Index> index = model->index();
    if (!index) co_return notReady();
    const std::shared_ptr<links::LinkRuntime> runtime = model->linksState().runtimeShared();
    const QString linkText = linkTextOf(preview);
    const QString hash = links::SharedLink::hash(linkText, model->linksState().parts().hosts);
    QFuture<Written> writing =
        offMain(AppModel::writeLane(), [runtime, index, id = source.id, previewID = preview.id, linkText, password, name = preview.meta.name,
                 isFolder = preview.meta.isFolder, expires = preview.meta.expires] {
            return writeRelink(runtime, index, id, previewID, linkText, password, name, isFolder, expires);
        });
    const Written written = co_await guard(std::move(writing));
    // A refused secret ends the relink before the picks, the walk and the notice, so the user is
    // not told that the link is back.
    if (written.outcome == Written::Outcome::linkNotSaved) {
        noteNotSaved(*model, false);
        co_return link_texts::linkNotSaved();
    }
    if (written.outcome == Written::Outcome::passwordNotSaved) {
        noteNotSaved(*model, true);
        co_return link_texts::passwordNotSaved();
    }
    // Loaded only after writeRelink, which has just moved the preview's listing to this id.
    QFuture<std::optional<links::LinkListing::State>> loading =
        offMain([runtime, id = source.id] { return loadListing(runtime, id); });
    const std::optional<links::LinkListing::State> listing = co_await guard(std::move(loading));
    QCoro::Task<LinkPickCounts> picking = savePicks(guard, model, preview, source.id, listing, readNow);
    co_await std::move(picking);
    // savePicks was awaited without the guard around it, so the guard is asked by hand before the
    // next step.
    guard.check();
    QCoro::Task<void> storing = storeListed(guard, index, source, listing);
    co_await std::move(storing);
    guard.check();
    model->linksState().setNote(source.id, QString());
    noteRestored(*model, preview, password, hash);
    // A preview without a name falls back to the name the source already has.
    const QString name = preview.meta.name.isEmpty() ? source.name : preview.meta.name;
    writeField(model->notice).set(Notice::info(link_texts::restored(name, readNow)));
    // The reload comes before the links' display and the scan, so both follow the model's fresh
    // reading of the index.
    QCoro::Task<void> reloading = model->reload();
    co_await guard(std::move(reloading));
    syncLinksUI(*model);
    if (readNow) model->enqueue(Job::scan(), ScanAsk::added);
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> add(TaskGuard guard, QPointer<AppModel> model, LinkSheetModel::Preview preview,
                                        std::optional<QString> password, bool readNow) {
    const std::shared_ptr<Index> index = model->index();
    if (!index) co_return notReady();
    const std::shared_ptr<links::LinkRuntime> runtime = model->linksState().runtimeShared();
    const QString linkText = linkTextOf(preview);
    const QString hash = links::SharedLink::hash(linkText, model->linksState().parts().hosts);

    // The same link already a source: kept on this computer, it is that
    // source; gone from the keyring, that source gets it back.
    const std::optional<SourceRow> same = firstOfHash(model->sources(), hash);
    // The look for a duplicate comes before any write. Otherwise a link that is already there
    // would get a second source with secrets of its own.
    if (same) {
        QFuture<Held> looking = offMain([runtime, id = same->id] { return heldLink(runtime, id); });
        const Held held = co_await guard(std::move(looking));
        if (held == Held::present) co_return link_texts::alreadyAdded(same->name);
        // The old row is handed over, not a new one, so the source keeps its id and the videos
        // found in it.
        QCoro::Task<std::optional<QString>> relinking = relink(guard, model, *same, preview, password, readNow);
        std::optional<QString> outcome = co_await std::move(relinking);
        co_return outcome;
    }

    // The row is built inside the job, so its added time is the index's clock at the moment of
    // writing.
    QFuture<Written> writing = offMain(AppModel::writeLane(), [runtime, index, preview, linkText, password, hash] {
        return writeNewLink(runtime, index, newRow(preview, index->now()), linkText, password, hash,
                            preview.meta.isFolder, preview.meta.expires);
    });
    const Written written = co_await guard(std::move(writing));
    switch (written.outcome) {
    case Written::Outcome::saved:
        break;
    case Written::Outcome::linkNotSaved:
        noteNotSaved(*model, false);
        co_return link_texts::linkNotSaved();
    case Written::Outcome::passwordNotSaved:
        noteNotSaved(*model, true);
        co_return link_texts::passwordNotSaved();
    // This is the one failure that shows the index's own reason. writeNewLink has already taken
    // the secrets back.
    case Written::Outcome::indexFailed:
        co_return link_texts::notSaved(written.why);
    }
    // Should the index return no row, one built from the preview takes its place, with the same id
    // and name.
    QFuture<SourceRow> reading = offMain([index, preview] {
        // The row as written (its added time from the index's clock).
        return index->sources().source(preview.id).value_or(newRow(preview, index->now()));
    });
    const SourceRow row = co_await guard(std::move(reading));

    QFuture<std::optional<links::LinkListing::State>> loading =
        offMain([runtime, id = row.id] { return loadListing(runtime, id); });
    const std::optional<links::LinkListing::State> listing = co_await guard(std::move(loading));
    QCoro::Task<LinkPickCounts> picking = savePicks(guard, model, preview, row.id, listing, readNow);
    const LinkPickCounts counts = co_await std::move(picking);
    guard.check();
    // The adoption runs before the walk is stored, so videos already read through an older link
    // belong to this source by the time its listing is applied.
    QCoro::Task<qint64> adopting = adopt(guard, model, row, keysOf(listing));
    const qint64 adopted = co_await std::move(adopting);
    guard.check();
    QCoro::Task<void> storing = storeListed(guard, index, row, listing);
    co_await std::move(storing);
    guard.check();

    noteAdded(*model, addedFields(preview, password, readNow, adopted, counts, hash));
    // One skipped video is enough to change the wording to "the videos you chose".
    writeField(model->notice).set(Notice::info(link_texts::added(row.name, readNow, counts.skipped > 0, adopted)));
    QCoro::Task<void> reloading = model->reload();
    co_await guard(std::move(reloading));
    syncLinksUI(*model);
    // Queued last, when the picks, the adopted videos and the walk have been dealt with and the
    // model has been reloaded.
    if (readNow) model->enqueue(Job::scan(), ScanAsk::added);
    co_return std::nullopt;
}

// Ties the work to the model's life, for callers that bring no guard of their own.
TaskGuard guardFor(const QPointer<AppModel>& model) { return TaskGuard(QPointer<QObject>(model.data()), {}); }

}  // namespace link_add

QCoro::Task<std::optional<QString>> addLinkSource(QPointer<AppModel> model, LinkSheetModel::Preview preview,
                                                  std::optional<QString> password, bool readNow) {
    if (!model) co_return link_add::notReady();
    try {
        QCoro::Task<std::optional<QString>> adding =
            link_add::add(link_add::guardFor(model), model, std::move(preview), std::move(password), readNow);
        std::optional<QString> outcome = co_await std::move(adding);
        // TaskEnded is caught below, so a caller gets the "not ready" text and not an exception
        // when the model goes away midway.
        co_return outcome;
    } catch (const TaskEnded&) {
        co_return link_add::notReady();
    }
}

// Goes straight to relink, without the look for a duplicate that add makes: here the caller has
// already said which source gets the link.
QCoro::Task<std::optional<QString>> relinkSource(QPointer<AppModel> model, SourceRow source,
                                                 LinkSheetModel::Preview preview, std::optional<QString> password,
                                                 bool readNow) {
    if (!model) co_return link_add::notReady();
    try {
        QCoro::Task<std::optional<QString>> relinking = link_add::relink(
            link_add::guardFor(model), model, std::move(source), std::move(preview), std::move(password), readNow);
        std::optional<QString> outcome = co_await std::move(relinking);
        co_return outcome;
    } catch (const TaskEnded&) {
        co_return link_add::notReady();
    }
}

QCoro::Task<LinkPickCounts> saveFirstLinkPicks(QPointer<AppModel> model, LinkSheetModel::Preview preview,
                                               QString sourceID, std::optional<links::LinkListing::State> listing,
                                               bool readNow) {
    // The same answer savePicks gives without an index: all chosen, none skipped.
    if (!model) co_return LinkPickCounts{preview.videos, 0};
    QCoro::Task<LinkPickCounts> saving =
        link_add::savePicks(link_add::guardFor(model), model, std::move(preview), std::move(sourceID),
                            std::move(listing), readNow);
    LinkPickCounts counts = co_await std::move(saving);
    co_return counts;
}

QFuture<IndexWalk::Reconciled> storeLinkVideosOffMain(std::shared_ptr<Index> index, SourceRow source,
                                                      std::vector<IndexWalk::Found> found) {
    // The job shares ownership of the index, which therefore lives until the walk is written even
    // if the model lets go of it. A failure travels in the future to whoever awaits it;
    // storeListed drops it.
    return offMain([index = std::move(index), id = source.id, found = std::move(found)] {
        return index->walks().applyWalk(id, found);
    });
}

QCoro::Task<qint64> adoptOldLinkVideos(QPointer<AppModel> model, SourceRow source, QSet<QString> keys) {
    if (!model) co_return 0;
    try {
        QCoro::Task<qint64> adopting = link_add::adopt(link_add::guardFor(model), model, std::move(source), std::move(keys));
        const qint64 total = co_await std::move(adopting);
        co_return total;
    } catch (const TaskEnded&) {
        // A 0 from here does not prove that nothing moved: sources handled before the task ended
        // have already given up their videos.
        co_return 0;
    }
}

}  // namespace sonark
