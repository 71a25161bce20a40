#pragma once

// The model's side of the sound backfill, as the screens see it: the last
// progress the last run reported (pass or full read; empty until the first
// report, never cleared after) and the videos whose sound Dropbox would not
// give alone. One per app model, a child of it made on first use; main
// thread only, like the model.
#include "model/Observed.h"
#include "playback/SoundBackfill.h"

#include <QObject>

#include <optional>
#include <vector>

namespace sonark {

class AppModel;

enum class SoundBackfillField { progress, refusedSounds };

class SoundBackfillState final : public QObject, public ObservedHost<SoundBackfillField> {
    Q_OBJECT
public:
    using Field = SoundBackfillField;

    // The model's; made on first use.
    static SoundBackfillState& of(AppModel& model);

    // Tells only when the value differs (two empty values are equal).
    Observed<std::optional<SoundBackfill::Progress>, Field> progress{this, Field::progress};
    // Kept until their Dropbox file changes; the settings offer to read them
    // in full. Set only when the list differs.
    Observed<std::vector<SoundBackfill::Candidate>, Field> refusedSounds{this, Field::refusedSounds};

    // Approves every refused video for one whole read and starts reading
    // them (the model's fullReadTask); nothing without an index or refused
    // videos, or while a full read runs.
    void readRefusedInFull();

signals:
    void changed(sonark::SoundBackfillField field);

private:
    explicit SoundBackfillState(AppModel& model);
    void fieldChanged(Field field) override;

    AppModel& model_;
};

}  // namespace sonark
