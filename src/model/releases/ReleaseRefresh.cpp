// The release refresh that runs on the reload's thread: the folder rule's
// once-per-library pass over the folder releases it made before.

#include "foundation/Journal.h"
#include "model/AppModel.h"
#include "model/IndexUse.h"
#include "releases/ReleaseRefresh.h"

#include <mutex>

namespace sonark {

namespace {

const QString releaseRuleKey = QStringLiteral("releaseRule");

// One per process: two overlapping reloads must not both run the pass.
// Taken before the connection's lock.
std::mutex& releaseRuleLock() {
    static std::mutex lock;
    return lock;
}

// Whether the pass has run on this library; none when the key cannot be read
// (an absent answer then would rerun the pass and undo releases the user put
// back).
std::optional<bool> rulePassDone(Index& index) {
    try {
        return index.readMeta(releaseRuleKey) == QStringLiteral("2");
    } catch (const std::exception& e) {
        detail::noteTolerated("releaseRule", e);
        return std::nullopt;
    }
}

}  // namespace

ReleaseState AppModel::releaseRulePass(Index& index, const QList<ReleaseFacts>& facts, ReleaseState state,
                                       bool* failed) {
    if (failed) *failed = false;
    std::optional<bool> done = rulePassDone(index);
    if (!done) {
        if (failed) *failed = true;
        return state;
    }
    if (*done) return state;
    const std::lock_guard hold(releaseRuleLock());
    // Another reload may have run the pass while this one waited.
    done = rulePassDone(index);
    if (!done) {
        if (failed) *failed = true;
        return state;
    }
    ReleaseState fresh;
    try {
        fresh = index.releases().releaseState();
    } catch (const std::exception& e) {
        detail::noteTolerated("releaseState", e);
        if (failed) *failed = true;
        return state;
    }
    if (*done) return fresh;
    return undoStaleFolderReleases(index, facts, fresh, failed);
}

ReleaseState AppModel::undoStaleFolderReleases(Index& index, const QList<ReleaseFacts>& facts, const ReleaseState& state,
                                               bool* failed) {
    if (failed) *failed = false;
    const RuleUndone record = ReleaseRefresh::staleFolderReleases(facts, state);
    try {
        const qint64 deleted = index.releases().undoStaleFolderReleases(record);
        if (record.releases > 0)
            journal(QStringLiteral("release.autoUndone"),
                    {{QStringLiteral("releases"), record.releases}, {QStringLiteral("tracks"), deleted}});
    } catch (const std::exception& e) {
        journal(QStringLiteral("release.autoUndoneFailed"),
                {{QStringLiteral("releases"), record.releases}, {QStringLiteral("code"), writeFailureCode(e)}});
        if (failed) *failed = true;
    }
    try {
        return index.releases().releaseState();
    } catch (const std::exception& e) {
        detail::noteTolerated("releaseState", e);
        return state;
    }
}

}  // namespace sonark
