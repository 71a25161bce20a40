// libFuzzer entry: the input is read as a link listing file
// (LinkListingFuzzCheck.h aborts on a broken round trip).
#include "../LinkListingFuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
    sonark::test::fuzzcheck::checkLinkListingBytes(
        QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
    return 0;
}
