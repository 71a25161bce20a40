#pragma once

// The window's undo for the model: the model's undo entries on a QUndoStack,
// so Edit > Undo and Ctrl+Z show and run them. An entry does nothing when it
// is pushed (the model has already done the work); undoing it runs its handler
// once and takes it off the stack (there is no redo). An entry the model
// retires (its notice's Undo was used, or the work was put back another way)
// leaves the stack at once, so Ctrl+Z never spends a press on it.
#include "model/review/UndoRegistrar.h"

#include <QObject>
#include <QPointer>
#include <QUndoStack>

#include <functional>
#include <vector>

namespace sonark::kit {

class UndoStackRegistrar final : public UndoRegistrar {
public:
    explicit UndoStackRegistrar(QUndoStack* stack);

    qint64 add(const QString& name, std::function<void()> handler) override;
    void retire(qint64 token) override;

    // The stack the entries live on (the Edit menu's Undo and Redo).
    QUndoStack* stack() const { return stack_; }

    // Entries still on the stack (tests).
    std::size_t entries() const { return entries_.size(); }

    // Called by an entry's undo (the stack's command).
    void runUndo(qint64 token);

private:
    struct Entry {
        qint64 token;
        QString name;
        std::function<void()> handler;
    };
    void rebuild();
    void scheduleRebuild();

    QPointer<QUndoStack> stack_;
    std::vector<Entry> entries_;
    qint64 nextToken_ = 1;
    // While a handler runs, the stack is inside undo(): its list cannot change
    // until that returns, so an add or a retire then rebuilds it afterwards.
    bool undoing_ = false;
    bool rebuildAfterUndo_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace sonark::kit
