// libFuzzer entry: the input goes to the sign-in record decoder, the error
// answer reader and the sign-in callback reader (ClientFuzzCheck.h aborts when
// one of them breaks).
#include "../ClientFuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    sonark::test::fuzzcheck::checkClientBytes(bytes);
    return 0;
}
