#pragma once

#include <QLocale>

namespace sonark::test {

// Counts in texts are written with the locale's grouping; tests that compare
// English texts set the locale while they run.
struct EnglishLocale {
    EnglishLocale() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    ~EnglishLocale() { QLocale::setDefault(QLocale::c()); }
    EnglishLocale(const EnglishLocale&) = delete;
    EnglishLocale& operator=(const EnglishLocale&) = delete;
};

}  // namespace sonark::test
