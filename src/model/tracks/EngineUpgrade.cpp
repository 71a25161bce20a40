// The re-match of saved windows after the matcher changed: checked at
// start-up, followed by each re-match job, paused and resumed from Home.

#include "foundation/Wording.h"
#include "index/IndexQueue.h"
#include "index/IndexTracks.h"
#include "model/AppModel.h"
#include "model/IndexUse.h"

namespace sonark {

namespace {

struct UpgradeFacts {
    qint64 from = 0;
    bool resumed = false;
    qint64 oneWindow = 0;
};

UpgradeFacts readUpgradeFacts(Index& index, int version) {
    UpgradeFacts facts;
    try {
        bool ok = false;
        const qint64 from = index.meta(QStringLiteral("engineVersion")).value_or(QString()).toLongLong(&ok);
        facts.from = ok ? from : 0;
        facts.resumed = index.meta(QStringLiteral("engineUpgradeStarted")) == QString::number(version);
    } catch (const std::exception&) {
    }
    try {
        facts.oneWindow = index.queue().oneWindowVideos();
    } catch (const std::exception&) {
    }
    return facts;
}

// Sets the one-window videos back to never matched; false when the reset failed.
bool resetOneWindowVideos(Index& index) {
    try {
        index.queue().resetOneWindowVideos();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace

int AppModel::engineVersion() const { return services_.engineVersion ? services_.engineVersion() : matcherEngineVersion; }

QCoro::Task<void> AppModel::checkEngineUpgrade() {
    std::shared_ptr<Index> opened = index();
    if (!opened) co_return;
    QPointer<AppModel> self(this);
    const int version = engineVersion();
    QFuture<UpgradeFacts> reading = offMain([opened, version] { return readUpgradeFacts(*opened, version); });
    const UpgradeFacts facts = co_await reading;
    if (!self || facts.from >= version) co_return;
    // Engine 3 differs from 4 only in videos heard in a single window, so an
    // upgrade from it matches those alone again. Any other change of the
    // matcher (none recorded, 2 or before, and this program's own matchers
    // from 4 on, each of which can move any find) matches every read video.
    const bool everyVideo = facts.from != 3;
    const qint64 videos = everyVideo ? counts().indexed : facts.oneWindow;
    const QString versionText = QString::number(version);
    if (videos < 1) {
        QFuture<void> marking = writeMetaLater(opened, QString::fromLatin1("engineVersion"), versionText);
        co_await marking;
        co_return;
    }
    if (!facts.resumed && !everyVideo) {
        // A failed reset starts nothing: the videos would be reported as
        // matched again without ever having been.
        QFuture<bool> resetting = offMain([opened] { return resetOneWindowVideos(*opened); });
        const bool reset = co_await resetting;
        if (!self || !reset) co_return;
    }
    engineUpgrade.set(EngineUpgradeState{QString::number(facts.from), false, 0, videos});
    services_.journal(QString::fromLatin1("engine.upgrade"), {{QString::fromLatin1("from"), facts.from},
                                                             {QString::fromLatin1("to"), version},
                                                             {QString::fromLatin1("videos"), videos},
                                                             {QString::fromLatin1("resumed"), facts.resumed},
                                                             {QString::fromLatin1("oneWindow"), !everyVideo}});
    if (facts.resumed) {
        enqueue(Job::rematch(false));
        co_return;
    }
    QFuture<void> marking = writeMetaLater(opened, QString::fromLatin1("engineUpgradeStarted"), versionText);
    co_await marking;
    if (!self) co_return;
    enqueue(Job::rematch(everyVideo));
}

QCoro::Task<void> AppModel::finishEngineUpgrade(bool stopped, qint64 done, double seconds) {
    if (!engineUpgrade() || stopped) co_return;
    std::shared_ptr<Index> opened = index();
    if (!opened) co_return;
    QPointer<AppModel> self(this);
    QFuture<std::optional<qint64>> listing = offMain([opened] { return videosBehind(*opened); });
    const std::optional<qint64> remaining = co_await listing;
    // A failed listing leaves the upgrade under way: reporting it done would
    // tell of videos matched again that never were.
    if (!self || !remaining || *remaining > 0) co_return;
    const int version = engineVersion();
    QFuture<void> marking = writeMetaLater(opened, QString::fromLatin1("engineVersion"), QString::number(version));
    QFuture<void> clearing = writeMetaLater(opened, QString::fromLatin1("engineUpgradeStarted"), std::nullopt);
    co_await marking;
    co_await clearing;
    if (!self) co_return;
    services_.journal(QString::fromLatin1("engine.upgradeDone"), {{QString::fromLatin1("to"), version},
                                                                 {QString::fromLatin1("videos"), done},
                                                                 {QString::fromLatin1("seconds"), qint64(seconds)}});
    engineUpgrade.set(std::nullopt);
    notice.set(Notice::info(upgradeDoneText(done)));
}

QString AppModel::upgradeDoneText(qint64 videos) {
    return QStringLiteral("Your finds are updated with the new recognition: ") +
           Wording::counted(videos, QStringLiteral("video")) +
           QStringLiteral(" matched again from their saved fingerprints. Your answers are kept.");
}

void AppModel::pauseEngineUpgrade() {
    if (!engineUpgrade()) return;
    engineUpgrade.modify([](std::optional<EngineUpgradeState>& u) { u->paused = true; });
    services_.journal(QStringLiteral("engine.upgradePaused"), {{QStringLiteral("done"), engineUpgrade()->done}});
    if (runningJob() && runningJob()->isRematch() && rematchCancel()) rematchCancel()->set();
}

void AppModel::resumeEngineUpgrade() {
    if (!engineUpgrade()) return;
    engineUpgrade.modify([](std::optional<EngineUpgradeState>& u) { u->paused = false; });
    enqueue(Job::rematch(false));
}

}  // namespace sonark
