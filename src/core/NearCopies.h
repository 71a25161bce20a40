#pragma once

// The vocabulary the library shares with the near-copy pass: what kind of copy
// a video looks like, the facts read from its movie file, and the keys under
// which pairs of videos are remembered.

#include <QString>
#include <QtGlobal>

#include <optional>

namespace sonark::NearCopies {

// What a member of a copy group looks like, stored as its text.
enum class Kind { original, whatsApp, screen, copy };

// "original", "whatsapp", "screen", "copy".
QString toText(Kind kind);
// Exact, case-sensitive; any other text gives none.
std::optional<Kind> kindFromText(const QString& text);

// What a movie file says about its picture and origin.
struct Facts {
    qint64 width = 0;    // displayed pixels; 0 when unknown
    qint64 height = 0;
    qint64 bitrate = 0;  // bits per second; 0 when unknown
    QString codec;
    QString make;
    QString model;
    // -1 not looked at yet, -2 looked at but unreadable, 0 no location, 1 or
    // more a location is recorded.
    qint64 hasLocation = -1;

    bool operator==(const Facts&) const = default;
};

// The key a video is remembered under in the refused and compared pairs. It
// survives the file being read again, moved or renamed: "key:" + its content
// key, else "cloud:" + its cloud id, else "id:" + its video id.
QString refusalKey(const QString& contentKey, const QString& cloudID, const QString& videoID);

// The order of texts the pair tables use (SQLite's own text order: UTF-8 bytes,
// which is code-point order, unlike QString's UTF-16 comparison).
bool textBefore(const QString& a, const QString& b);
// The two sides joined by "|", the smaller one first.
QString pairKey(const QString& a, const QString& b);

}  // namespace sonark::NearCopies
