#pragma once

// What the review's operations share: an index write run off the main thread
// and awaited, its failure's code, the finds held while a write runs, and a
// main-thread task that runs one operation of the model.

#include "model/AppModel.h"
#include "model/IndexUse.h"
#include "model/Runtime.h"

#include <QPointer>
#include <QStringList>

#include <exception>
#include <functional>

namespace sonark {

// The number a write answers (rows changed), or what it threw.
struct WriteOutcome {
    std::exception_ptr failure;
    qint64 rows = 0;
};

// Runs the write on the task pool and waits for it without blocking the main
// loop.
inline QCoro::Task<WriteOutcome> writeOffMain(std::function<qint64()> work) {
    WriteOutcome outcome;
    try {
        QFuture<qint64> writing = offMain(std::move(work));
        outcome.rows = co_await writing;
    } catch (...) {
        outcome.failure = std::current_exception();
    }
    co_return outcome;
}

// The SQLite result code of an index failure, else -1.
inline int failureCodeOf(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        return writeFailureCode(e);
    } catch (...) {
        return -1;
    }
}

// Keeps the finds' keys in the model's findsInFlight while a write runs.
class FindsInFlight {
public:
    // A key already held (a put-back inside a retrack) stays with its holder.
    FindsInFlight(AppModel* model, const QStringList& keys) : model_(model) {
        for (const QString& key : keys)
            if (!model->findsInFlight.contains(key)) {
                model->findsInFlight.insert(key);
                keys_.append(key);
            }
    }
    ~FindsInFlight() {
        if (model_)
            for (const QString& key : keys_) model_->findsInFlight.remove(key);
    }
    FindsInFlight(const FindsInFlight&) = delete;
    FindsInFlight& operator=(const FindsInFlight&) = delete;

private:
    QPointer<AppModel> model_;
    QStringList keys_;
};

// The body of a main-thread task that starts one operation and waits for it.
template <class Start>
QCoro::Task<void> awaitTask(TaskGuard guard, Start start) {
    auto running = start();
    co_await guard(std::move(running));
}

}  // namespace sonark
