// libFuzzer entry: the input is read as a public key, a signature file and a
// release manifest. Any crash, overrun or undefined arithmetic is a finding;
// so is a value that breaks a reader's promises.
#include "CodeSignatureCheck.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    if (sonark::test::codeSignatureFault(bytes)) std::abort();
    return 0;
}
