// The buttons of the notice bar. The undo buttons leave their notice up: the
// undo posts its own when it ends, which replaces it.

#include "model/AfterReturn.h"
#include "model/AppModel.h"

#include <QPointer>

namespace sonark {

namespace {

// The parameters are taken by value because a coroutine keeps its own copies of them in its frame.
// References could outlive their targets once co_await suspends.
QCoro::Task<void> undoNamingOf(TaskGuard guard, QPointer<AppModel> self, NamingUpgrade::Done done) {
    QCoro::Task<void> undoing = self->undoNamingUpgrade(std::move(done));
    co_await guard(std::move(undoing));
}

}  // namespace

// At most one branch runs, chosen by the type held in action.what.
void AppModel::performNoticeAction(const NoticeAction& action) {
    using A = NoticeAction;
    if (std::holds_alternative<A::ShowNew>(action.what)) {
        setScreen(Screen::Kind::newFinds);
        notice.set(std::nullopt);
    } else if (const auto* releases = std::get_if<A::UndoReleases>(&action.what)) {
        undoReleaseDecision(releases->undo);
    } else if (const auto* review = std::get_if<A::ReviewReleases>(&action.what)) {
        // The folder is read before the notice is cleared, as review points into action, which the
        // caller may hold inside that notice.
        suggestionsFolder.set(review->folder);
        suggestionsShown.set(true);
        notice.set(std::nullopt);
    } else if (const auto* leftOutFiles = std::get_if<A::LeftOut>(&action.what)) {
        leftOutShown.set(leftOutFiles->sourceID);
        notice.set(std::nullopt);
    } else if (const auto* correction = std::get_if<A::UndoCorrection>(&action.what)) {
        // The callback carries its own copy of undo, since correction points into the caller's
        // action and must not be used after this method returns.
        afterReturn(this, [undo = correction->undo](AppModel& model) { model.undoCorrection(undo); });
    } else if (const auto* file = std::get_if<A::UseFile>(&action.what)) {
        afterReturn(this, [use = *file](AppModel& model) { model.useFileForTypedTrack(use.file, use.typed, use.title); });
    } else if (const auto* naming = std::get_if<A::UndoNaming>(&action.what)) {
        // done is copied for the same reason, and the QPointer turns null if the model is
        // destroyed.
        spawnMain(this, [self = QPointer<AppModel>(this), done = naming->done](TaskGuard guard) {
            return undoNamingOf(std::move(guard), self, done);
        });
    }
}

}  // namespace sonark
