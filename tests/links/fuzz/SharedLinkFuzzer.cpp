// libFuzzer entry: the input is read as pasted text (SharedLinkFuzzCheck.h
// aborts on a broken rule).
#include "../SharedLinkFuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
    sonark::test::fuzzcheck::checkPastedText(QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
    return 0;
}
