#pragma once

#include <exception>

namespace sonark {

// The error as type E, or null when it is of another type. The pointer lives
// as long as `error`.
template <class E>
const E* errorAs(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const E& e) {
        return &e;  // the exception object lives as long as `error`
    } catch (...) {
        return nullptr;
    }
}

}  // namespace sonark
