#pragma once

#include <stdexcept>
#include <string>

namespace sonark {

// The one base of every error the program raises. It carries the sentence a
// user may be shown (also what()) and, where the failure is journaled, a short
// code for the journal line. Subsystems derive their own failures from it.
class Failure : public std::runtime_error {
public:
    explicit Failure(std::string userText, std::string code = {})
        : std::runtime_error(userText), userText_(std::move(userText)), code_(std::move(code)) {}

    const std::string& userText() const noexcept { return userText_; }
    const std::string& code() const noexcept { return code_; }

private:
    std::string userText_;
    std::string code_;
};

}  // namespace sonark
