// libFuzzer entry: the input is a whole listing file. Decoding must answer
// whatever the bytes; a state it accepts must write back to a file that reads
// the same (ListingFuzzCheck.h aborts otherwise).
#include "../ListingFuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    sonark::test::fuzzcheck::checkListingBytes(bytes);
    return 0;
}
