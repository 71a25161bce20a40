#pragma once

#include "core/NetworkFailure.h"

namespace sonark {

// The one table from a libcurl result (with the socket's errno where it tells
// more) to a network failure. curl's own error text is never kept: it quotes
// URLs, and temporary links are capabilities.
NetworkFailure::Code networkCodeForCurl(int curlCode, int osErrno = 0);

}  // namespace sonark
