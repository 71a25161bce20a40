#pragma once

// The model's own stores into observed fields from code that is not a member
// of the model or of one of its sub-states: the task bodies and helpers of
// the model's operation files, and the model's tests, which arrange a state
// directly. Views never include this header: they read fields and call the
// model's operations.
//     writeField(self->notice).set(Notice::info(text));

#include "model/Observed.h"

#include <utility>

namespace sonark {

struct FieldWrites {
    template <class Obs, class V>
    static void set(Obs& field, V&& value) {
        field.set(std::forward<V>(value));
    }
    template <class Obs, class Fn>
    static void modify(Obs& field, Fn&& fn) {
        field.modify(std::forward<Fn>(fn));
    }

    // One field, open for a store.
    template <class Obs>
    class Writer {
    public:
        explicit Writer(Obs& field) : field_(field) {}
        void set(typename Obs::value_type value) const { FieldWrites::set(field_, std::move(value)); }
        template <class Fn>
        void modify(Fn&& fn) const {
            FieldWrites::modify(field_, std::forward<Fn>(fn));
        }

    private:
        Obs& field_;
    };
};

template <class T, class Field, Notify notify>
FieldWrites::Writer<Observed<T, Field, notify>> writeField(Observed<T, Field, notify>& field) {
    return FieldWrites::Writer<Observed<T, Field, notify>>(field);
}

}  // namespace sonark
