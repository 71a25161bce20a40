#pragma once

#include "core/Failure.h"

namespace sonark {

// Every error of the signature engine: refused sound, unreadable signature
// bytes, bad slice arguments, a catalog that refuses a reference.
class SignatureFailure : public Failure {
public:
    explicit SignatureFailure(std::string userText, std::string code = "signature")
        : Failure(std::move(userText), std::move(code)) {}
};

}  // namespace sonark
