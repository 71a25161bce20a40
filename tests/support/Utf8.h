#pragma once

#include <QString>

// A QString from a UTF-8 literal, for the tables of names in tests.
inline QString u8(const char* s) { return QString::fromUtf8(s); }
