// libFuzzer entry: the input is the head of an answer, fed line by line to
// the header-line collector. Any crash, overrun or undefined arithmetic is a
// finding; so is a collected field that breaks the collector's promises.
#include "HeaderLinesCheck.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
    sonark::HeaderLines lines;
    sonark::test::feedHeaderLines(lines, std::string_view(reinterpret_cast<const char*>(data), size));
    if (sonark::test::headerLinesFault(lines)) std::abort();
    return 0;
}
