// libFuzzer entry: the input is read both as a plan file and as a partial-read
// file (PartialPlanFuzzCheck.h aborts on a broken rule).
#include "../PartialPlanFuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    sonark::test::fuzzcheck::checkPlanAndPartialBytes(bytes);
    return 0;
}
