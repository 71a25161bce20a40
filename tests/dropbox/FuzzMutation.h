#pragma once

// The mutation of the seeded fuzz twins: one to four edits of a seed (a byte
// replaced, a few removed, a piece inserted, the rest cut off), drawn from a
// fixed-seed generator so that a failure repeats.

#include <QByteArray>

#include <iterator>
#include <random>
#include <vector>

namespace sonark::test::fuzzcheck {

inline QByteArray mutated(QByteArray bytes, std::mt19937& random, const std::vector<QByteArray>& pieces) {
    const int edits = 1 + int(random() % 4);
    for (int i = 0; i < edits && !bytes.isEmpty(); ++i) {
        const qsizetype at = qsizetype(random() % bytes.size());
        switch (random() % 4) {
        case 0: bytes[at] = char(random() % 256); break;
        case 1: bytes.remove(at, 1 + qsizetype(random() % 8)); break;
        case 2: bytes.insert(at, pieces[random() % pieces.size()]); break;
        default: bytes.truncate(at); break;
        }
    }
    return bytes;
}

}  // namespace sonark::test::fuzzcheck
