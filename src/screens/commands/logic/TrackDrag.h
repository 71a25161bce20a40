#pragma once

// What a track drag carries inside the window: the ids of the dragged tracks
// or songs, in order, as a JSON object with the one key "ids".
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace sonark::TrackDrag {

inline const QString mimeType = QStringLiteral("application/x-sonark-track-drag");

QByteArray encode(const QStringList& ids);
// None unless the bytes are a JSON object whose "ids" is an array of texts;
// other keys are ignored.
std::optional<QStringList> decode(const QByteArray& bytes);

}  // namespace sonark::TrackDrag
