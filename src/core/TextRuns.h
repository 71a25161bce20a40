#pragma once

#include <QString>
#include <QStringList>

#include <unicode/utf16.h>

namespace sonark {

// The maximal runs of code points that `accepts` takes, in order: the words
// of a text under a rule of what a word character is.
template <typename Accepts>
QStringList runsOf(const QString& s, Accepts&& accepts) {
    QStringList runs;
    const auto* p = reinterpret_cast<const UChar*>(s.utf16());
    const int32_t n = int32_t(s.size());
    int32_t start = -1;
    for (int32_t i = 0; i < n;) {
        const int32_t at = i;
        UChar32 c;
        U16_NEXT(p, i, n, c);
        if (accepts(char32_t(c))) {
            if (start < 0) start = at;
        } else if (start >= 0) {
            runs.append(s.mid(start, at - start));
            start = -1;
        }
    }
    if (start >= 0) runs.append(s.mid(start));
    return runs;
}

}  // namespace sonark
