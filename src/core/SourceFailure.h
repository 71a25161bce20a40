#pragma once

#include <QString>

#include <optional>

namespace sonark {

// An error that can say something about its whole source, not only the one
// video that met it: a remote failure that will meet every video of the
// source the same way. Mixed into the failure types that have such a text.
class SourceFailure {
public:
    virtual ~SourceFailure() = default;
    // The problem text for the source, or none when the failure concerns only
    // the one video.
    virtual std::optional<QString> sourceProblem() const = 0;
};

}  // namespace sonark
