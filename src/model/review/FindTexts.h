#pragma once

// The short texts the finds screen says about one find: where a copy lives,
// the shared link it came through, its correction, the fetch of a drag-out,
// and where the chosen clip stands in the list. They read only their
// arguments and the model's current lists; main thread.

#include "core/Rows.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace sonark {

class AppModel;

// "Photos library"; else the source's name (" / " and the folder when the
// file sits below the top), "via link · " before it for a shared link.
QString placeLine(const ClipCopy& place, const AppModel& model);
// The shared link's name when the find's first place lies in one ("a link"
// once the source is gone); none otherwise.
std::optional<QString> viaLinkName(const Clip& clip, const AppModel& model);
// "Confirmed by you · was …", "Matched by you · typed, no audio yet · was …",
// "Not it · moved to …", or none.
std::optional<QString> correctionLine(const Clip& clip, const AppModel& model);
// "Fetching for the drop · 42 %", the fraction held within 0 and 1.
QString handoutProgressText(double fraction);
// "3 of 12" at the first chosen id, else "1,204 clips".
QString clipPositionLabel(const QStringList& ids, const QSet<QString>& chosen);

}  // namespace sonark
