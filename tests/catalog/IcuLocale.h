#pragma once

#include <unicode/locid.h>

namespace sonark::test {

// Sets ICU's default locale (which orders names the file manager's way) for as
// long as it lives, then puts the previous one back: tests of orders must not
// depend on the LANG they run under.
class IcuLocale {
public:
    explicit IcuLocale(const char* name) : previous_(icu::Locale::getDefault()) {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(icu::Locale(name), status);
    }
    ~IcuLocale() {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(previous_, status);
    }
    IcuLocale(const IcuLocale&) = delete;
    IcuLocale& operator=(const IcuLocale&) = delete;

private:
    icu::Locale previous_;
};

}  // namespace sonark::test
