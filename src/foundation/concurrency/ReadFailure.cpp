/*
 * Each factory fixes the case and its description, and fills just the payload that case carries;
 * the rest stays empty or 0.
 */
#include "foundation/concurrency/ReadFailure.h"

#include <QString>

namespace sonark {

ReadFailure::ReadFailure(Case kind, std::string description, std::string note, double seconds)
    : Failure(std::move(description), "read"), case_(kind), note_(std::move(note)), seconds_(seconds) {}

ReadFailure ReadFailure::unreadable(std::string note) {
    return ReadFailure(Case::unreadable, "unreadable: " + note, note, 0);
}

ReadFailure ReadFailure::tooSlow(double seconds) {
    // QString::number adds no trailing zeros, so a limit of 12 reads "too slow: 12 s".
    return ReadFailure(Case::tooSlow, "too slow: " + QString::number(seconds).toStdString() + " s", {}, seconds);
}

ReadFailure ReadFailure::noSound() { return ReadFailure(Case::noSound, "no sound", {}, 0); }

ReadFailure ReadFailure::cancelled() { return ReadFailure(Case::cancelled, "cancelled", {}, 0); }

}  // namespace sonark
