#pragma once

#include <functional>
#include <utility>

namespace sonark {

class AppModel;
class CopiesState;
class NotesState;
class ReleaseEditUI;
class NamingUpgradeUI;
class DropboxUI;
struct FieldWrites;

// Whatever owns observed fields: told, after the store, that one changed.
template <class Field>
class ObservedHost {
public:
    virtual void fieldChanged(Field field) = 0;

protected:
    ~ObservedHost() = default;
};

// How a field decides whether a write is a change.
enum class Notify {
    whenDifferent,  // compared by the value's own equality; an equal write is silent
    always,         // a type without a meaningful equality: every write notifies
};

// One observed field of a model that lives on the main thread: set() stores
// and tells the host only when the value differs (or always, for the fields
// that notify on every write); modify() changes the value in place and always
// tells. A field may have an after-store step, run on every store, changed or
// not.
//
// Read-only outside the model: anyone reads a field (get(), or calling it);
// only the model, its sub-states and the model's own operation files
// (through FieldWrites, "model/FieldWrites.h") store into one. A view changes
// the model through its operations, so that no write skips the steps that go
// with it (refreshing what is shown, the search's debounce).
template <class T, class Field, Notify notify = Notify::whenDifferent>
class Observed {
public:
    using value_type = T;

    Observed(ObservedHost<Field>* host, Field field) : host_(host), field_(field), value_() {}
    Observed(ObservedHost<Field>* host, Field field, T initial, std::function<void()> afterStore = {})
        : host_(host), field_(field), value_(std::move(initial)), afterStore_(std::move(afterStore)) {}
    Observed(const Observed&) = delete;
    Observed& operator=(const Observed&) = delete;

    const T& get() const { return value_; }
    const T& operator()() const { return value_; }
    Field field() const { return field_; }

private:
    friend class AppModel;
    friend class CopiesState;
    friend class NotesState;
    friend class ReleaseEditUI;
    friend class NamingUpgradeUI;
    friend class DropboxUI;
    friend struct FieldWrites;

    void set(T value) {
        bool changed = true;
        if constexpr (notify == Notify::whenDifferent) changed = !(value_ == value);
        value_ = std::move(value);
        if (afterStore_) afterStore_();
        if (changed) host_->fieldChanged(field_);
    }

    template <class Fn>
    void modify(Fn&& fn) {
        std::forward<Fn>(fn)(value_);
        if (afterStore_) afterStore_();
        host_->fieldChanged(field_);
    }

    ObservedHost<Field>* host_;
    Field field_;
    T value_;
    std::function<void()> afterStore_;
};

}  // namespace sonark
