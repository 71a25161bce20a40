// The folder releases the folder rule's once-per-library pass undid, and the
// user's two answers on Home: look at what is unfiled now, or put them back.
// Both remove the stored record (off the main thread) and reload; ruleSaid
// hides the record at once, before the reload has read it again.

#include "foundation/Wording.h"
#include "index/IndexReleases.h"
#include "model/AppModel.h"
#include "model/IndexUse.h"
#include "model/FieldWrites.h"

#include <QFuture>
#include <QPointer>
#include <QSet>

#include <memory>
#include <optional>
#include <variant>

namespace sonark {

namespace {

// The decisions put back, or the failure as the user reads it.
struct PutBackFailed {
    QString text;
};
using PutBackOutcome = std::variant<qint64, PutBackFailed>;

QString putBackNoticeText(qint64 releases) {
    if (releases == 1) return QStringLiteral("The folder release is back as it was.");
    return QStringLiteral("The ") + Wording::counted(releases, QStringLiteral("folder release")) +
           QStringLiteral(" are back as they were.");
}

QCoro::Task<void> reloadAfterRuleAnswer(TaskGuard& guard, AppModel& model) {
    QCoro::Task<void> again = model.reload();
    co_await guard(std::move(again));
}

QCoro::Task<void> forgetRuleUndoneTask(TaskGuard guard, QPointer<AppModel> self, QFuture<void> forgetting) {
    co_await guard(std::move(forgetting));
    QCoro::Task<void> again = reloadAfterRuleAnswer(guard, *self);
    co_await std::move(again);
}

QCoro::Task<void> putBackTask(TaskGuard guard, QPointer<AppModel> self, QFuture<PutBackOutcome> writing,
                              RuleUndone record) {
    const PutBackOutcome outcome = co_await guard(std::move(writing));
    AppModel& model = *self;
    if (const auto* failed = std::get_if<PutBackFailed>(&outcome)) {
        // The record stays stored and offered: the user may try again.
        writeField(model.notice).set(Notice::problem(QStringLiteral("Couldn't put them back: ") + failed->text));
    } else {
        const qint64 restored = std::get<qint64>(outcome);
        writeField(model.releaseReview.edit.ruleSaid).set(record);
        model.services().journal(QStringLiteral("release.autoUndonePutBack"),
                                 {{QStringLiteral("releases"), record.releases}, {QStringLiteral("tracks"), restored}});
        writeField(model.notice).set(Notice::info(putBackNoticeText(record.releases)));
    }
    QCoro::Task<void> again = reloadAfterRuleAnswer(guard, model);
    co_await std::move(again);
}

}  // namespace

std::optional<RuleUndone> AppModel::ruleUndoneToSay() const {
    const std::optional<RuleUndone>& undone = releaseState.ruleUndone;
    if (!undone) return std::nullopt;
    if (releaseReview.edit.ruleSaid() == undone) return std::nullopt;
    return undone;
}

TaskHandle AppModel::reviewUndoneFolderReleases() {
    const std::optional<RuleUndone>& undone = releaseState.ruleUndone;
    const QStringList folders = undone ? undone->folders : QStringList();
    QSet<QString> planned;
    for (const FolderSplit& split : releasePlan().splits) planned.insert(split.folderKey);
    for (const ReleaseSuggestion& suggestion : releasePlan().suggestions) planned.insert(suggestion.folderKey);
    QSet<QString> kept;
    for (const QString& folder : folders)
        if (planned.contains(folder)) kept.insert(folder);

    // Looking is answering: the record goes; a failure only means it may be
    // offered again after a relaunch.
    QFuture<void> forgetting;
    if (const std::shared_ptr<Index> library = index()) {
        forgetting = offMain(releaseReview.writer, [library] {
            try {
                library->setMeta(QStringLiteral("releaseRuleUndone"), std::nullopt);
            } catch (const std::exception&) {
            }
        });
    } else {
        forgetting = QtFuture::makeReadyFuture();
    }
    writeField(releaseReview.edit.ruleSaid).set(undone);
    suggestionsFolder.set(kept.size() == 1 ? std::optional<QString>(*kept.cbegin()) : std::nullopt);
    suggestionsShown.set(true);
    return spawnMain(this, [self = QPointer<AppModel>(this), forgetting](TaskGuard guard) {
        return forgetRuleUndoneTask(std::move(guard), self, forgetting);
    });
}

std::optional<TaskHandle> AppModel::putBackFolderReleases() {
    const std::shared_ptr<Index> library = index();
    if (!library || !releaseState.ruleUndone) return std::nullopt;
    const RuleUndone record = *releaseState.ruleUndone;
    // On the review's writer, after any release decision asked before.
    QFuture<PutBackOutcome> writing = offMain(releaseReview.writer, [library, record]() -> PutBackOutcome {
        try {
            return library->releases().putBackFolderReleases(record);
        } catch (const std::exception& e) {
            return PutBackFailed{failureText(e)};
        }
    });
    return spawnMain(this, [self = QPointer<AppModel>(this), writing, record](TaskGuard guard) {
        return putBackTask(std::move(guard), self, writing, record);
    });
}

}  // namespace sonark
