#pragma once

// What the listing-run tests share: folder-listing calls scripted per folder
// (so that several folders can list at once), pages of videos made in one
// line, and a fixture with a fake clock, a journal recorder and the
// notifications counted.

#include "ListingTestKit.h"

#include "dropbox/listing/DropboxFolders.h"
#include "dropbox/listing/ListingRun.h"
#include "foundation/concurrency/CancellationError.h"
#include "foundation/concurrency/FakeClock.h"
#include "support/Eventually.h"
#include "support/JournalRecorder.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace sonark::test {

// Answers listing calls from a script kept per lane. A first page is asked
// for a path, whose lane is the path as given; a later page for a cursor,
// whose lane is the cursor up to its "#". Each answer may first advance the
// fake clock, run a check, or hold until the test lets it go.
class ScriptedFolders final : public dropbox::DropboxFolders {
public:
    struct Request {
        QString lane;
        bool continued = false;
        QString pathOrCursor;
    };
    // A hold the test opens; a held request ends on its stop.
    struct Hold {
        std::mutex lock;
        std::condition_variable_any opened;
        bool open = false;
        bool reached = false;
        void release() {
            std::lock_guard guard(lock);
            open = true;
            opened.notify_all();
        }
    };

    explicit ScriptedFolders(std::shared_ptr<::sonark::FakeClock> clock = nullptr) : clock_(std::move(clock)) {}

    void page(const QString& lane, Page page, double advance = 0, std::function<void()> before = {}) {
        std::lock_guard guard(lock_);
        answers_[lane].push_back({std::move(page), nullptr, advance, std::move(before), nullptr});
    }
    template <class Error>
    void fail(const QString& lane, const Error& error, double advance = 0) {
        std::lock_guard guard(lock_);
        answers_[lane].push_back({std::nullopt, std::make_exception_ptr(error), advance, {}, nullptr});
    }
    // The lane's next answer waits for the returned hold to open.
    std::shared_ptr<Hold> holdNext(const QString& lane, Page page) {
        auto hold = std::make_shared<Hold>();
        std::lock_guard guard(lock_);
        answers_[lane].push_back({std::move(page), nullptr, 0, {}, hold});
        return hold;
    }

    Page listFolder(const QString& path, bool, std::stop_token stop) override { return next({path, false, path}, stop); }
    Page listFolderContinue(const QString& cursor, std::stop_token stop) override {
        return next({cursor.left(cursor.indexOf(u'#')), true, cursor}, stop);
    }

    std::vector<Request> requests() const {
        std::lock_guard guard(lock_);
        return requests_;
    }
    std::size_t requestCount() const { return requests().size(); }

private:
    struct Answer {
        std::optional<Page> page;
        std::exception_ptr failure;
        double advance = 0;
        std::function<void()> before;
        std::shared_ptr<Hold> hold;
    };

    Page next(Request request, std::stop_token stop) {
        Answer answer;
        {
            std::lock_guard guard(lock_);
            requests_.push_back(request);
            auto& lane = answers_[request.lane];
            if (lane.empty()) throw std::runtime_error("ScriptedFolders: nothing scripted for " + request.lane.toStdString());
            answer = std::move(lane.front());
            lane.pop_front();
        }
        if (answer.hold) {
            std::unique_lock guard(answer.hold->lock);
            answer.hold->reached = true;
            answer.hold->opened.notify_all();
            if (!answer.hold->opened.wait(guard, stop, [&] { return answer.hold->open; })) throw CancellationError();
        }
        if (answer.advance > 0 && clock_) clock_->advance(answer.advance);
        if (answer.before) answer.before();
        if (answer.failure) std::rethrow_exception(answer.failure);
        return std::move(*answer.page);
    }

    std::shared_ptr<::sonark::FakeClock> clock_;
    mutable std::mutex lock_;  // leaf: released before any wait
    std::map<QString, std::deque<Answer>> answers_;
    std::vector<Request> requests_;
};

inline QString cursorOf(const QString& lane, int n) { return lane + u'#' + QString::number(n); }

// A page of `count` videos "<lane>/v<first>.mov"… with the cursor lane#n.
inline dropbox::DropboxFolders::Page videoPage(const QString& lane, int n, int first, int count, bool hasMore) {
    dropbox::DropboxFolders::Page page;
    for (int i = first; i < first + count; ++i)
        page.entries.push_back(fileEntry(lane + QStringLiteral("/v%1.mov").arg(i), QStringLiteral("id:%1/%2").arg(lane).arg(i)));
    page.cursor = cursorOf(lane, n);
    page.hasMore = hasMore;
    return page;
}

// A fake clock installed, a scripted client, the journal recorded and the
// notifications counted, for one test.
class ListingRunTest : public ListingTest {
protected:
    // The outcome of one ask: the state, or the error it threw.
    struct Outcome {
        std::optional<listing::State> state;
        std::exception_ptr error;
    };
    Outcome ask(const QString& key, const QString& folder, std::stop_token stop = {}) {
        Outcome outcome;
        try {
            outcome.state = listing::list(key, folder, client, stop);
        } catch (...) {
            outcome.error = std::current_exception();
        }
        return outcome;
    }
    std::vector<QVariantMap> journaled(const char* event) const { return journal.named(QString::fromUtf8(event)); }
    static std::optional<listing::Activity> activityOf(const QString& key) {
        listing::Live& live = listing::Live::shared();
        std::lock_guard guard(live.lock);
        const auto it = live.activity.constFind(key);
        if (it == live.activity.cend()) return std::nullopt;
        return it.value();
    }

    std::shared_ptr<::sonark::FakeClock> clock = std::make_shared<::sonark::FakeClock>();
    Clock::Override useClock{clock};
    std::shared_ptr<ScriptedFolders> folders = std::make_shared<ScriptedFolders>(clock);
    listing::Client client = folders;
    JournalRecorder journal;
    EventCount events;
};

// Whether the error is an Error.
template <class Error>
bool threw(const std::exception_ptr& error) {
    if (!error) return false;
    try {
        std::rethrow_exception(error);
    } catch (const Error&) {
        return true;
    } catch (...) {
    }
    return false;
}

}  // namespace sonark::test
