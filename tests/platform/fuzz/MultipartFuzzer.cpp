// libFuzzer entry: the input carries requested ranges, an expected length, a
// Content-Type and a body (see MultipartCheck.h), run through the boundary
// finder, the parser and the slicer. Any crash, overrun or undefined
// arithmetic is a finding; so is a slice or part of the wrong length.
#include "MultipartCheck.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
    const auto input = sonark::test::readMultipartInput(std::string_view(reinterpret_cast<const char*>(data), size));
    if (sonark::test::multipartFault(input)) std::abort();
    return 0;
}
