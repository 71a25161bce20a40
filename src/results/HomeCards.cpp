/*
 * Turns the counts of unread videos into short texts, with digits grouped by the default locale.
 */
#include "results/HomeCards.h"

#include <QLocale>

#include <array>
#include <utility>

namespace sonark::HomeCards {

QStringList notReadParts(const std::map<SkipGroup::Kind, qint64>& notRead) {
    using Kind = SkipGroup::Kind;
    // This array, not the map's key order, sets the order of the texts; a kind without a row here
    // is passed over.
    static const std::array<std::pair<Kind, const char*>, 4> parts{{
        {Kind::iCloudPhotos, " in iCloud only"},
        {Kind::onlineOnly, " online only"},
        {Kind::dropboxNotConnected, " waiting for Dropbox"},
        {Kind::notChosen, " not chosen"},
    }};
    QStringList texts;
    for (const auto& [kind, words] : parts) {
        const auto found = notRead.find(kind);
        if (found == notRead.end() || found->second <= 0) continue;
        texts << QLocale().toString(found->second) + QString::fromLatin1(words);
    }
    return texts;
}

}  // namespace sonark::HomeCards
