/*
 * Builds the reader's failures through small factories, one per case, all tagged "read" in the
 * base class; a detail that a case lacks stays empty or 0.
 */
#include "foundation/concurrency/WindowReaderFailure.h"

#include <QString>

namespace sonark::WindowReader {

Failure::Failure(Case kind, std::string description, std::string note, double seconds)
    : sonark::Failure(std::move(description), "read"), case_(kind), note_(std::move(note)), seconds_(seconds) {}

Failure Failure::unreadable(std::string note) {
    return Failure(Case::unreadable, "unreadable: " + note, note, 0);
}

Failure Failure::tooSlow(double seconds) {
    // The text rounds to six significant digits, so 12.3456789 reads "too slow: 12.3457 s" while
    // seconds_ keeps the full value.
    return Failure(Case::tooSlow, "too slow: " + QString::number(seconds).toStdString() + " s", {}, seconds);
}

Failure Failure::noSound() { return Failure(Case::noSound, "no sound", {}, 0); }

Failure Failure::cancelled() { return Failure(Case::cancelled, "cancelled", {}, 0); }

}  // namespace sonark::WindowReader
