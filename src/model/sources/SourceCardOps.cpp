/*
 * Handles a source card's requests by reading and writing the model directly, with only the index
 * read sent through offMain. The two coroutines hold the model through a QPointer and keep their
 * own copy of the source, because both may change or go while they wait.
 */
#include "model/sources/SourceCardOps.h"

#include "index/Index.h"
#include "index/IndexSources.h"
#include "model/AppModel.h"
#include "model/FieldWrites.h"

#include <algorithm>

namespace sonark {

namespace source_card_ops {

QCoro::Task<void> addNewTracksBody(TaskGuard guard, QPointer<AppModel> model, SourceRow source) {
    if (!model) co_return;
    QCoro::Task<qint64> adding = model->addNewTracks(guard, std::move(source));
    co_await guard(std::move(adding));
}

// Any exception becomes readFailed on fresh counts, so removalQuestion can still ask instead of
// ending with the error.
RemovalCounts readRemovalCounts(const std::shared_ptr<Index>& opened, const SourceRow& source) {
    try {
        return opened->sources().removalCounts(source);
    } catch (...) {
        RemovalCounts failed;
        failed.readFailed = true;
        return failed;
    }
}

}  // namespace source_card_ops

namespace SourceCardOps {

QCoro::Task<std::optional<Wording::Ask>> removalQuestion(AppModel& model, SourceRow source) {
    const QPointer<AppModel> held(&model);
    RemovalCounts counts;
    if (std::shared_ptr<Index> opened = model.index()) {
        QFuture<RemovalCounts> reading =
            offMain([opened, source] { return source_card_ops::readRemovalCounts(opened, source); });
        counts = co_await reading;
    }
    // No TaskGuard ends this coroutine with the model, so after the wait `model` may dangle and
    // only `held` is used.
    if (!held) co_return std::nullopt;
    // Read after the wait to notice a removal made meanwhile; a row edited but keeping its id
    // still matches.
    const QList<SourceRow>& listed = held->sources();
    const bool stillListed =
        std::any_of(listed.cbegin(), listed.cend(), [&](const SourceRow& row) { return row.id == source.id; });
    if (!stillListed) co_return std::nullopt;
    co_return Wording::removeSource(source, counts);
}

void showLeftOut(AppModel& model, const QString& sourceID) { writeField(model.leftOutShown).set(sourceID); }

TaskHandle addNewTracks(AppModel& model, const SourceRow& source) {
    // Captures a copy, since the caller's reference may be gone when the task runs.
    return spawnMain(&model, [held = QPointer<AppModel>(&model), source](TaskGuard guard) {
        return source_card_ops::addNewTracksBody(std::move(guard), held, source);
    });
}

}  // namespace SourceCardOps

void closeCopies(CopiesState& copies) {
    writeField(copies.showing).set(false);
    writeField(copies.undo).set(std::nullopt);
}

}  // namespace sonark
