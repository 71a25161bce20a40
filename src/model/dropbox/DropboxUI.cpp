/*
 * Feeds the screens' Dropbox fields from three directions: refresh() reads the sign-in and the
 * folders on other threads, listing notes lead to rebuildLines(), and the client's whole-span note
 * leads to readWholeSpan(). refresh() leaves keyOf and titles behind, and rebuildLines() joins
 * them with the port's live activity, so a listing gets a line only once a scan has found its key.
 * Blocking reads run through offMain on copied shared pointers, and the fields are written after
 * the await, once the object is known to be alive. Notes are delivered queued, so they never run
 * in the middle of another method here.
 */
#include "model/dropbox/DropboxUI.h"

#include "core/Text.h"
#include "dropbox/client/DropboxClient.h"
#include "dropbox/listing/DropboxListingEvents.h"
#include "footage/DropboxRoots.h"
#include "foundation/SettingsStore.h"
#include "foundation/Wording.h"
#include "index/Index.h"
#include "index/IndexSources.h"
#include "model/Runtime.h"
#include "model/dropbox/SignInFacts.h"

#include <QPointer>
#include <QSet>

#include <set>

namespace sonark {

namespace dropboxui {

// Dropbox paths compare in NFC lower case: "/Clips" and "/clips" are one folder.
QString dropboxForm(const QString& path) {
    // Dropping the trailing slashes gives the whole Dropbox one form, the empty string: "/Clips/"
    // becomes "/clips" and "/" becomes "". scanFolders() relies on that when it tests for an empty
    // form.
    QString form = text::lowercased(text::nfc(path));
    while (form.endsWith(u'/')) form.chop(1);
    return form;
}

// Both paths must already be in dropboxForm(), since the comparison is exact. The added slash
// keeps siblings apart: "/clips/a" is within "/clips", "/clips2" is not. An empty outer is the
// whole Dropbox and holds everything.
bool within(const QString& inner, const QString& outer) {
    return outer.isEmpty() || inner == outer || inner.startsWith(outer + u'/');
}

}  // namespace dropboxui



DropboxUI::DropboxUI(std::shared_ptr<dropbox::DropboxClient> client, std::shared_ptr<DropboxPort> port,
                     std::shared_ptr<SettingsStore> settings, QObject* parent)
    : QObject(parent), client_(std::move(client)), port_(std::move(port)), settings_(std::move(settings)) {
    // Loads the stored totals at once; later reads happen only when the client sends its note, so
    // without a client these values stay.
    readWholeSpan();
    // Listing notes come from the listing jobs' threads: queued to this one.
    connect(&dropbox::DropboxListingEvents::shared(), &dropbox::DropboxListingEvents::changed, this,
            &DropboxUI::rebuildSoon, Qt::QueuedConnection);
    if (client_)
        connect(&client_->events(), &dropbox::DropboxEvents::wholeSpanChanged, this, &DropboxUI::readWholeSpan,
                Qt::QueuedConnection);
}

DropboxUI::~DropboxUI() = default;

void DropboxUI::readWholeSpan() {
    // Without a settings store the zeros are still written, and a missing setting also counts as
    // 0.
    WholeSpan total;
    if (settings_) {
        total.bytes = settings_->integer(QStringLiteral("dropbox.wholeSpanBytes"), 0);
        total.files = settings_->integer(QStringLiteral("dropbox.wholeSpanFiles"), 0);
    }
    wholeSpanTotal.set(total);
}

void DropboxUI::setBrowsing(bool open) { browsing.set(open); }

void DropboxUI::beginSignIn() {
    ++signIns_;
    connecting.set(true);
}

// Pairs with beginSignIn(). After two begins the first end leaves the count at 1 and the flag on,
// the second clears it. An end too many must not take the count below zero, or the flag would drop
// while a later sign-in still runs.
void DropboxUI::endSignIn() {
    // Two sign-ins may run at once (a connect and the links' sign-in): the
    // flag holds until the last of them ends.
    if (signIns_ > 0) --signIns_;
    connecting.set(signIns_ > 0);
}

QCoro::Task<void> DropboxUI::refresh(std::shared_ptr<Index> index) {
    // The object may be destroyed during either await, so each one is followed by a check of this
    // pointer before a member is touched.
    QPointer<DropboxUI> self(this);
    // The job gets its own reference to the client and never reaches through `this` from the other
    // thread.
    std::shared_ptr<dropbox::DropboxClient> client = client_;
    QFuture<DropboxSignInFacts> reading = offMain([client] { return readDropboxSignIn(client); });
    const DropboxSignInFacts facts = co_await reading;
    if (!self) co_return;
    // Written before the index is looked at, so the sign-in state is current even when no library
    // is open.
    connected.set(facts.connected());
    locked.set(facts.readFailed);
    stuck.set(facts.stuck);
    accountName.set(facts.name);

    // Only a weak reference is kept between calls: a refresh without an argument reuses the last
    // index but does not keep a closed one alive.
    if (!index) index = lastIndex_.lock();
    if (!index) co_return;
    lastIndex_ = index;

    std::shared_ptr<DropboxPort> port = port_;
    // The key can be present although reading the sign-in failed, so it counts as an owner only
    // with a sign-in that was really read.
    const std::optional<QString> key = facts.signedIn ? facts.key : std::nullopt;
    QFuture<Folders> scanning = offMain([index, port, key] {
        // A stored owner is never replaced here: that is the answer to the
        // other-account question.
        if (key) {
            // A failed read or write of the owner must not cost the folder scan. Nothing is stored
            // then, and the next refresh tries again.
            try {
                if (!index->meta(QStringLiteral("dropboxOwner"))) index->setMeta(QStringLiteral("dropboxOwner"), *key);
            } catch (const std::exception&) {
            }
        }
        return scanFolders(*index, *port, port->localFolders());
    });
    Folders folders = co_await scanning;
    if (!self) co_return;
    synced.set(std::move(folders.synced));
    heldBy.set(std::move(folders.heldBy));
    // keyOf and titles have to be replaced before rebuildLines(), which reads both.
    keyOf = std::move(folders.keyOf);
    titles = std::move(folders.titles);
    rebuildLines();
}

// Works in one pass over the enabled sources and collects, for each, the key of the listing that
// covers it. Footage folders also get a synced entry, Dropbox folders a heldBy text. Several
// sources may share one key and so one title.
DropboxUI::Folders DropboxUI::scanFolders(const Index& index, const DropboxPort& port, const QStringList& roots) {
    Folders found;
    QList<SourceRow> sources;
    try {
        for (SourceRow& row : index.sources().all()) sources << std::move(row);
    } catch (const std::exception&) {
        // An empty result makes refresh() clear the folder fields, and the port's keys are left
        // unpruned.
        return {};
    }
    for (const SourceRow& source : sources) {
        if (!source.enabled) continue;
        if (source.kind == SourceRow::Kind::videoFolder) {
            const QList<DropboxRoots::Part> parts = DropboxRoots::parts(source.path, roots);
            if (parts.isEmpty()) continue;
            // A footage folder may have several parts in the Dropbox roots; the first one alone
            // decides its synced flag and its listing.
            const DropboxRoots::Part& part = parts.first();
            found.synced[source.id] = part.around;
            if (const std::optional<DropboxPort::Covering> covering = port.covering(part.folder, sources, roots)) {
                found.keyOf[source.id] = covering->key;
                found.titles[covering->key] = folderTitle(covering->folder);
            }
        } else if (source.kind == SourceRow::Kind::dropbox) {
            // The whole Dropbox is stored as "/" but asked for as an empty path.
            const QString folder = source.path == u"/" ? QString() : source.path;
            if (const std::optional<DropboxPort::Covering> covering = port.covering(folder, sources, roots)) {
                found.keyOf[source.id] = covering->key;
                found.titles[covering->key] = folderTitle(covering->folder);
            }
            const QString mine = dropboxui::dropboxForm(folder);
            QList<DropboxPort::Cover> kept;
            for (const DropboxPort::Cover& cover : port.covers(source, sources, roots)) {
                const QString theirs = dropboxui::dropboxForm(cover.folder);
                // A footage folder inside this Dropbox folder holds part of it;
                // one that holds the whole folder (or more) holds it only if
                // the folder really is on this disk.
                const bool inside = !theirs.isEmpty() && theirs != mine && !dropboxui::within(mine, theirs);
                // With this folder at "/clips", a cover of "/clips/2024" is inside and kept at
                // once. A cover of "/clips" itself, or of the whole Dropbox (""), is kept only
                // when matchLocal finds the folder under the cover's root. For the whole Dropbox
                // as the source every cover is kept.
                if (mine.isEmpty() || inside || DropboxRoots::matchLocal(cover.root, source.path).has_value())
                    kept << cover;
            }
            if (const std::optional<QString> text = kept.isEmpty() ? std::nullopt : port.heldByText(kept))
                found.heldBy[source.id] = *text;
        }
    }
    // The set folds sources that share a listing, so the port is asked once for each key.
    QSet<QString> keys;
    for (const auto& [id, key] : found.keyOf) keys.insert(key);
    port.prune(keys);
    // Read once here so that the main thread finds the problems memoized.
    for (const QString& key : keys) (void)port.problem(key);
    return found;
}

// Folds a burst of notes into one rebuild: the first posts it, and further ones return while it is
// pending.
void DropboxUI::rebuildSoon() {
    if (rebuildPosted_) return;
    rebuildPosted_ = true;
    QMetaObject::invokeMethod(
        this,
        [self = QPointer<DropboxUI>(this)] {
            if (!self) return;
            // Cleared before the rebuild, so a note that arrives during it posts another instead
            // of being lost.
            self->rebuildPosted_ = false;
            self->rebuildLines();
        },
        Qt::QueuedConnection);
}

void DropboxUI::rebuildLines() {
    ++rebuilds_;
    // Two sources served by one listing give one line, and the sorted set keeps the lines in the
    // same order from one rebuild to the next.
    std::set<QString> keys;
    for (const auto& [id, key] : keyOf) keys.insert(key);
    QList<Line> made;
    for (const QString& key : keys) {
        const std::optional<DropboxPort::Activity> now = port_->activity(key);
        // A folder with no activity has no line, though its problem is still gathered below.
        if (!now) continue;
        if (now->waiting) {
            made << Line{now->why, true};
            continue;
        }
        const auto title = titles.find(key);
        made << Line{listingLine(title == titles.end() ? folderTitle(QString()) : title->second, now->videos), false};
    }
    lines.set(std::move(made));
    problems.set(listingProblems());
}

// Keyed by source, not by folder: two sources served by the same listing each get its problem.
std::map<QString, QString> DropboxUI::listingProblems() const {
    std::map<QString, QString> found;
    for (const auto& [id, key] : keyOf)
        if (const std::optional<QString> problem = port_->problem(key)) found[id] = *problem;
    return found;
}

// Only the last part of the path is named: "/Shows/Live/" gives “Live” in Dropbox, while "" and
// "/" both give the whole-Dropbox title.
QString DropboxUI::folderTitle(const QString& dropboxPath) {
    const QStringList parts = dropboxPath.split(u'/', Qt::SkipEmptyParts);
    if (parts.isEmpty()) return QStringLiteral("your Dropbox");
    return QChar(0x201C) + parts.last() + QChar(0x201D) + QStringLiteral(" in Dropbox");
}

QString DropboxUI::listingLine(const QString& title, qint64 videos) {
    return QStringLiteral("Listing ") + title + QChar(0x2026) + u' ' + Wording::counted(videos, QStringLiteral("video")) +
           QStringLiteral(" so far");
}

}  // namespace sonark
