/*
 * Drives the add-a-link sheet from pasted text to an added source. A check parses the text, asks
 * about the sign-in, then fetches the link's metadata in a race with a deadline; the answer
 * becomes a refusal, a duplicate notice or a preview. A preview starts a walk that keeps a listing
 * under the preview's id, and adding stops that walk and reads the listing back. Blocking work
 * runs off the main thread, so resumed code uses gen_, listedAsk_ and the preview's id to tell
 * whether its result is still wanted.
 */
#include "model/links/LinkSheetModel.h"

#include "core/DropboxFailure.h"
#include "core/NetworkFailure.h"
#include "core/Text.h"
#include "footage/DropboxPorts.h"
#include "foundation/SettingsStore.h"
#include "foundation/concurrency/CancellationError.h"
#include "foundation/concurrency/KeyedGate.h"
#include "foundation/concurrency/TimeoutError.h"
#include "links/LinkFootage.h"
#include "links/LinkRuntime.h"
#include "links/SharedLink.h"
#include "model/FieldWrites.h"
#include "model/links/ClipboardPort.h"
#include "model/links/CountPace.h"
#include "model/links/LinkMetaRace.h"
#include "model/links/LinkSheetClient.h"

#include <QCoreApplication>
#include <QPromise>
#include <QUuid>

#include <algorithm>
#include <array>

namespace sonark {

using links::LinkListing;
using links::SharedLink;

struct LinkSheetModel::MetaAnswer {
    // The address after a short link has been followed, so later lookups and the journal's hash
    // work on the target and not on the short form.
    QUrl url;
    std::optional<dropbox::LinkMeta> meta;  // none: the link is already added
};

struct LinkSheetModel::WalkAnswer {
    std::optional<LinkListing::State> state;  // the walk's, else the saved one
    Videos sorted;
};

namespace link_sheet {

QString noLinkText() { return QStringLiteral("That isn't a link. Paste the Dropbox link you were sent."); }
QString noDownloadsText() {
    return QStringLiteral(
        "Downloads are off for this link, so Sonark can't read its videos. Ask the sender to allow downloads.");
}
QString notVideoText() {
    return QStringLiteral(
        "That link is to a file that isn't a video. Ask for a link to the videos, or to their folder.");
}
QString wrongPasswordText() { return QStringLiteral("That password didn't open it."); }
QString thisLinkText() { return QStringLiteral("This link"); }
// The closing words must match alreadyAddedEnd(), because addLink tells a duplicate from other
// problems by that ending. The name "Shoot" gives “Shoot” is already added., which passes the
// test; rewording one of the two alone would turn duplicates into plain add problems.
QString duplicateText(const QString& name) {
    return QStringLiteral("\u201C") + name + QStringLiteral("\u201D is already added.");
}
QString alreadyAddedEnd() { return QStringLiteral("is already added."); }

// No value means the check may go on. Short links pass here because where they lead is known only
// once fetchMeta has resolved them.
std::optional<QString> refusalOf(SharedLink::Kind kind) {
    switch (kind) {
    case SharedLink::Kind::transfer:
        return QStringLiteral("Dropbox Transfer links can't be read. Ask for a shared folder link.");
    case SharedLink::Kind::home:
        return QStringLiteral("That's the address of a folder in your own Dropbox, not a link someone shared. "
                              "Add it from Dropbox in the sidebar.");
    case SharedLink::Kind::paper:
        return QStringLiteral("That's a Dropbox Paper doc, not a folder of videos. Ask for a link to the folder.");
    case SharedLink::Kind::other:
        return QStringLiteral("Sonark can't read this kind of link. Ask for a shared folder link.");
    case SharedLink::Kind::notDropbox:
        return QStringLiteral("That isn't a Dropbox link.");
    case SharedLink::Kind::folder:
    case SharedLink::Kind::file:
    case SharedLink::Kind::shortLink:
        break;
    }
    return std::nullopt;
}

bool isVideoName(const QString& name) {
    static const std::array<QString, 16> extensions{
        QStringLiteral("mov"), QStringLiteral("mp4"),  QStringLiteral("m4v"),  QStringLiteral("3gp"),
        QStringLiteral("3g2"), QStringLiteral("qt"),   QStringLiteral("mkv"),  QStringLiteral("avi"),
        QStringLiteral("webm"), QStringLiteral("wmv"), QStringLiteral("flv"),  QStringLiteral("mts"),
        QStringLiteral("m2ts"), QStringLiteral("vob"), QStringLiteral("mpg"),  QStringLiteral("mpeg")};
    // The last component's extension; a name that only starts with a dot has none.
    const QString last = name.mid(name.lastIndexOf(u'/') + 1);
    // An index of 0 is a leading dot and -1 is no dot at all, and both mean no extension.
    // "clips/.mov" is cut to ".mov" and fails, while "clips/a.MOV" gives "mov" after lowering and
    // passes.
    const qsizetype dot = last.lastIndexOf(u'.');
    if (dot <= 0) return false;
    const QString ext = last.mid(dot + 1).toLower();
    return std::find(extensions.begin(), extensions.end(), ext) != extensions.end();
}

// Plain code-point order of two texts: UTF-16 order but for the surrogates,
// which stand for code points above every other unit.
bool codePointLess(const QString& a, const QString& b) {
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        char16_t x = a[i].unicode(), y = b[i].unicode();
        if (x == y) continue;
        // Moves the surrogates to the top of the 16-bit range and closes the gap they leave:
        // 0xD800–0xDFFF becomes 0xF800–0xFFFF, and 0xE000–0xFFFF becomes 0xD800–0xF7FF. U+FF5E
        // gets key 0xF75E and U+1F600, whose first unit is 0xD83D, gets 0xF83D, so the emoji sorts
        // last although its raw unit is the smaller.
        auto key = [](char16_t u) -> int {
            if (u >= 0xD800 && u <= 0xDFFF) return int(u) + 0x2000;
            if (u >= 0xE000) return int(u) - 0x800;
            return int(u);
        };
        return key(x) < key(y);
    }
    // Reached when one text is a prefix of the other, or both are equal: the shorter goes first,
    // and equal texts give false, as std::sort requires of its comparison.
    return a.size() < b.size();
}

LinkSheetModel::Videos sortedVideos(const std::optional<LinkListing::State>& state) {
    LinkSheetModel::Videos videos;
    if (!state) return videos;
    videos.reserve(std::size_t(state->videos.size()));
    for (const LinkListing::Video& v : state->videos) videos.push_back(v);
    // The order depends only on path and id, not on the order in which the walk met the videos.
    // Two loads of the same listing therefore compare equal in setListed, which then leaves the
    // field alone.
    std::sort(videos.begin(), videos.end(), [](const LinkListing::Video& a, const LinkListing::Video& b) {
        if (a.relPath != b.relPath) return codePointLess(a.relPath, b.relPath);
        return a.id < b.id;  // a fixed order among equal paths
    });
    return videos;
}

// Cancellation arrives in several forms: two exception types of its own, and a Dropbox or network
// failure carrying a cancelled code. Anything else, unknown types included, counts as a real
// failure.
bool isCancellation(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const CancellationError&) {
        return true;
    } catch (const TaskEnded&) {
        return true;
    } catch (const DropboxFailure& f) {
        return f.kind() == DropboxFailure::Kind::cancelled;
    } catch (const NetworkFailure& f) {
        return f.networkCode() == NetworkFailure::Code::cancelled;
    } catch (...) {
    }
    return false;
}

QCoro::Task<std::optional<QString>> readClipboard(std::shared_ptr<ClipboardPort> port) {
    if (!port) co_return std::nullopt;
    co_return readPasteboardLink(*port);
}

}  // namespace link_sheet


namespace link_sheet {

// Runs the fetching half of the race: follow a short link, look for an existing row, then ask for
// the metadata. The parameters are taken by value since the coroutine outlives the statement that
// starts it and needs them after each wait. Errors are not thrown on but stored in the race, where
// the waiting check picks them up.
QCoro::Task<void> fetchMeta(std::shared_ptr<LinkMetaRace> race, SharedLink::Parsed parsed,
                            std::shared_ptr<LinkSheetClient> client, std::optional<QString> pw,
                            std::function<QCoro::Task<std::optional<SourceRow>>(QString)> existing) {
    QUrl url = parsed.url;
    std::optional<dropbox::LinkMeta> meta;
    std::exception_ptr failure;
    const std::stop_token stop = race->fetchStop.get_token();
    try {
        if (parsed.kind == SharedLink::Kind::shortLink) {
            QFuture<QUrl> resolving = offMain([client, url, stop] { return client->resolve(url, stop); });
            url = co_await resolving;
        }
        const QString link = url.toString(QUrl::FullyEncoded);
        std::optional<SourceRow> row;
        // Looked up with the resolved address, so a short link to a source already added is
        // recognised too. A row found here skips the metadata request and leaves meta empty, which
        // is how takeAnswer learns of the duplicate.
        if (existing && !race->decided) {
            QCoro::Task<std::optional<SourceRow>> looking = existing(link);
            row = co_await std::move(looking);
        }
        if (!row && !race->decided) {
            // The lookup above may have taken a while; a stop that came meanwhile is turned into a
            // failure here, before another request goes out.
            if (stop.stop_requested()) throw CancellationError();
            QFuture<dropbox::LinkMeta> asking =
                offMain([client, link, pw, stop] { return client->metadata(link, pw, false, stop); });
            meta = co_await asking;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // Only the half that wins the decision may write the result. The fields are filled before
    // finish(), because that wakes the check, which reads them at once.
    if (!race->decide()) co_return;
    race->failure = failure;
    race->url = url;
    race->meta = std::move(meta);
    race->finish();
}

}  // namespace link_sheet

// --- construction ---

QString LinkSheetModel::notReadyText() { return QStringLiteral("Sonark isn't ready yet."); }

LinkSheetModel::LinkSheetModel(Parts parts, QObject* parent)
    : QObject(parent), parts_(std::move(parts)), id_(QUuid::createUuid().toString(QUuid::WithoutBraces)) {
    // The reader captures the port and not the sheet, so a clipboard read still waiting does not
    // depend on the sheet's lifetime. Without a port it yields no link.
    writeField(clipboard).set([port = parts_.clipboard] { return link_sheet::readClipboard(port); });
}

// Cancels the check and the walk without waiting for either. A preview whose add is under way
// keeps its listing here: addLink holds what it needs to forget it, and does so if the add fails
// after the sheet has gone.
LinkSheetModel::~LinkSheetModel() {
    run_.cancel();
    walk_.cancel();
    // A sheet let go without a close leaves no preview behind either.
    if (preview() && !(addingID_ && *addingID_ == preview()->id)) forgetLater(preview()->id, walk_);
}

void LinkSheetModel::setStage(Stage value) { writeField(stage).set(std::move(value)); }

void LinkSheetModel::note(const QString& event, const QVariantMap& fields) const {
    if (parts_.journal) parts_.journal(event, fields);
}

// --- the text ---

void LinkSheetModel::setText(const QString& value) { writeField(text).set(value); }
void LinkSheetModel::setPassword(const QString& value) { writeField(password).set(value); }

// Takes down an outcome that no longer matches the edited text. Input has nothing to take down,
// and a check in progress has already dropped the preview. During a sign-in the stage stays, since
// signIn reads it afterwards to decide what to show.
void LinkSheetModel::textChanged() {
    if (std::holds_alternative<link_stage::Input>(stage()) || std::holds_alternative<link_stage::Checking>(stage()))
        return;
    if (connecting()) return;
    dropPreview();
    setStage(link_stage::Input{});
}

bool LinkSheetModel::trimText() {
    // Counting bytes first keeps the grapheme walk for the rare long paste.
    if (text().toUtf8().size() <= textLimit) return false;
    writeField(text).set(text::leftCharacters(text(), textLimit));
    return true;
}

// --- the check ---

void LinkSheetModel::check() {
    run_.cancel();
    run_ = spawnMain(this, [this](TaskGuard guard) { return runCheckWith(guard.stop()); });
}

// Passes an empty stop token, so cancelling run_ does not reach this check. signIn awaits it
// directly, and it is overtaken only through gen_.
QCoro::Task<void> LinkSheetModel::runCheck() { return runCheckWith({}); }

// Raising gen_ makes a check that resumes later leave without touching the stage, even one that
// run_ does not own. closed_ is for the longer flows, signIn and addLink, which look at it after
// their waits.
void LinkSheetModel::close() {
    ++gen_;
    closed_ = true;
    run_.cancel();
    dropPreview();
}

QCoro::Task<void> LinkSheetModel::runCheckWith(std::stop_token stop) {
    const QPointer<LinkSheetModel> self(this);
    // Each check takes a new number and compares it after its waits. If check 4 is still asking
    // when check 5 starts, gen_ is 5 and check 4 returns without setting a stage.
    const int myGen = ++gen_;
    dropPreview();
    writeField(addProblem).set(std::nullopt);
    trimText();
    const QString t = text().trimmed();
    if (t.isEmpty()) {
        setStage(link_stage::Input{});
        co_return;
    }
    const std::optional<SharedLink::Parsed> parsed = SharedLink::parse(t, parts_.hosts);
    if (!parsed) {
        setStage(link_stage::Refused{link_sheet::noLinkText(), false});
        co_return;
    }
    // Decided from the parsed text alone, so a refused kind costs no request and needs no sign-in.
    // The flag in the stage is true just for a home address.
    if (const std::optional<QString> refusal = link_sheet::refusalOf(parsed->kind)) {
        setStage(link_stage::Refused{*refusal, parsed->kind == SharedLink::Kind::home});
        noteRefusedKind(int(parsed->kind));
        co_return;
    }
    const std::shared_ptr<LinkSheetClient> client = parts_.hooks.dropbox ? parts_.hooks.dropbox() : nullptr;
    if (!client) {
        setStage(link_stage::Failed{notReadyText()});
        co_return;
    }
    // The client answers from its stored sign-in (no request), but loading it
    // may wait on the keyring: off the main thread.
    QFuture<std::pair<bool, bool>> asking = offMain([client] {
        const bool connected = client->isConnected();
        // The permission is asked for only when a sign-in is stored; without one the pair is
        // false, false, and the first test below answers for both.
        return std::make_pair(connected, connected && client->canReadLinks());
    });
    const std::pair<bool, bool> facts = co_await asking;
    // An overtaken check changes nothing, not even with its own tests.
    if (!self || gen_ != myGen) co_return;
    if (!facts.first) {
        setStage(link_stage::NotConnected{});
        co_return;
    }
    if (!facts.second) {
        setStage(link_stage::NeedsPermission{});
        co_return;
    }
    setStage(link_stage::Checking{});
    // Sent exactly as typed: a password of spaces is a password.
    const std::optional<QString> pw = password().isEmpty() ? std::nullopt : std::optional<QString>(password());

    auto race = std::make_shared<LinkMetaRace>();
    race->done.start();
    QFuture<void> decided = race->done.future();
    // Carries a stop of this check over to the fetch, which otherwise belongs to the application
    // and would run on. If the stop was requested before this line, the callback runs right here
    // in the constructor. It stays registered as long as this coroutine's frame holds it.
    std::stop_callback followRun(stop, [race] { race->fetchStop.request_stop(); });
    // Both halves belong to the application, not to the sheet: the race is
    // decided even when the sheet goes meanwhile.
    QObject* app = QCoreApplication::instance();
    spawnMain(app, [race, parsed = *parsed, client, pw, existing = parts_.hooks.existing](TaskGuard) {
        return link_sheet::fetchMeta(race, parsed, client, pw, existing);
    });
    // Without a scheduler there is no deadline, and the fetch alone decides the race. The deadline
    // gets a weak pointer so that a sleeping timer does not keep the scheduler alive.
    if (parts_.scheduler) {
        std::weak_ptr<Scheduler> scheduler = parts_.scheduler;
        const std::stop_token sleepStop = race->sleepStop.get_token();
        spawnMain(app, [race, scheduler, sleepStop, app](TaskGuard) {
            return linkMetaDeadline(TaskGuard(QPointer<QObject>(app), sleepStop), race, scheduler, checkLimit);
        });
    }
    co_await decided;
    if (!self || gen_ != myGen) co_return;
    // The failure has to be looked at before the answer: a failed fetch also leaves meta empty,
    // which takeAnswer would read as a link already added.
    if (race->failure) {
        checkFailed(race->failure, pw.has_value());
        co_return;
    }
    QCoro::Task<void> taking = takeAnswer(MetaAnswer{race->url, race->meta}, pw, myGen);
    co_await std::move(taking);
}

// Turns a fetched answer into a stage. An answer without metadata becomes the duplicate notice,
// named after the row, or "This link" if the row cannot be found any more; one with metadata goes
// to showAnswer.
QCoro::Task<void> LinkSheetModel::takeAnswer(MetaAnswer answer, std::optional<QString> pw, int myGen) {
    const QPointer<LinkSheetModel> self(this);
    if (!answer.meta) {
        // Looked up again: the row may have gone since the first look.
        std::optional<SourceRow> row;
        if (parts_.hooks.existing) {
            QCoro::Task<std::optional<SourceRow>> looking = parts_.hooks.existing(answer.url.toString(QUrl::FullyEncoded));
            row = co_await std::move(looking);
            if (!self || gen_ != myGen) co_return;
        }
        setStage(link_stage::Duplicate{link_sheet::duplicateText(row ? row->name : link_sheet::thisLinkText())});
        co_return;
    }
    showAnswer(answer, pw);
}

void LinkSheetModel::noteRefusedKind(int kind) {
    note(QStringLiteral("link.refused"), {{QStringLiteral("kind"), SharedLink::toText(SharedLink::Kind(kind))}});
}

// Refuses what cannot be read, downloads switched off before files that are not videos, and
// otherwise builds the preview. The journal entries written here carry a hash of the link and
// whether a password was used, not the link or the password themselves.
void LinkSheetModel::showAnswer(const MetaAnswer& answer, const std::optional<QString>& pw) {
    const dropbox::LinkMeta& meta = *answer.meta;
    const QString h = SharedLink::hash(answer.url, parts_.hosts);
    if (!meta.allowDownload) {
        setStage(link_stage::Refused{link_sheet::noDownloadsText(), false});
        note(QStringLiteral("link.refused"), {{QStringLiteral("why"), QStringLiteral("linkNoDownloads")}, {QStringLiteral("link"), h}});
        return;
    }
    if (!meta.isFolder && !link_sheet::isVideoName(meta.name)) {
        setStage(link_stage::Refused{link_sheet::notVideoText(), false});
        note(QStringLiteral("link.refused"), {{QStringLiteral("why"), QStringLiteral("notVideo")}, {QStringLiteral("link"), h}});
        return;
    }
    Preview p;
    // A short random id such as l-3f9a01bc. The walk saves its listing under it, and it tells
    // results for this preview from those for an earlier one.
    p.id = QStringLiteral("l-") + QUuid::createUuid().toString(QUuid::WithoutBraces).left(8).toLower();
    p.link = answer.url;
    p.meta = meta;
    // A folder's totals are unknown until its walk reports, so only the remembered size limit is
    // set. For a file the metadata already says everything: one video, its size, complete.
    if (meta.isFolder) {
        p.picks.skipOverBytes = lastSkipOverBytes();
    } else {
        p.videos = 1;
        p.bytes = meta.size;
        p.complete = true;
    }
    // Set before startCounting, which marks the current preview as counting and would find none to
    // mark otherwise.
    writeField(preview).set(p);
    setStage(link_stage::Preview{});
    note(QStringLiteral("link.checked"), {{QStringLiteral("link"), h},
                                          {QStringLiteral("folder"), meta.isFolder},
                                          {QStringLiteral("password"), pw.has_value()},
                                          {QStringLiteral("expires"), meta.expires.has_value()},
                                          {QStringLiteral("own"), !meta.ownPathLower.isEmpty()}});
    startCounting(p, pw);
}

// Maps a failed fetch to a stage. A cancelled one goes back to Input with no message or journal
// entry; sign-in, password and refused links get their own stages, and whatever is left falls
// through to Failed at the end.
void LinkSheetModel::checkFailed(const std::exception_ptr& error, bool passwordGiven) {
    using Kind = DropboxFailure::Kind;
    if (link_sheet::isCancellation(error)) {
        setStage(link_stage::Input{});
        return;
    }
    try {
        std::rethrow_exception(error);
    } catch (const TimeoutError& e) {
        setStage(link_stage::Failed{links::linkFailureText(e)});
        note(QStringLiteral("link.checkFailed"), {{QStringLiteral("why"), QStringLiteral("timeout")}});
        return;
    } catch (const DropboxFailure& f) {
        switch (f.kind()) {
        case Kind::notConnected:
            setStage(link_stage::NotConnected{});
            return;
        case Kind::linkDenied:
            // The same failure covers a missing and a wrong password. Only when one was sent does
            // the stage carry the "didn't open it" text; otherwise it simply asks.
            setStage(link_stage::Password{passwordGiven ? std::optional<QString>(link_sheet::wrongPasswordText())
                                                        : std::nullopt});
            note(QStringLiteral("link.refused"),
                 {{QStringLiteral("why"), QStringLiteral("linkDenied")}, {QStringLiteral("password"), passwordGiven}});
            return;
        case Kind::needsPermission:
            setStage(link_stage::NeedsPermission{});
            return;
        case Kind::linkGone:
        case Kind::linkUnsupported:
        case Kind::linkNoDownloads:
            setStage(link_stage::Refused{DropboxFailure::userTextOf(f.kind(), f.status()), false});
            note(QStringLiteral("link.refused"), {{QStringLiteral("why"), DropboxFailure::codeOf(f.kind(), f.status())}});
            return;
        default:
            break;
        }
    } catch (...) {
    }
    setStage(link_stage::Failed{links::linkFailureText(error)});
    QString why;
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        why = failureWhy(e);
    } catch (...) {
        why = QStringLiteral("other");
    }
    note(QStringLiteral("link.checkFailed"), {{QStringLiteral("why"), why}});
}

// --- the preview and its walk ---

void LinkSheetModel::dropPreview() {
    // The handle is kept in a local because walk_ is cleared at once, while forgetLater still has
    // to wait for that walk to end.
    TaskHandle walk = walk_;
    walk_ = TaskHandle();
    walk.cancel();
    // Makes reloads still under way out of date, so none of them can refill the list emptied on
    // the next line.
    ++listedAsk_;
    setListed({});
    if (!preview()) return;
    const QString dropped = preview()->id;
    writeField(preview).set(std::nullopt);
    // Once an add has begun, the id belongs to the source it makes.
    if (addingID_ && *addingID_ == dropped) return;
    forgetLater(dropped, walk);
}

void LinkSheetModel::forgetLater(const QString& previewID, TaskHandle after) {
    if (!parts_.runtime) return;
    // Captures the runtime and not the sheet, and is hung on the application below, because the
    // destructor calls this too and the walk may end after the sheet is gone.
    auto forget = [runtime = parts_.runtime, previewID] {
        QFuture<void> forgetting = offMain([runtime, previewID] { runtime->listings().forget(previewID); });
        Q_UNUSED(forgetting);
    };
    // The walk's last save comes before the forgetting, never after it.
    if (!after.isFinished())
        after.onFinished(QCoreApplication::instance(), std::move(forget));
    else
        forget();
}

// A folder gets a counting walk with paced progress, a file a quiet one that only leaves a listing
// behind. Without a runtime there is nowhere to keep a listing, and neither starts.
void LinkSheetModel::startCounting(const Preview& p, std::optional<QString> pw) {
    if (!parts_.runtime) return;
    if (p.meta.isFolder) {
        const int myGen = gen_;
        if (preview()) writeField(preview).modify([](std::optional<Preview>& current) { current->counting = true; });
        auto pace = std::make_shared<CountPace>(this, parts_.scheduler, progressEvery,
                                                [self = QPointer<LinkSheetModel>(this), id = p.id, myGen](int count) {
                                                    if (self) self->noteCount(count, id, myGen);
                                                });
        walk_ = spawnMain(this, [this, p, pw, myGen, pace](TaskGuard guard) {
            return countWalk(std::move(guard), p, pw, myGen, pace);
        });
    } else {
        walk_ = spawnMain(this, [this, p, pw](TaskGuard guard) { return listFile(std::move(guard), p, pw); });
    }
}

namespace link_sheet {

// One walk of a preview's link under its id, the id held in the walk gate;
// the walk's state, else the saved one, with its videos sorted. Blocking.
LinkSheetModel::Videos walkPreview(const std::shared_ptr<links::LinkRuntime>& runtime,
                                   const std::shared_ptr<LinkSheetClient>& client, const QString& key,
                                   const QString& link, const std::optional<QString>& pw, double budget,
                                   std::stop_token stop, const LinkListing::Progress& progress,
                                   std::optional<LinkListing::State>& state) {
    // With no client, or when the gate gives no holder, the walk is skipped and the saved listing
    // loaded below is the answer.
    if (client) {
        KeyedGate::Holder held = runtime->walkGate().acquire(key, stop);
        if (held) {
            try {
                state = runtime->listings().walk(key, link, pw, budget, *client, stop, progress).first;
            } catch (...) {
                // The saved listing stands for a walk that failed.
            }
            held.release();
        }
    }
    // Runs on every path, whether the walk finished, threw or was never started.
    runtime->listings().noteWalking(std::nullopt, key);
    if (!state) state = runtime->listings().load(key);
    return sortedVideos(state);
}

}  // namespace link_sheet

// Walks the folder off the main thread, offering each running count to the pace, then brings the
// finished listing back for countDone. The preview is a copy, so a newer one replacing it does not
// change which key and link are walked.
QCoro::Task<void> LinkSheetModel::countWalk(TaskGuard guard, Preview p, std::optional<QString> pw, int myGen,
                                            std::shared_ptr<CountPace> pace) {
    const std::shared_ptr<LinkSheetClient> client = parts_.hooks.dropbox ? parts_.hooks.dropbox() : nullptr;
    // Shared, so that the main thread never copies the listing.
    QFuture<std::shared_ptr<WalkAnswer>> walking =
        offMain([runtime = parts_.runtime, client, key = p.id, link = p.link.toString(QUrl::FullyEncoded), pw,
                 stop = guard.stop(), pace] {
            auto answer = std::make_shared<WalkAnswer>();
            answer->sorted = link_sheet::walkPreview(runtime, client, key, link, pw, folderBudget, stop,
                                                     [pace](int videos) { pace->offer(videos); }, answer->state);
            return answer;
        });
    // A cancelled walk ends here once its work has ended: nothing more of it.
    const std::shared_ptr<WalkAnswer> answer = co_await guard(std::move(walking));
    countDone(*answer, p.id, myGen);
}

// The result is awaited but not used, since the preview has its totals from the metadata. What
// matters is the listing saved under the preview's id, which addLink loads later.
QCoro::Task<void> LinkSheetModel::listFile(TaskGuard guard, Preview p, std::optional<QString> pw) {
    const std::shared_ptr<LinkSheetClient> client = parts_.hooks.dropbox ? parts_.hooks.dropbox() : nullptr;
    QFuture<WalkAnswer> walking =
        offMain([runtime = parts_.runtime, client, key = p.id, link = p.link.toString(QUrl::FullyEncoded), pw,
                 stop = guard.stop()] {
            WalkAnswer answer;
            link_sheet::walkPreview(runtime, client, key, link, pw, fileBudget, stop, {}, answer.state);
            return answer;
        });
    co_await guard(std::move(walking));
}

void LinkSheetModel::noteCount(int count, const QString& previewID, int myGen) {
    // Counts only rise: with 40 shown, a late 12 is ignored, and so is a second 40. The generation
    // and id tests drop counts from a walk whose preview has been replaced.
    if (gen_ != myGen || !preview() || preview()->id != previewID || count <= preview()->videos) return;
    writeField(preview).modify([count](std::optional<Preview>& current) { current->videos = count; });
    refreshListed(previewID);
}

void LinkSheetModel::countDone(WalkAnswer& answer, const QString& previewID, int myGen) {
    if (gen_ != myGen || !preview() || preview()->id != previewID) return;
    ++listedAsk_;  // a refresh still under way is older than this
    setListed(std::move(answer.sorted));
    writeField(preview).modify([&answer](std::optional<Preview>& current) {
        // With a state the totals are recomputed from its videos: sizes 100 and 250 give 350
        // bytes. Complete needs a walk record that says so. Without any state the video count
        // stays at the last progress figure, and the preview is marked incomplete.
        if (answer.state) {
            current->videos = answer.state->videos.size();
            qint64 bytes = 0;
            for (const LinkListing::Video& v : answer.state->videos) bytes += v.size;
            current->bytes = bytes;
            current->complete = answer.state->walk && answer.state->walk->complete;
            current->skippedFolders = answer.state->walk ? answer.state->walk->skipped.size() : 0;
        } else {
            current->bytes = 0;
            current->complete = false;
            current->skippedFolders = 0;
        }
        current->counting = false;
    });
}

namespace link_sheet {

using SharedVideos = std::shared_ptr<LinkSheetModel::Videos>;

QCoro::Task<void> loadListed(TaskGuard guard, QPointer<LinkSheetModel> sheet, QFuture<SharedVideos> loading,
                             std::function<void(SharedVideos)> apply) {
    SharedVideos videos = co_await guard(std::move(loading));
    if (sheet) apply(std::move(videos));
}

}  // namespace link_sheet

void LinkSheetModel::refreshListed(const QString& previewID) {
    if (!parts_.runtime) return;
    // The newest request wins. If reload 7 is still loading when reload 8 is asked for, 7 finds
    // listedAsk_ at 8 and is dropped, whichever finishes first.
    const quint64 ask = ++listedAsk_;
    // Loaded and sorted off the main thread; handed over shared, so that the
    // main thread only moves the list in.
    QFuture<link_sheet::SharedVideos> loading = offMain([runtime = parts_.runtime, previewID] {
        return std::make_shared<Videos>(link_sheet::sortedVideos(runtime->listings().load(previewID)));
    });
    // Holds a bare this, which is sound only because loadListed tests its guarded pointer before
    // calling it.
    auto apply = [this, ask, previewID](link_sheet::SharedVideos videos) {
        if (ask != listedAsk_ || !preview() || preview()->id != previewID) return;
        setListed(std::move(*videos));
    };
    spawnMain(this, [self = QPointer<LinkSheetModel>(this), loading, apply](TaskGuard guard) {
        return link_sheet::loadListed(std::move(guard), self, loading, apply);
    });
}

void LinkSheetModel::setListed(Videos videos) {
    if (listed() == videos) return;
    // After the swap, videos holds the previous list, which is what the lines below hand to a
    // worker to be freed.
    writeField(listed).modify([&videos](Videos& current) { current.swap(videos); });
    // The list it replaced is freed off the main thread: a large link's
    // thousands of texts.
    if (!videos.empty()) {
        QFuture<void> freeing = offMain([old = std::make_shared<Videos>(std::move(videos))]() mutable { old.reset(); });
        Q_UNUSED(freeing);
    }
}

// --- picks ---

bool LinkSheetModel::picked(const LinkListing::Video& video) const {
    return preview() && preview()->picks.isPicked(video.id, video.size);
}

LinkSheetModel::Tally LinkSheetModel::chosenTally() const {
    Tally tally;
    if (!preview()) return tally;
    for (const LinkListing::Video& v : listed())
        if (picked(v)) {
            ++tally.count;
            tally.bytes += v.size;
        }
    return tally;
}

bool LinkSheetModel::noneChosen() const {
    // An empty list does not count as nothing chosen, so a folder whose videos are not listed yet
    // can still be added. A single file is never held back by this test.
    return preview() && preview()->meta.isFolder && !listed().empty() && chosenTally().count == 0;
}

void LinkSheetModel::toggle(const QString& videoID) {
    if (!preview()) return;
    const auto it = std::find_if(listed().begin(), listed().end(),
                                 [&](const LinkListing::Video& v) { return v.id == videoID; });
    if (it == listed().end()) return;
    // Stores the opposite of the effective pick, not of an earlier choice by hand. A video that
    // currently reads as not picked, for whatever reason, is recorded as true.
    const bool now = picked(*it);
    writeField(preview).modify([&](std::optional<Preview>& current) { current->picks.byHand[videoID] = !now; });
}

void LinkSheetModel::applyFolderVerb(LinkFolderVerb verb, const QString& folder) {
    if (!preview()) return;
    std::vector<LinkPicks::Video> videos;
    videos.reserve(listed().size());
    for (const LinkListing::Video& v : listed()) videos.push_back({v.id, v.relPath, v.size});
    writeField(preview).modify([&](std::optional<Preview>& current) { current->picks.apply(verb, folder, videos); });
}

qint64 LinkSheetModel::lastSkipOverBytes() const {
    if (!parts_.settings) return 0;
    const qint64 remembered = parts_.settings->integer(skipOverBytesKey, 0);
    // Only a limit the sheet still offers is restored; any other stored number falls back to 0, so
    // the preview never starts with a limit missing from the choices.
    const bool offered = std::find(linkLimitChoices.begin(), linkLimitChoices.end(), remembered) != linkLimitChoices.end();
    return offered ? remembered : 0;
}

void LinkSheetModel::setSkipOverBytes(qint64 bytes) {
    if (preview()) writeField(preview).modify([bytes](std::optional<Preview>& current) { current->picks.setLimit(bytes); });
    // Remembered even without a preview, so the next folder starts with it. Negative values are
    // stored as 0.
    if (parts_.settings) parts_.settings->set(skipOverBytesKey, SettingValue(std::max<qint64>(bytes, 0)));
}

// --- sign-in ---

QCoro::Task<void> LinkSheetModel::signIn() {
    if (connecting()) co_return;
    const QPointer<LinkSheetModel> self(this);
    writeField(connecting).set(true);
    closed_ = false;
    // Lets a failed sign-in see whether another check has begun meanwhile. If so, its failure is
    // shown only when the stage still asks for a sign-in, and does not cover a newer result.
    const int g = gen_;
    // Stands as the outcome when there is no connect hook.
    LinkSignIn outcome = LinkSignIn::failed(notReadyText());
    if (parts_.hooks.connect) {
        QCoro::Task<LinkSignIn> signingIn = parts_.hooks.connect();
        outcome = co_await std::move(signingIn);
    }
    if (!self) co_return;
    if (closed_) {
        writeField(connecting).set(false);
        co_return;
    }
    auto wantsSignIn = [this] {
        return std::holds_alternative<link_stage::NotConnected>(stage()) ||
               std::holds_alternative<link_stage::NeedsPermission>(stage());
    };
    if (outcome.outcome == LinkSignIn::Outcome::granted) {
        QCoro::Task<void> checking = runCheck();
        co_await std::move(checking);
        if (!self) co_return;
        // A granted sign-in after which the check still lands on NotConnected or NeedsPermission
        // is shown as refused; otherwise the sheet would ask for the same sign-in again without a
        // word.
        if (wantsSignIn()) setStage(link_stage::ConnectFailed{LinkSignIn::of(LinkSignIn::Outcome::refused)});
    } else if (gen_ == g || wantsSignIn()) {
        setStage(link_stage::ConnectFailed{outcome});
    }
    writeField(connecting).set(false);
}

TaskHandle LinkSheetModel::startSignIn() {
    return spawnMain(this, [this](TaskGuard) { return signIn(); });
}

// --- adding ---

QCoro::Task<void> LinkSheetModel::addLink(bool now) {
    if (!preview()) co_return;
    // A copy, because the waits below leave time for a new check to replace or drop the preview.
    const Preview p = *preview();
    if (adding()) co_return;
    if (now && noneChosen()) co_return;
    const QPointer<LinkSheetModel> self(this);
    const std::shared_ptr<links::LinkRuntime> runtime = parts_.runtime;
    writeField(adding).set(true);
    // From here dropPreview and the destructor leave this id's listing alone. It is reset once the
    // add hook has answered.
    addingID_ = p.id;

    // The walk's last writes to the kept listing come before it is read.
    const TaskHandle walk = walk_;
    if (!walk.isFinished()) {
        walk.cancel();
        co_await walk.finished();
        if (!self) co_return;
    }
    // A new check may have put its own walk here during the wait, and that handle must not be
    // lost.
    if (walk_ == walk) walk_ = TaskHandle();
    // A cancelled walk does not reach countDone, so the list is reloaded from what it saved.
    refreshListed(p.id);

    std::optional<LinkListing::State> kept;
    if (runtime) {
        QFuture<std::optional<LinkListing::State>> loading =
            offMain([runtime, key = p.id] { return runtime->listings().load(key); });
        kept = co_await loading;
        if (!self) co_return;
    }
    // The preview as it stands, unless a newer one took its place meanwhile.
    Preview q = preview() && preview()->id == p.id ? *preview() : p;
    if (kept) {
        q.videos = kept->videos.size();
        // A file link stands for one video even if its walk was stopped before saving any.
        if (!q.meta.isFolder) q.videos = std::max<qint64>(q.videos, 1);
        qint64 bytes = 0;
        for (const LinkListing::Video& v : kept->videos) bytes += v.size;
        q.bytes = bytes;
        q.complete = kept->walk && kept->walk->complete;
    }
    const std::optional<QString> pw = password().isEmpty() ? std::nullopt : std::optional<QString>(password());

    // No problem means added, so the default has to be a text: with no add hook the attempt counts
    // as failed.
    std::optional<QString> problem = notReadyText();
    if (parts_.hooks.add) {
        QCoro::Task<std::optional<QString>> adding = parts_.hooks.add(q, pw, now);
        problem = co_await std::move(adding);
    }
    auto forgetUnadded = [runtime, id = p.id] {
        if (!runtime) return;
        QFuture<void> forgetting = offMain([runtime, id] { runtime->listings().forget(id); });
        Q_UNUSED(forgetting);
    };
    // Without the sheet only the cleanup is left. After a successful add the listing stays, as the
    // id now belongs to the new source.
    if (!self) {
        if (problem) forgetUnadded();
        co_return;
    }
    addingID_.reset();
    const bool stillShown = preview() && preview()->id == p.id;
    if (!problem) {
        if (stillShown) writeField(preview).set(std::nullopt);
        writeField(added).set(true);
    } else if (problem->endsWith(link_sheet::alreadyAddedEnd())) {
        if (stillShown) writeField(preview).set(std::nullopt);
        setStage(link_stage::Duplicate{*problem});
        forgetUnadded();
    } else {
        writeField(addProblem).set(problem);
        // No source took the id: what is kept under it goes with a preview
        // that is no longer shown.
        if (closed_ || !stillShown) forgetUnadded();
    }
    writeField(adding).set(false);
}

TaskHandle LinkSheetModel::startAdd(bool now) {
    return spawnMain(this, [this, now](TaskGuard) { return addLink(now); });
}

}  // namespace sonark
