#pragma once

#include "media/movie/MovieFailure.h"

#include <ostream>

namespace sonark {

// GoogleTest prints a failure by its text and code.
inline void PrintTo(const MovieFailure& f, std::ostream* os) { *os << '"' << f.what() << "\" (" << f.code() << ')'; }

}  // namespace sonark
