// The user's answers to a group of near copies: keep one and fold the others
// into it, not copies, later, undo the last of these, and put a kept group
// back. Each is one index write off the main thread, then a journal line, a
// message and a refresh of the copies (and of the finds where they moved).

#include "foundation/Wording.h"
#include "index/Index.h"
#include "index/IndexCopies.h"
#include "model/AppModel.h"
#include "model/FieldWrites.h"

#include <exception>
#include <functional>
#include <memory>

namespace sonark {

namespace {

QString foldedMessage(qint64 folded) {
    return Wording::counted(folded, QStringLiteral("copy"), QStringLiteral("copies")) +
           QStringLiteral(" folded into the one you kept.");
}

void journalDecision(const AppModel& model, const QString& how, qint64 clips) {
    model.services().journal(QStringLiteral("copies.decision"),
                             {{QStringLiteral("how"), how}, {QStringLiteral("clips"), clips}});
}

std::optional<IndexCopies::CopyGroup> listedGroup(const CopiesState& copies, const QString& groupID) {
    for (const IndexCopies::CopyGroup& group : copies.groups())
        if (group.id == groupID) return group;
    return std::nullopt;
}

// Holds a group's place among the decisions in flight while one is written
// and its tail runs, so that a second answer to the same group waits for none
// and is dropped.
class DecisionSlot {
public:
    DecisionSlot(AppModel* model, QString groupID) : model_(model), groupID_(std::move(groupID)) {
        taken_ = model->copyDecisionsInFlight.insert(groupID_).second;
    }
    ~DecisionSlot() {
        if (taken_ && model_) model_->copyDecisionsInFlight.erase(groupID_);
    }
    DecisionSlot(const DecisionSlot&) = delete;
    DecisionSlot& operator=(const DecisionSlot&) = delete;

    bool taken() const { return taken_; }

private:
    QPointer<AppModel> model_;
    QString groupID_;
    bool taken_ = false;
};

// What an index write threw; none when it went through. (A task cannot
// answer a bare exception_ptr: it keeps its own in the same variant.)
struct WriteOutcome {
    std::exception_ptr failure;
};

// Runs the index write on the task pool.
QCoro::Task<WriteOutcome> writeIndex(std::function<void()> work) {
    WriteOutcome outcome;
    try {
        QFuture<void> writing = offMain(std::move(work));
        co_await writing;
    } catch (...) {
        outcome.failure = std::current_exception();
    }
    co_return outcome;
}

// The failed write as the model notes it (journal line and problem notice).
void noteDecisionFailure(AppModel& model, const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        model.noteWriteFailure(WriteFailureKind::copies(), e);
    } catch (...) {
        model.noteWriteFailure(WriteFailureKind::copies(), -1);
    }
}

Notice keepFailedNotice() { return Notice::problem(QStringLiteral("Couldn’t fold the copies. Nothing changed.")); }
Notice putBackNotice() { return Notice::info(QStringLiteral("The copies are their own clips again.")); }
QString refusedMessage() { return QStringLiteral("They won’t be suggested as copies again."); }
QString laterMessage() { return QStringLiteral("Left for later."); }

// Writes a decision off the main thread. True when it went through and the
// model is still there; a failure is noted first: a failed keep was rolled
// back whole and says so, the others show the failed write.
QCoro::Task<bool> writeDecision(QPointer<AppModel> self, std::function<void()> work, bool keep) {
    QCoro::Task<WriteOutcome> writing = writeIndex(std::move(work));
    const WriteOutcome written = co_await std::move(writing);
    if (!self) co_return false;
    if (written.failure) {
        if (keep)
            writeField(self->notice).set(keepFailedNotice());
        else
            noteDecisionFailure(*self, written.failure);
        co_return false;
    }
    co_return true;
}

}  // namespace

QCoro::Task<void> AppModel::keepCopy(QString groupID, QString keeperID) {
    const std::shared_ptr<Index> library = index();
    if (!library) co_return;
    DecisionSlot slot(this, groupID);
    if (!slot.taken()) co_return;
    const std::optional<IndexCopies::CopyGroup> group = listedGroup(copies, groupID);
    const qint64 folded = group ? qint64(group->members.size()) - 1 : 0;

    const auto done = std::make_shared<IndexCopies::CopyUndo>();
    QCoro::Task<bool> writing = writeDecision(
        this, [library, groupID, keeperID, done] { *done = library->copies().keepCopies(groupID, keeperID); }, true);
    const bool written = co_await std::move(writing);
    if (!written) co_return;
    writeField(copies.undo).set(CopiesUndo{std::move(*done), foldedMessage(folded)});
    journalDecision(*this, QString::fromLatin1("keep"), folded + 1);
    QCoro::Task<void> tail = afterCopyDecision(false, true);
    co_await std::move(tail);
}

QCoro::Task<void> AppModel::notCopies(QString groupID) {
    const std::shared_ptr<Index> library = index();
    if (!library) co_return;
    const std::optional<IndexCopies::CopyGroup> group = listedGroup(copies, groupID);
    if (!group) co_return;
    DecisionSlot slot(this, groupID);
    if (!slot.taken()) co_return;

    // A member whose video is not loaded is remembered by its id.
    std::map<QString, QString> keys;
    const std::map<QString, NearCopies::Video>& known = copies.videos();
    for (const auto& member : group->members) {
        const auto video = known.find(member.first);
        keys[member.first] = video != known.end() ? video->second.pairKey() : QString::fromLatin1("id:") + member.first;
    }

    const auto done = std::make_shared<IndexCopies::CopyUndo>();
    QCoro::Task<bool> writing = writeDecision(
        this, [library, groupID, keys, done] { *done = library->copies().refuseCopies(groupID, keys); }, false);
    const bool written = co_await std::move(writing);
    if (!written) co_return;
    writeField(copies.undo).set(CopiesUndo{std::move(*done), refusedMessage()});
    journalDecision(*this, QString::fromLatin1("notCopies"), qint64(group->members.size()));
    QCoro::Task<void> tail = afterCopyDecision(false, false);
    co_await std::move(tail);
}

QCoro::Task<void> AppModel::copiesLater(QString groupID) {
    const std::shared_ptr<Index> library = index();
    if (!library) co_return;
    DecisionSlot slot(this, groupID);
    if (!slot.taken()) co_return;
    const std::optional<IndexCopies::CopyGroup> group = listedGroup(copies, groupID);

    const auto done = std::make_shared<IndexCopies::CopyUndo>();
    QCoro::Task<bool> writing =
        writeDecision(this, [library, groupID, done] { *done = library->copies().copiesLater(groupID); }, false);
    const bool written = co_await std::move(writing);
    if (!written) co_return;
    writeField(copies.undo).set(CopiesUndo{std::move(*done), laterMessage()});
    journalDecision(*this, QString::fromLatin1("later"), group ? qint64(group->members.size()) : 0);
    QCoro::Task<void> tail = afterCopyDecision(true, false);
    co_await std::move(tail);
}

QCoro::Task<void> AppModel::undoCopyDecision(std::optional<IndexCopies::CopyUndo> undo) {
    const std::shared_ptr<Index> library = index();
    if (!library) co_return;
    if (!undo && copies.undo()) undo = copies.undo()->u;
    if (!undo) co_return;
    DecisionSlot slot(this, undo->groupID);
    if (!slot.taken()) co_return;

    // On a failure the record stays, so the undo can be asked again.
    QCoro::Task<bool> writing =
        writeDecision(this, [library, record = *undo] { library->copies().undoCopies(record); }, false);
    const bool written = co_await std::move(writing);
    if (!written) co_return;
    journalDecision(*this, QString::fromLatin1("undo"), qint64(undo->rows.size()));
    writeField(copies.undo).set(std::nullopt);
    writeField(copies.current).set(undo->groupID);
    QCoro::Task<void> tail = afterCopyDecision(false, true);
    co_await std::move(tail);
}

QCoro::Task<void> AppModel::putCopiesBack(IndexCopies::CopyGroup group) {
    const std::shared_ptr<Index> library = index();
    if (!library) co_return;
    DecisionSlot slot(this, group.id);
    if (!slot.taken()) co_return;

    QCoro::Task<bool> writing =
        writeDecision(this, [library, groupID = group.id] { library->copies().putCopiesBack(groupID); }, false);
    const bool written = co_await std::move(writing);
    if (!written) co_return;
    journalDecision(*this, QString::fromLatin1("putBack"), qint64(group.members.size()));
    notice.set(putBackNotice());
    QCoro::Task<void> tail = afterCopyDecision(false, true);
    co_await std::move(tail);
}

QCoro::Task<void> AppModel::afterCopyDecision(bool advance, bool reloadModel) {
    const QPointer<AppModel> self(this);
    if (reloadModel) {
        // Finds moved between videos show at once.
        QCoro::Task<void> reloading = reload();
        co_await std::move(reloading);
        if (!self) co_return;
    }
    QCoro::Task<void> loading = loadCopies();
    co_await std::move(loading);
    if (!self) co_return;
    // The load has already moved `current` off a group that left the list.
    if (!advance && copies.current()) co_return;
    const std::vector<IndexCopies::CopyGroup> open = copies.openGroups();
    if (!open.empty())
        writeField(copies.current).set(open.front().id);
    else if (!copies.groups().empty())
        writeField(copies.current).set(copies.groups().front().id);
    else
        writeField(copies.current).set(std::nullopt);
}

}  // namespace sonark
