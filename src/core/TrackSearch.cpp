#include "core/TrackSearch.h"

#include "core/Text.h"

#include <unicode/utf16.h>

namespace sonark::TrackSearch {

QString fold(const QString& s) {
    const QString folded = text::lowercased(text::foldedForComparison(s));
    QString out;
    out.reserve(folded.size());
    const auto* p = reinterpret_cast<const UChar*>(folded.utf16());
    const int32_t n = int32_t(folded.size());
    bool gap = false;
    for (int32_t i = 0; i < n;) {
        const int32_t at = i;
        UChar32 c;
        U16_NEXT(p, i, n, c);
        if (!text::isAlphanumeric(char32_t(c))) {
            gap = true;
            continue;
        }
        if (gap && !out.isEmpty()) out.append(u' ');
        gap = false;
        out.append(QStringView(folded).mid(at, i - at));
    }
    return out;
}

}  // namespace sonark::TrackSearch
