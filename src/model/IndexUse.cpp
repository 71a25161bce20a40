/*
 * Turns a caught exception into text for the user: a Failure's own wording, otherwise what() read
 * as UTF-8.
 */
#include "model/IndexUse.h"

#include "core/Failure.h"

namespace sonark {

QString failureText(const std::exception& e) {
    if (const auto* failure = dynamic_cast<const Failure*>(&e)) return QString::fromStdString(failure->userText());
    return QString::fromUtf8(e.what());
}

}  // namespace sonark
