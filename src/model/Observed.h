#pragma once

#include <functional>
#include <utility>

namespace sonark {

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
template <class T, class Field, Notify notify = Notify::whenDifferent>
class Observed {
public:
    Observed(ObservedHost<Field>* host, Field field) : host_(host), field_(field), value_() {}
    Observed(ObservedHost<Field>* host, Field field, T initial, std::function<void()> afterStore = {})
        : host_(host), field_(field), value_(std::move(initial)), afterStore_(std::move(afterStore)) {}
    Observed(const Observed&) = delete;
    Observed& operator=(const Observed&) = delete;

    const T& get() const { return value_; }
    const T& operator()() const { return value_; }
    Field field() const { return field_; }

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

private:
    ObservedHost<Field>* host_;
    Field field_;
    T value_;
    std::function<void()> afterStore_;
};

}  // namespace sonark
