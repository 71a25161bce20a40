#pragma once

#include "index/SQLiteDB.h"

#include <exception>

namespace sonark::detail {

// The SQLite result code of a failure, or -1 when it is not the connection's.
inline qint64 failureCode(const std::exception& e) {
    const auto* failure = dynamic_cast<const SQLiteDB::Failure*>(&e);
    return failure ? failure->resultCode() : -1;
}

}  // namespace sonark::detail
