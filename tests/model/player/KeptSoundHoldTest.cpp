// The sound backfill holds while the kept sound is over its limit, before it
// holds for the connection; the folder and the limit are those of the
// model's playback service, never the process's.
#include "foundation/concurrency/Traffic.h"
#include "model/AppModel.h"
#include "model/ModelTestKit.h"
#include "model/playback/ProgramPlayback.h"
#include "model/playback/SoundBackfillCalls.h"
#include "playback/ThumbnailCache.h"
#include "recognition/KeptSound.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace sonark {
namespace kept_sound_hold_test {

using Hold = SoundBackfill::Hold;

struct HoldRow {
    const char* name;
    std::optional<qint64> capGB;  // none: the setting absent (2 GB)
    qint64 keptBytes;             // one kept file of this size; 0: none
    std::optional<Hold> want;
};

TEST(KeptSoundHold, AKeptFolderOverItsLimitHoldsBeforeTheConnection) {
    const HoldRow rows[] = {
        {"nothing kept under a limit of 0 GB", 0, 0, Hold::offline},
        {"a kept file over a limit of 0 GB", 0, 10, Hold::cap},
        {"a kept file under the 2 GB default", std::nullopt, 10, Hold::offline},
        {"no limit", -1, 10, Hold::offline},
    };
    Traffic::shared().reset();
    struct ResetTraffic {
        ~ResetTraffic() { Traffic::shared().reset(); }
    } resetTraffic;
    for (const HoldRow& row : rows) {
        SCOPED_TRACE(row.name);
        test::ModelKit kit;
        test::TempDir dir;
        if (row.capGB) kit.settings->set(QStringLiteral("dropbox.soundCapGB"), *row.capGB);
        KeptSoundCache kept(dir.file("Dropbox Sound"), *kit.settings);
        if (row.keptBytes > 0)
            test::writeFile(dir.file("Dropbox Sound/") + keptSoundName("id:a", "r1"), QByteArray(row.keptBytes, 'x'));
        ThumbnailCache::Options pictures;
        pictures.folder = dir.file("Thumbnails");
        const std::shared_ptr<ThumbnailCache> thumbnails = ThumbnailCache::make(pictures);
        kit.services.playback = std::make_shared<ProgramPlayback>(kept, *thumbnails);
        AppModel model(kit.services);

        EXPECT_EQ(SoundBackfillCalls::soundBackfillHold(model), row.want);
    }
}

}  // namespace kept_sound_hold_test
}  // namespace sonark
