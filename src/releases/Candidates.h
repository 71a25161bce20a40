#pragma once

// What the candidates resting on songs need besides the folder work's
// builders: the release artist of a remix made by someone else, and the note
// that warns about a track whose ISRC tag another catalog track of another
// length carries. Pure functions.

#include "core/ReleaseFacts.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <optional>

namespace sonark::ReleaseSuggester {

// Two tracks with one ISRC whose lengths differ by more than this cannot both
// be right: one of the tags is wrong.
inline constexpr double isrcClashSeconds = 2.0;

// The release artist of a remix by `name`: the name without the longest label
// artist it begins with (as a word), or the name itself when it is a label
// artist or begins with none. `label` holds folded names.
QString remixerName(const QString& name, const QSet<QString>& label);

// The positions in `all` of the tracks of each non-empty ISRC tag, as written,
// in catalog order.
QHash<QString, QList<qsizetype>> isrcIndex(const QList<ReleaseFacts>& all);

// "“A” has the ISRC of “B” (N s apart): check its tags." against the first
// other track of the catalog with exactly that ISRC and more than 2 s longer
// or shorter; none without such a track. `index`, when not empty, is
// isrcIndex(all).
std::optional<QString> isrcNote(const ReleaseFacts& track, const QList<ReleaseFacts>& all,
                                const QHash<QString, QList<qsizetype>>& index = {});

}  // namespace sonark::ReleaseSuggester
