/*
 * Holds what the screens observe of the backfill and starts the full read of refused videos. The
 * state is found again as a named child of the model, so the model owns it and every caller shares
 * one. A full read first records the approvals, then journals and announces itself, cancels the
 * ordinary pass and only then starts its task.
 */
#include "model/playback/SoundBackfillState.h"

#include "dropbox/WholeSpan.h"
#include "foundation/Wording.h"
#include "index/Index.h"
#include "model/AppModel.h"
#include "model/FieldWrites.h"
#include "model/playback/SoundBackfillCalls.h"

#include <QLocale>

namespace sonark {


SoundBackfillState::SoundBackfillState(AppModel& model) : QObject(&model), model_(model) {
    // Must match the name that of() looks up, or each call would make another state.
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
    // A copy, because the list may be replaced while the read runs.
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
    // Whole megabytes, rounded down: 2,900,000 bytes are journalled as 2.
    model_.services().journal(QStringLiteral("dropbox.fullRead"),
                              {{QStringLiteral("files"), n}, {QStringLiteral("mb"), total / 1'000'000}});
    writeField(model_.notice)
        .set(Notice::info(QStringLiteral("Reading ") + QLocale().toString(n) +
                          (n == 1 ? QStringLiteral(" video") : QStringLiteral(" videos")) +
                          QStringLiteral(" in full from Dropbox, one at a time: about ") + byteCountText(total) +
                          QStringLiteral(". Only the sound is kept.")));
    if (model_.soundBackfillTask) model_.soundBackfillTask->cancel();
    model_.soundBackfillTask.reset();
    // Setting this field is also what makes a second request return early, until readInFull clears
    // it.
    writeField(model_.fullReadTask)
        .set(spawnMain(&model_, [self = QPointer<AppModel>(&model_), refused, opened](TaskGuard) {
            return SoundBackfillCalls::readInFull(*self, refused, opened);
        }));
}

}  // namespace sonark
