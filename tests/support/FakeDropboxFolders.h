#pragma once

// A scripted stand-in for the Dropbox client's folder-listing calls: answers
// given in order (a page or a failure, each after an optional delay on the
// kit's clock) and a log of the requests. Header-only: only the executables
// that use it need the dropbox layer.

#include "dropbox/listing/DropboxFolders.h"
#include "foundation/concurrency/CancellationError.h"
#include "foundation/concurrency/Clock.h"

#include <QString>

#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <vector>

namespace sonark::test {

class FakeDropboxFolders final : public dropbox::DropboxFolders {
public:
    struct Request {
        bool continued = false;  // listFolderContinue (else listFolder)
        QString pathOrCursor;
        bool recursive = false;

        bool operator==(const Request&) const = default;
    };

    // The next answer is this page (after `delay` seconds of the kit's clock).
    void answer(Page page, double delay = 0) {
        std::lock_guard guard(lock_);
        answers_.push_back({std::move(page), nullptr, delay});
    }
    // The next answer is this failure.
    template <class Error>
    void fail(const Error& error, double delay = 0) {
        std::lock_guard guard(lock_);
        answers_.push_back({std::nullopt, std::make_exception_ptr(error), delay});
    }

    Page listFolder(const QString& path, bool recursive, std::stop_token stop) override {
        return next({false, path, recursive}, stop);
    }
    Page listFolderContinue(const QString& cursor, std::stop_token stop) override {
        return next({true, cursor, false}, stop);
    }

    std::vector<Request> requests() const {
        std::lock_guard guard(lock_);
        return requests_;
    }
    std::size_t answersLeft() const {
        std::lock_guard guard(lock_);
        return answers_.size();
    }

private:
    struct Answer {
        std::optional<Page> page;
        std::exception_ptr failure;
        double delay = 0;
    };

    // A request with no answer scripted is a mistake of the test: it fails plainly.
    Page next(Request request, std::stop_token stop) {
        Answer answer;
        {
            std::lock_guard guard(lock_);
            requests_.push_back(std::move(request));
            if (answers_.empty()) throw std::runtime_error("FakeDropboxFolders: no answer scripted");
            answer = std::move(answers_.front());
            answers_.pop_front();
        }
        if (stop.stop_requested() || (answer.delay > 0 && !Clock::shared()->sleep(answer.delay, stop)))
            throw CancellationError();
        if (answer.failure) std::rethrow_exception(answer.failure);
        return std::move(*answer.page);
    }

    mutable std::mutex lock_;  // leaf: released before any wait
    std::deque<Answer> answers_;
    std::vector<Request> requests_;
};

}  // namespace sonark::test
