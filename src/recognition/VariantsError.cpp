/*
 * Turns a copy's failure code into the message and dotted identifier its Failure base is built
 * from.
 */
#include "recognition/VariantsError.h"

#include <string>

namespace sonark {

namespace {

std::string textOf(VariantsError::Code code) {
    switch (code) {
    case VariantsError::Code::noOutputBuffer: return "The output buffer of a copy could not be made.";
    case VariantsError::Code::cameOutEmpty: return "variant came out empty";
    }
    // Reached only by a value cast to Code that matches no enumerator.
    return {};
}

}  // namespace

// cameOutEmpty gives "Variants.2"; domain() is static, so calling it before the base exists is
// fine.
VariantsError::VariantsError(Code code)
    : Failure(textOf(code), std::string(domain()) + "." + std::to_string(static_cast<int>(code))), code_(code) {}

}  // namespace sonark
