#include "model/playback/SoundBackfillState.h"

#include "dropbox/WholeSpan.h"
#include "foundation/Wording.h"
#include "index/Index.h"
#include "index/IndexRetries.h"
#include "model/AppModel.h"
#include "model/FieldWrites.h"

#include <QLocale>

namespace sonark {

namespace soundbackfillstate {

// Until the backfill engine reads them one at a time, the approved videos go
// back to the scan's queue: the scan reads each whole once (the approval lets
// it past the daily allowance) and keeps its sound.
QCoro::Task<void> fullReadBody(TaskGuard guard, QPointer<AppModel> self, std::shared_ptr<Index> opened,
                               QStringList ids) {
    QFuture<bool> requeueing = offMain(AppModel::writeLane(), [opened, ids] {
        try {
            IndexRetries::retryVideos(*opened, ids);
            return true;
        } catch (const std::exception&) {
            return false;  // left as they were: the offer stays and can be taken again
        }
    });
    const bool requeued = co_await guard(std::move(requeueing));
    writeField(self->fullReadTask).set(std::nullopt);
    if (!requeued) co_return;
    QCoro::Task<void> reloading = self->reload();
    co_await guard(std::move(reloading));
    self->enqueue(Job::scan(), ScanAsk::woven);
}

}  // namespace soundbackfillstate

SoundBackfillState::SoundBackfillState(AppModel& model) : QObject(&model), model_(model) {
    setObjectName(QStringLiteral("soundBackfill"));
}

SoundBackfillState& SoundBackfillState::of(AppModel& model) {
    if (auto* state = model.findChild<SoundBackfillState*>(QStringLiteral("soundBackfill"), Qt::FindDirectChildrenOnly))
        return *state;
    return *new SoundBackfillState(model);
}

void SoundBackfillState::fieldChanged(Field field) { emit changed(field); }

void SoundBackfillState::readRefusedInFull() {
    const std::shared_ptr<Index> opened = model_.index();
    if (!opened || model_.fullReadTask() || refusedSounds().empty()) return;
    const std::vector<SoundBackfill::Candidate> refused = refusedSounds();
    qint64 total = 0;
    QStringList ids;
    for (const SoundBackfill::Candidate& candidate : refused) {
        total += candidate.size;
        ids << candidate.videoID;
    }
    const qint64 n = qint64(refused.size());
    const std::shared_ptr<SettingsStore>& settings = model_.services().settings;
    // A settings write: the store writes its file off this thread.
    WholeSpan::Reads::allowOnceIn(settings, ids);
    model_.services().journal(QStringLiteral("dropbox.fullRead"),
                              {{QStringLiteral("files"), n}, {QStringLiteral("mb"), total / 1'000'000}});
    writeField(model_.notice)
        .set(Notice::info(QStringLiteral("Reading ") + QLocale().toString(n) +
                          (n == 1 ? QStringLiteral(" video") : QStringLiteral(" videos")) +
                          QStringLiteral(" in full from Dropbox, one at a time: about ") + byteCountText(total) +
                          QStringLiteral(". Only the sound is kept.")));
    if (model_.soundBackfillTask) model_.soundBackfillTask->cancel();
    model_.soundBackfillTask.reset();
    writeField(model_.fullReadTask)
        .set(spawnMain(&model_, [self = QPointer<AppModel>(&model_), opened, ids](TaskGuard guard) {
            return soundbackfillstate::fullReadBody(std::move(guard), self, opened, ids);
        }));
}

}  // namespace sonark
