// libFuzzer entry: the input goes to the link metadata reader
// (LinkMetaFuzzCheck.h aborts when it breaks).
#include "../LinkMetaFuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    sonark::test::fuzzcheck::checkLinkMetaBytes(bytes);
    return 0;
}
