// `sonark-tool dropbox update [FOLDER-SOURCE-ID…]`: brings the saved listings
// of added Dropbox folders up to date with Dropbox, as a scan's listing does:
// the given folders one after the other, or every folder the enabled sources
// reach at once.

#include "core/DropboxFailure.h"
#include "dropbox/client/DropboxClient.h"
#include "dropbox/listing/ListingRun.h"
#include "footage/DropboxRoots.h"
#include "foundation/Wording.h"
#include "foundation/concurrency/CancellationError.h"
#include "tool/Host.h"
#include "tool/commands/DropboxVerbs.h"
#include "tool/commands/StoppableRun.h"

#include <QLocale>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace sonark::tool {

namespace {

namespace listing = dropbox::DropboxListing;

// Takes its stream from the caller, so the same text goes to standard output for --help and to
// standard error after an unknown argument.
void printUpdateHelp(QTextStream& to) {
    to << "usage: sonark-tool dropbox update [FOLDER-SOURCE-ID...]\n"
          "  Brings the saved listings of the added Dropbox folders with these source ids up to date with\n"
          "  Dropbox, one after the other; without ids, every Dropbox folder that the enabled sources reach,\n"
          "  at once, as a scan does. Progress goes to standard error (\"Listing /Clients: 25 pages, 41,200\n"
          "  videos\"); standard output gets one line per folder: \"FOLDER: listed N videos\", \"FOLDER:\n"
          "  waiting: WHY\" or \"FOLDER: problem: TEXT\" (\"/\" is the whole Dropbox).\n"
          "  A first listing that is stopped keeps what it listed, and the next run goes on from there.\n"
          "  Exit 0 when every folder was listed, 1 for an unknown id or when Dropbox is not connected,\n"
          "  4 when a folder failed or waits, 130 on Ctrl-C (143 on SIGTERM).\n";
}

// The listing calls of the shared client, counting the pages of each folder
// for the progress line: a page's cursor is traced back to the folder whose
// listing asked for it (saved cursors are known from the saved listings).
class PageCounter final : public dropbox::DropboxFolders {
public:
    // Keeps a reference only, so the wrapped client has to outlive the counter.
    explicit PageCounter(dropbox::DropboxFolders& inner) : inner_(inner) {}

    // Has to run before the listing starts. The cursors of the finished and the partial saved
    // listing are entered here, so a listing that goes on from a saved cursor can be traced to its
    // key from its first page; without this those pages would go uncounted. The folder must be
    // spelled exactly as the listing sends it, since listFolder looks it up by that string.
    void expect(const QString& key, const QString& folder) {
        std::lock_guard guard(lock_);
        byFolder_[folder] = key;
        for (const QString& saved : {key, listing::partialKey(key)})
            if (const std::optional<listing::State> state = listing::readSaved(saved); state && state->cursor)
                byCursor_[*state->cursor] = key;
    }
    // The pages received for the key in this run.
    int pages(const QString& key) const {
        std::lock_guard guard(lock_);
        const auto it = pages_.find(key);
        return it == pages_.end() ? 0 : it->second;
    }

    Page listFolder(const QString& path, bool recursive, std::stop_token stop) override {
        // The request runs before the lock is taken, so a slow answer for one folder holds up
        // neither the other listings nor the progress thread reading counts.
        Page page = inner_.listFolder(path, recursive, stop);
        std::lock_guard guard(lock_);
        // A path nobody announced through expect is passed on uncounted.
        if (const auto it = byFolder_.find(path); it != byFolder_.end()) {
            // A listing from the start counts its pages afresh.
            pages_[it->second] = 1;
            byCursor_[page.cursor] = it->second;
        }
        return page;
    }
    Page listFolderContinue(const QString& cursor, std::stop_token stop) override {
        Page page = inner_.listFolderContinue(cursor, stop);
        std::lock_guard guard(lock_);
        if (const auto it = byCursor_.find(cursor); it != byCursor_.end()) {
            // The key is copied, and the new cursor is filed under it as the link to the next
            // page. For example, a saved cursor c1 known for key K returns a page with cursor c2:
            // K's count goes from 0 to 1 and c2 now leads to K, so the call that continues from c2
            // makes it 2.
            const QString key = it->second;
            ++pages_[key];
            byCursor_[page.cursor] = key;
        }
        return page;
    }

private:
    dropbox::DropboxFolders& inner_;
    mutable std::mutex lock_;  // leaf
    std::map<QString, QString> byFolder_;  // folder as sent → key
    std::map<QString, QString> byCursor_;  // cursor → key
    std::map<QString, int> pages_;
};

QString shownFolder(const QString& folder) { return folder.isEmpty() ? QStringLiteral("/") : folder; }

// Writes "Listing FOLDER: P pages, V videos" to standard error whenever a
// listing's count changed, about once a second, until destroyed.
class ProgressLines {
public:
    // The thread starts inside this initializer list and reads the other members at once, which is
    // why thread_ has to stay the last member declared: members are initialized in order of
    // declaration. The counter and the stream are held by reference and must outlive this object.
    ProgressLines(QTextStream& err, const PageCounter& pages, std::map<QString, QString> folders)
        : err_(err), pages_(pages), folders_(std::move(folders)), thread_([this](std::stop_token stop) { loop(stop); }) {}
    // Joins before returning, so no progress line can be written once the object is gone.
    ~ProgressLines() {
        thread_.request_stop();
        {
            std::lock_guard guard(lock_);
            woken_.notify_all();
        }
        thread_.join();
    }

private:
    void loop(std::stop_token stop) {
        const QLocale english(QLocale::English);
        // What was last printed for each key. A new entry starts as 0 pages and 0 videos, so a
        // listing that has received nothing yet prints no line.
        std::map<QString, std::pair<int, qint64>> shown;
        std::unique_lock guard(lock_);
        // The predicate is always false, so the loop is entered after each second's wait and also
        // when a stop wakes it early; the check that follows tells the two apart.
        while (!woken_.wait_for(guard, stop, std::chrono::seconds(1), [] { return false; })) {
            if (stop.stop_requested()) return;
            for (const auto& [key, folder] : folders_) {
                // The activity is copied out under the registry's lock, which is released before
                // the page count is read and the line is written, so slow output does not block
                // the listings.
                std::optional<listing::Activity> activity;
                {
                    listing::Live& live = listing::Live::shared();
                    std::lock_guard liveGuard(live.lock);
                    if (const auto it = live.activity.constFind(key); it != live.activity.cend()) activity = it.value();
                }
                const auto* listingNow = activity ? std::get_if<listing::Listing>(&*activity) : nullptr;
                if (!listingNow) continue;
                // Either number changing is enough for a new line: a page that brought no videos
                // still moves the count from, say, 3 pages to 4.
                const std::pair<int, qint64> now{pages_.pages(key), listingNow->videos};
                if (shown[key] == now) continue;
                shown[key] = now;
                err_ << "Listing " << shownFolder(folder) << ": " << Wording::counted(now.first, QStringLiteral("page"), std::nullopt, english)
                     << ", " << Wording::counted(now.second, QStringLiteral("video"), std::nullopt, english) << "\n";
                err_.flush();
            }
        }
    }

    QTextStream& err_;
    const PageCounter& pages_;
    const std::map<QString, QString> folders_;  // key → folder
    std::mutex lock_;
    std::condition_variable_any woken_;
    std::jthread thread_;
};

// The line of a folder whose run did not give a listing.
QString unlistedLine(const QString& key, const std::exception_ptr& error) {
    // With an error, the handlers choose the line. Without one, nothing is thrown and control goes
    // on below the try block, which is the case for a pass, since listAll hands back only a yes or
    // no per folder.
    try {
        if (error) std::rethrow_exception(error);
    } catch (const listing::Waiting& waiting) {
        return QStringLiteral("waiting: ") + waiting.why();
    } catch (const CancellationError&) {
        return QStringLiteral("stopped");
    } catch (const std::exception& e) {
        // A cancellation can also arrive as another exception type, so it is tested for before the
        // text is reported as a problem.
        if (listing::isCancellation(std::current_exception())) return QStringLiteral("stopped");
        return QStringLiteral("problem: ") + listing::listingProblem(e);
    }
    // From a pass: what the registry and the saved listing tell.
    listing::Live& live = listing::Live::shared();
    {
        std::lock_guard guard(live.lock);
        if (const auto it = live.activity.constFind(key); it != live.activity.cend())
            if (const auto* waiting = std::get_if<listing::WaitingFor>(&it.value())) return QStringLiteral("waiting: ") + waiting->why;
    }
    // Reached only when the folder is not registered as waiting, so a wait takes precedence over a
    // saved problem. With neither of them, the folder counts as stopped.
    if (const std::optional<QString> problem = listing::problem(key)) return QStringLiteral("problem: ") + *problem;
    return QStringLiteral("stopped");
}

// The count comes from the saved listing and not from the run; a listing that cannot be read back
// gives 0.
QString listedLine(const QString& key) {
    const std::optional<listing::State> state = listing::readSaved(key);
    return QStringLiteral("listed %1 videos").arg(state ? qint64(state->videos.size()) : 0);
}

int dropboxUpdate(const QStringList& args, QTextStream& out, QTextStream& err) {
    QStringList ids;
    // All arguments are checked before the host is opened, so a mistyped option ends the command
    // without touching the data.
    for (const QString& arg : args) {
        if (arg == u"--help" || arg == u"-h") {
            printUpdateHelp(out);
            return Host::done;
        }
        if (arg.isEmpty() || arg.startsWith(u'-')) {
            err << "sonark-tool dropbox update: unknown argument " << arg << "\n";
            printUpdateHelp(err);
            return Host::badUse;
        }
        ids << arg;
    }

    Host host(out, err);
    if (const int code = host.open()) return code;
    const QList<SourceRow> rows = host.model().sources();
    const std::vector<SourceRow> sources(rows.begin(), rows.end());
    const QStringList local = DropboxRoots::local();

    // key → folder, in the order given (or by key for a pass).
    std::vector<std::pair<QString, QString>> asked;
    for (const QString& id : ids) {
        // The kind is compared too, so the id of a source that is not a Dropbox folder is refused
        // like an unknown one. The first unknown id ends the command before anything is listed.
        const auto found = std::find_if(sources.begin(), sources.end(), [&](const SourceRow& s) {
            return s.id == id && s.kind == SourceRow::Kind::dropbox;
        });
        if (found == sources.end()) {
            err << "sonark-tool dropbox update: no added Dropbox folder has the id " << id << "\n";
            return Host::badUse;
        }
        // What gets listed is the folder covering the source, which need not be the source's own.
        // The root is shown as "/" but passed on as an empty path, and shownFolder turns it back
        // for output.
        const listing::Covering covering =
            listing::coveringFolder(found->path == u"/" ? QString() : found->path, sources, local);
        // Two ids covered by the same folder share a key, so that folder is listed once and gets
        // one line, at the place of the first id.
        if (std::none_of(asked.begin(), asked.end(), [&](const auto& a) { return a.first == covering.key; }))
            asked.emplace_back(covering.key, covering.folder);
    }

    dropbox::DropboxClient& dropboxClient = dropbox::DropboxClient::shared();
    if (!dropboxClient.isConnected()) {
        err << "sonark-tool dropbox update: " << DropboxFailure::userTextOf(DropboxFailure::Kind::notConnected) << "\n";
        return Host::badUse;
    }
    // The listing is given the counter in place of the client, so its page calls pass through the
    // counter and are counted on the way.
    auto counter = std::make_shared<PageCounter>(dropboxClient);
    const listing::Client client = counter;

    const bool pass = ids.isEmpty();
    if (pass)
        for (const auto& [key, what] : listing::foldersToList(sources, local)) asked.emplace_back(key, what.folder);
    std::map<QString, QString> folders;
    for (const auto& [key, folder] : asked) {
        folders[key] = folder;
        counter->expect(key, folder);
    }

    std::map<QString, bool> listed;
    std::map<QString, std::exception_ptr> errors;
    int signal = 0;
    {
        // The inner block ends the progress thread before the results are written. The counter is
        // declared outside it and so outlives the thread.
        const ProgressLines progress(err, *counter, folders);
        // The work fills listed and errors by reference; they are read only after this call has
        // returned. The result is the number of the stop signal, or 0.
        signal = runStoppably([&](std::stop_token stop) {
            if (pass) {
                listed = listing::listAll(sources, local, client, stop);
                return;
            }
            for (const auto& [key, folder] : asked) {
                try {
                    listing::list(key, folder, client, stop);
                    listed[key] = true;
                } catch (...) {
                    listed[key] = false;
                    errors[key] = std::current_exception();
                }
            }
        });
    }

    bool allListed = true;
    for (const auto& [key, folder] : asked) {
        // A folder missing from the results counts as not listed, for example when a pass ended
        // without an answer for it.
        const auto it = listed.find(key);
        const bool ok = it != listed.end() && it->second;
        allListed = allListed && ok;
        const auto error = errors.find(key);
        out << shownFolder(folder) << ": "
            << (ok ? listedLine(key) : unlistedLine(key, error == errors.end() ? nullptr : error->second)) << "\n";
    }
    out.flush();
    // A retry scheduled here would only hold the exit: the next run lists the
    // folder again anyway.
    listing::stopAll();
    // A signal outranks the folders' outcome: SIGINT is 2 and gives 130, SIGTERM is 15 and gives
    // 143, even if every folder was listed.
    if (signal != 0) return 128 + signal;
    return allListed ? int(Host::done) : int(Host::failed);
}

// Constructed during static initialization, so the verb is registered before main runs.
const DropboxVerb::Register updateRegistered{
    {QStringLiteral("update"), QStringLiteral("update [FOLDER-SOURCE-ID...]"),
     QStringLiteral("brings the saved listings of added Dropbox folders up to date"), dropboxUpdate}};

}  // namespace

}  // namespace sonark::tool
