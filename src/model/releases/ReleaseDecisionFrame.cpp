// The frame every release decision runs in: worked out on the main thread over
// the published state, written off it on the review's one writer (so a reload's
// read or a scan's write holding the connection never freezes the window, and
// two decisions are written in the order asked), then journaled, announced
// with an Undo and followed by a reload. The undo of a decision and the user's
// alias go through the same writer.

#include "index/Index.h"
#include "index/IndexReleases.h"
#include "index/IndexTracks.h"
#include "model/AppModel.h"
#include "model/IndexUse.h"
#include "model/FieldWrites.h"

#include <QUuid>

#include <variant>

namespace sonark {

namespace {

const QString decisionEvent = QStringLiteral("release.decision");

// The ids a decision in flight answers, given back when its task ends however
// it ends.
class Claims {
public:
    Claims(AppModel* model, QStringList ids) : model_(model), ids_(std::move(ids)) {
        for (const QString& id : ids_) model->releaseReview.inFlight.insert(id);
    }
    ~Claims() {
        if (!model_) return;
        for (const QString& id : ids_) model_->releaseReview.inFlight.erase(id);
    }
    Claims(const Claims&) = delete;
    Claims& operator=(const Claims&) = delete;

private:
    QPointer<AppModel> model_;
    QStringList ids_;
};

// What a write gave: the undo record, or the failure's description and code.
struct Written {
    std::optional<ReleaseUndo> undo;
    QString failure;
    int code = 0;
};

template <class Work>
Written attempt(Work&& work) {
    Written written;
    try {
        written.undo = work();
    } catch (const std::exception& e) {
        written.failure = failureText(e);
        written.code = writeFailureCode(e);
    } catch (...) {
        written.failure = QStringLiteral("unknown failure");
        written.code = -1;
    }
    return written;
}

void announceDecision(AppModel& model, const Decision& decision, Written& written) {
    if (!written.undo) {
        writeField(model.notice).set(Notice::problem(QStringLiteral("Couldn't save that: ") + written.failure));
        return;
    }
    model.services().journal(decisionEvent, {{QStringLiteral("kind"), decision.kind},
                                             {QStringLiteral("tracks"), decision.tracks},
                                             {QStringLiteral("releases"), decision.releases}});
    writeField(model.notice).set(
        Notice::info(decision.notice, NoticeAction{NoticeAction::UndoReleases{std::move(*written.undo)}}));
}

void announceUndo(AppModel& model, const Written& written, qint64 keys) {
    if (!written.undo) {
        writeField(model.notice).set(Notice::problem(QStringLiteral("Couldn't put it back: ") + written.failure));
        return;
    }
    model.services().journal(decisionEvent, {{QStringLiteral("kind"), QStringLiteral("undo")},
                                             {QStringLiteral("tracks"), keys}});
    writeField(model.notice).set(Notice::info(QStringLiteral("Put back as it was.")));
}

// True when the alias went through (then journaled and announced).
bool announceAlias(AppModel& model, const Written& written, bool alias) {
    if (!written.undo) {
        model.noteWriteFailure(WriteFailureKind::names(), written.code);
        return false;
    }
    model.services().journal(decisionEvent, {{QStringLiteral("kind"), alias ? QStringLiteral("alias")
                                                                             : QStringLiteral("unalias")},
                                             {QStringLiteral("tracks"), 1}});
    writeField(model.notice).set(Notice::info(alias ? QStringLiteral("Shown once, the other name kept as an alias.")
                                        : QStringLiteral("Shown as a recording of its own again.")));
    return true;
}

QCoro::Task<void> reloadAfter(TaskGuard& guard, AppModel& model) {
    QCoro::Task<void> again = model.reload();
    co_await guard(std::move(again));
}

QCoro::Task<void> decideTask(TaskGuard guard, QPointer<AppModel> self, QFuture<Written> writing, Decision decision,
                             std::shared_ptr<Claims> claims) {
    Written written = co_await guard(std::move(writing));
    announceDecision(*self, decision, written);
    // The reload runs in both outcomes, so the screens show what the index holds.
    QCoro::Task<void> again = reloadAfter(guard, *self);
    co_await std::move(again);
    claims.reset();
}

QCoro::Task<void> undoTask(TaskGuard guard, QPointer<AppModel> self, QFuture<Written> writing, qint64 keys) {
    const Written written = co_await guard(std::move(writing));
    announceUndo(*self, written, keys);
    QCoro::Task<void> again = reloadAfter(guard, *self);
    co_await std::move(again);
}

QCoro::Task<void> aliasTask(TaskGuard guard, QPointer<AppModel> self, QFuture<Written> writing, bool alias) {
    const Written written = co_await guard(std::move(writing));
    // A failed write changes nothing: no reload.
    if (!announceAlias(*self, written, alias)) co_return;
    QCoro::Task<void> again = reloadAfter(guard, *self);
    co_await std::move(again);
}

}  // namespace

DecisionInputs AppModel::decisionInputs() const {
    const std::shared_ptr<Index> library = index();
    return DecisionInputs{tracks(),      trackIndex,   releasePlan(),
                          releases(),    releaseOfTrack, releaseState,
                          library ? library->now() : 0, [] { return ReleaseDecisions::newReleaseID(); }};
}

ReleaseUndo AppModel::writeReleaseDecision(Index& index, const Decision& decision, double at) {
    ReleaseUndo undo;
    undo.id = QUuid::createUuid();
    index.transaction(
        [&] { index.releases().decideReleases(decision.rows, decision.decisions, decision.dismissed, at, undo); });
    return undo;
}

std::optional<TaskHandle> AppModel::runReleaseDecision(std::optional<Decision> decision) {
    if (!decision) return std::nullopt;
    const std::shared_ptr<Index> library = index();
    if (!library) return std::nullopt;
    // A repeated key or a double click must not answer the same thing twice.
    for (const QString& id : decision->claims)
        if (releaseReview.inFlight.count(id)) return std::nullopt;
    auto claims = std::make_shared<Claims>(this, decision->claims);
    // Queued now, so decisions are written in the order they were asked.
    QFuture<Written> writing = offMain(releaseReview.writer, [library, d = *decision]() {
        return attempt([&] { return writeReleaseDecision(*library, d, library->now()); });
    });
    return spawnMain(this, [self = QPointer<AppModel>(this), writing, d = std::move(*decision), claims](TaskGuard guard) {
        return decideTask(std::move(guard), self, writing, d, claims);
    });
}

std::optional<TaskHandle> AppModel::undoReleases(const ReleaseUndo& undo) {
    const std::shared_ptr<Index> library = index();
    if (!library) return std::nullopt;
    QFuture<Written> writing = offMain(releaseReview.writer, [library, undo]() {
        return attempt([&] {
            library->releases().undoReleases(undo);
            return undo;
        });
    });
    const qint64 keys = qint64(undo.decisions.size());
    return spawnMain(this, [self = QPointer<AppModel>(this), writing, keys](TaskGuard guard) {
        return undoTask(std::move(guard), self, writing, keys);
    });
}

void AppModel::undoReleaseDecision(const ReleaseUndo& undo) {
    // A release-review service handed in (a test's) takes the press; else the
    // model puts the decision back itself.
    if (services_.releaseActions && services_.releaseActions->available()) {
        services_.releaseActions->undoReleaseDecision(undo);
        return;
    }
    undoReleases(undo);
}

std::optional<TaskHandle> AppModel::setAlias(const QString& trackID, const std::optional<QString>& aliasOf) {
    const std::shared_ptr<Index> library = index();
    if (!library) return std::nullopt;
    if (aliasOf && *aliasOf == trackID) return std::nullopt;
    QFuture<Written> writing = offMain(releaseReview.writer, [library, trackID, aliasOf]() {
        return attempt([&] {
            library->tracks().setTrackAlias(trackID, aliasOf);
            return ReleaseUndo{};
        });
    });
    const bool alias = aliasOf.has_value();
    return spawnMain(this, [self = QPointer<AppModel>(this), writing, alias](TaskGuard guard) {
        return aliasTask(std::move(guard), self, writing, alias);
    });
}

}  // namespace sonark
