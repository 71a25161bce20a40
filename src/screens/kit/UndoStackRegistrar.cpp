#include "screens/kit/UndoStackRegistrar.h"

#include "screens/kit/logic/Texts.h"

#include <QUndoCommand>

#include <algorithm>

namespace sonark::kit {

namespace {

class UndoEntryCommand final : public QUndoCommand {
public:
    UndoEntryCommand(const QString& name, UndoStackRegistrar* registrar, std::weak_ptr<bool> alive, qint64 token)
        : QUndoCommand(menuText(name)), registrar_(registrar), alive_(std::move(alive)), token_(token) {}

    // Pushed after the model did the work: nothing to do.
    void redo() override {}

    void undo() override {
        // Used once: the stack drops an obsolete command after its undo.
        setObsolete(true);
        if (alive_.lock()) registrar_->runUndo(token_);
    }

private:
    UndoStackRegistrar* registrar_;
    std::weak_ptr<bool> alive_;
    qint64 token_;
};

}  // namespace

UndoStackRegistrar::UndoStackRegistrar(QUndoStack* stack) : stack_(stack) {}

qint64 UndoStackRegistrar::add(const QString& name, std::function<void()> handler) {
    const qint64 token = nextToken_++;
    entries_.push_back({token, name, std::move(handler)});
    if (undoing_) scheduleRebuild();
    else if (stack_) stack_->push(new UndoEntryCommand(name, this, alive_, token));
    return token;
}

void UndoStackRegistrar::retire(qint64 token) {
    const auto found = std::find_if(entries_.begin(), entries_.end(), [token](const Entry& e) { return e.token == token; });
    if (found == entries_.end()) return;
    entries_.erase(found);
    if (undoing_) scheduleRebuild();
    else rebuild();
}

void UndoStackRegistrar::scheduleRebuild() {
    if (rebuildAfterUndo_ || !stack_) return;
    rebuildAfterUndo_ = true;
    QMetaObject::invokeMethod(
        stack_,
        [this, alive = std::weak_ptr<bool>(alive_)] {
            if (!alive.lock()) return;
            rebuildAfterUndo_ = false;
            rebuild();
        },
        Qt::QueuedConnection);
}

void UndoStackRegistrar::runUndo(qint64 token) {
    const auto found = std::find_if(entries_.begin(), entries_.end(), [token](const Entry& e) { return e.token == token; });
    if (found == entries_.end()) return;
    std::function<void()> handler = std::move(found->handler);
    entries_.erase(found);
    undoing_ = true;
    if (handler) handler();
    undoing_ = false;
}

void UndoStackRegistrar::rebuild() {
    if (!stack_) return;
    // Every entry on the stack was pushed and never undone, and pushing one
    // does nothing: the stack is laid again from the entries left.
    stack_->clear();
    for (const Entry& e : entries_) stack_->push(new UndoEntryCommand(e.name, this, alive_, e.token));
}

}  // namespace sonark::kit
