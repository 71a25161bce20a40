#pragma once

#include "core/Failure.h"

namespace sonark::DropboxMoment {

// Why a moment of a Dropbox video cannot be streamed or cut without reading
// the whole file.
class Failure : public sonark::Failure {
public:
    enum class Case {
        fragmented,   // a streaming-format movie: its index is spread through the file
        unsupported,  // a container or layout the moment reader does not know
        tooBig,       // its index is larger than a moment may read
        notMovie,     // not a movie at all
    };

    explicit Failure(Case c);
    Case which() const noexcept { return case_; }

private:
    Case case_;
};

}  // namespace sonark::DropboxMoment
