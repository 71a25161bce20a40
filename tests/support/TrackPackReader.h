#pragma once

// A reader of track packs for the tests only (the program never reads one):
// parses the bytes back into a pack, so a test can compare values, and checks
// the layout on the way (sorted keys, every key present, lengths adding up to
// the file's length). Header-only: needs only the core layer.
#include "core/TrackPack.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <algorithm>

namespace sonark::test {

// The manifest's object keys are in sorted order at every level, in the text
// itself (QJsonObject would sort them on reading and hide a wrong order).
// Checks only that the keys of each object, as they appear, are ascending.
inline bool keysSortedInText(const QByteArray& json) {
    // A small scan of compact JSON: strings, objects and arrays.
    struct Frame {
        bool object;
        QString lastKey;
        bool expectKey;
    };
    QList<Frame> stack;
    qsizetype i = 0;
    while (i < json.size()) {
        const char c = json[i];
        if (c == '{') {
            stack.append({true, QString(), true});
            ++i;
        } else if (c == '[') {
            stack.append({false, QString(), false});
            ++i;
        } else if (c == '}' || c == ']') {
            stack.removeLast();
            ++i;
        } else if (c == ',') {
            if (!stack.isEmpty() && stack.last().object) stack.last().expectKey = true;
            ++i;
        } else if (c == '"') {
            qsizetype j = i + 1;
            while (j < json.size() && json[j] != '"') j += json[j] == '\\' ? 2 : 1;
            if (!stack.isEmpty() && stack.last().object && stack.last().expectKey) {
                const QString key = QString::fromUtf8(json.mid(i + 1, j - i - 1));
                if (!stack.last().lastKey.isNull() && !(stack.last().lastKey < key)) return false;
                stack.last().lastKey = key;
                stack.last().expectKey = false;
            }
            i = j + 1;
        } else {
            ++i;
        }
    }
    return true;
}

// The pack in the bytes; throws TrackPackFile::FormatError.
inline TrackPackFile::Pack readTrackPack(const QByteArray& bytes) {
    using TrackPackFile::FormatError;
    using Kind = FormatError::Kind;
    if (bytes.size() < 9 || !bytes.startsWith("SNKT")) throw FormatError(Kind::notAPack);
    const quint8 version = quint8(bytes[4]);
    if (version != 1) throw FormatError(Kind::unknownVersion, version);
    quint32 length = 0;
    for (int k = 0; k < 4; ++k) length |= quint32(quint8(bytes[5 + k])) << (8 * k);
    if (qint64(length) > bytes.size() - 9) throw FormatError(Kind::damaged);
    const QByteArray manifest = bytes.mid(9, length);
    if (!keysSortedInText(manifest)) throw FormatError(Kind::damaged);
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(manifest, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) throw FormatError(Kind::damaged);
    const QJsonObject root = doc.object();
    auto need = [](const QJsonObject& o, const QStringList& keys) {
        if (o.size() != keys.size()) throw FormatError(Kind::damaged);
        for (const QString& key : keys)
            if (!o.contains(key) || o.value(key).isNull()) throw FormatError(Kind::damaged);
    };
    need(root, {"createdAt", "engine", "from", "tracks"});

    TrackPackFile::Pack pack;
    pack.createdAt = root.value("createdAt").toDouble();
    pack.engine = root.value("engine").toInt();
    pack.from = root.value("from").toString();
    qint64 at = 9 + qint64(length);
    auto take = [&](qint64 n) {
        if (n < 0 || at + n > bytes.size()) throw FormatError(Kind::damaged);
        const QByteArray blob = bytes.mid(at, n);
        at += n;
        return blob;
    };
    for (const QJsonValue& value : root.value("tracks").toArray()) {
        const QJsonObject entry = value.toObject();
        need(entry, {"artist", "bytes", "copies", "duration", "excluded", "familyKey", "fileName", "release", "title",
                     "waveform"});
        TrackPackFile::Track track;
        track.title = entry.value("title").toString();
        track.artist = entry.value("artist").toString();
        track.release = entry.value("release").toString();
        track.familyKey = entry.value("familyKey").toString();
        track.fileName = entry.value("fileName").toString();
        track.duration = entry.value("duration").toDouble();
        track.excluded = entry.value("excluded").toBool();
        track.signature = take(entry.value("bytes").toInteger());
        for (const QJsonValue& c : entry.value("copies").toArray()) {
            const QJsonObject copyEntry = c.toObject();
            need(copyEntry, {"bytes", "family", "pitch", "rate"});
            track.copies.append({copyEntry.value("family").toString(), float(copyEntry.value("rate").toDouble()),
                                 float(copyEntry.value("pitch").toDouble()), take(copyEntry.value("bytes").toInteger())});
        }
        const qint64 waveform = entry.value("waveform").toInteger();
        if (waveform > 0) track.waveform = take(waveform);
        pack.tracks.append(track);
    }
    if (at != bytes.size()) throw FormatError(Kind::damaged);
    return pack;
}

}  // namespace sonark::test
