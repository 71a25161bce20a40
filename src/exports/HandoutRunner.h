#pragma once

// The one runner of handouts per model host: a clip in one mode is made at
// most once at a time (a second asker joins the first), a file made in this
// process is handed again while it exists, every making is journaled
// ("clip.handout"), and every running making can be stopped at once.

#include "exports/ClipHandout.h"
#include "foundation/concurrency/ThreadPool.h"

#include <QHash>
#include <QString>

#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <stop_token>

namespace sonark {

class HandoutRunner {
public:
    using Progress = std::function<void(double)>;
    // Makes one handout at `now` (seconds since 1970); throws its failure.
    using Make = std::function<ClipHandout::Handed(const ClipHandout::Request&, double now, const Progress&,
                                                   std::stop_token)>;
    // The source label of a clip, for the journal of a failed making.
    using Label = std::function<QString(const Clip&)>;

    // `now`: the calendar time (none: the system's).
    HandoutRunner(Make make, Label label, std::function<double()> now = {});
    // Stops every making; a maker owns what it uses, so none waits for it.
    ~HandoutRunner();
    HandoutRunner(const HandoutRunner&) = delete;
    HandoutRunner& operator=(const HandoutRunner&) = delete;

    // The handout of the request: the file made before while it exists, else
    // the result of the making under way for the same key, else that of a
    // new one on the runner's threads. Blocking: off the main thread.
    // Throws what the making threw (CancellationError when stopped). The
    // caller's own stop never reaches the making: only cancelAll does.
    ClipHandout::Handed run(const ClipHandout::Request& request, Progress progress = {});
    // Asks every running making to stop; each is forgotten by its own run.
    void cancelAll();
    // Forgets the running entry of `key` when, and only when, it is the one
    // of `token`.
    void finish(const QString& key, quint64 token);

    // "<videoID>#<trackID>|<mode>".
    static QString key(const ClipHandout::Request& request);

private:
    struct Running {
        quint64 token = 0;
        std::shared_future<ClipHandout::Handed> result;
        std::shared_ptr<std::stop_source> stop;
    };

    const Make make_;
    const Label label_;
    const std::function<double()> now_;
    std::mutex lock_;  // guards what follows; never held while waiting or making
    std::map<QString, Running> running_;
    QHash<QString, ClipHandout::Handed> made_;
    quint64 nextToken_ = 0;
    ThreadPool pool_;  // last: its threads end before the rest goes
};

}  // namespace sonark
