#pragma once

#include <QString>

#include <optional>
#include <utility>

namespace sonark::LinkFootage {

// The source id and file key of a shared-link video id ("l:" + source id + ":"
// + key; the key may hold further ":"). None for any other id, or when either
// part is empty.
std::optional<std::pair<QString, QString>> splitVideoID(const QString& videoID);

// The id of a shared-link video: "l:" + source id + ":" + key, the form
// splitVideoID takes apart (a key holding ":" comes back whole).
QString videoID(const QString& sourceID, const QString& key);

}  // namespace sonark::LinkFootage
