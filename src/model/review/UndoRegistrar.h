#pragma once

// The window's undo: an entry added under an action name that runs its
// handler when the user chooses Undo, until it is retired. The window fills
// it; the tool has none.

#include <QString>

#include <functional>

namespace sonark {

class UndoRegistrar {
public:
    virtual ~UndoRegistrar() = default;
    // Adds an entry; the token names it for retire().
    virtual qint64 add(const QString& name, std::function<void()> handler) = 0;
    // Takes the entry away; an unknown token does nothing.
    virtual void retire(qint64 token) = 0;
};

}  // namespace sonark
