/*
 * Sorts the failure of a joint request into giving up, asking one by one or splitting, and records
 * what was learnt for later requests. The caller does the asking again.
 */
#include "footage/MultiRangeFallback.h"

#include "core/RemoteAudioFailure.h"
#include "footage/DropboxPorts.h"
#include "foundation/Journal.h"
#include "foundation/Tune.h"

#include <QVariantMap>

namespace sonark {

MultiRangeFallback::Step MultiRangeFallback::after(const std::exception& error, int ranges,
                                                   const std::function<void()>& switchOff, SettingsStore& settings) {
    const auto* failure = dynamic_cast<const RemoteAudio::Failure*>(&error);
    if (!failure) return Step::rethrow;
    const auto off = [&] {
        if (switchOff) switchOff();
        setDropboxMultiRange(MultiRange::no);
    };
    if (failure->kind() == RemoteAudio::FailureCase::multiRangeUnsupported) {
        off();
        journal(QStringLiteral("dropbox.multiRange"), {{QStringLiteral("off"), 1}, {QStringLiteral("why"), QStringLiteral("unsupported")}});
        return Step::oneByOne;
    }
    const qint64 status = failure->kind() == RemoteAudio::FailureCase::http ? failure->number() : 0;
    // A single range cannot be split, so its failure is passed on even with these statuses.
    if ((status != 413 && status != 431) || ranges < 2) return Step::rethrow;
    if (Tune::lowerRangesPerRequest(ranges, settings))
        journal(QStringLiteral("dropbox.multiRange"), {{QStringLiteral("halved"), ranges / 2}, {QStringLiteral("status"), int(status)}});
    // Eight ranges are split into four and four with multi-range still on. Seven also switch it
    // off, so a reader that honours the switch then fetches both halves range by range.
    if (ranges <= offAtOrBelow) off();
    return Step::halves;
}

}  // namespace sonark
