#pragma once

#include "foundation/Journal.h"
#include "index/SQLiteDB.h"

#include <QString>

#include <exception>
#include <utility>

namespace sonark::detail {

// The SQLite result code of a failure, or -1 when it is not the connection's.
inline qint64 failureCode(const std::exception& e) {
    const auto* failure = dynamic_cast<const SQLiteDB::Failure*>(&e);
    return failure ? failure->resultCode() : -1;
}

// The one rule for failures the index tolerates: the operation answers with its
// fallback (or what it read before the failure) and leaves one journal line
// "index.readFailed" naming the operation and the SQLite code. A swallowed
// failure that leaves no trace is never right.
inline void noteTolerated(const char* what, const std::exception& e) {
    journal(QStringLiteral("index.readFailed"),
            {{QStringLiteral("what"), QString::fromLatin1(what)}, {QStringLiteral("code"), failureCode(e)}});
}

// The body's answer, or the fallback when it fails.
template <class T, class Body>
T tolerate(const char* what, T fallback, Body&& body) {
    try {
        return std::forward<Body>(body)();
    } catch (const std::exception& e) {
        noteTolerated(what, e);
        return fallback;
    }
}

// Runs the body; a failure ends it, keeping what it did before.
template <class Body>
void tolerate(const char* what, Body&& body) {
    try {
        std::forward<Body>(body)();
    } catch (const std::exception& e) {
        noteTolerated(what, e);
    }
}

}  // namespace sonark::detail
