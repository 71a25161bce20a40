// Folder keys, file names and the listing file's JSON.
#include "dropbox/listing/DropboxListing.h"

#include "core/Text.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <atomic>
#include <cmath>

namespace sonark::dropbox::DropboxListing {

namespace {

std::atomic<std::uint64_t> decoded{0};

// --- Writing ---

// A JSON string: quotes, backslashes and control characters escaped, the rest
// as UTF-8.
void writeJsonString(QByteArray& out, const QString& text) {
    static const char hex[] = "0123456789abcdef";
    out += '"';
    const QByteArray utf8 = text.toUtf8();
    for (const char c : utf8) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20) {
            out += "\\u00";
            out += hex[u >> 4];
            out += hex[u & 0xF];
        } else {
            out += c;
        }
    }
    out += '"';
}

// A date as seconds since 2001, exact to the double; false when not finite.
bool writeJsonDate(QByteArray& out, double seconds1970) {
    const double value = seconds1970 - seconds1970To2001;
    if (!std::isfinite(value)) return false;
    out += QByteArray::number(value, 'g', 17);
    return true;
}

void writeKey(QByteArray& out, const char* key, bool& first) {
    if (!first) out += ',';
    first = false;
    out += '"';
    out += key;
    out += "\":";
}

bool writeVideo(QByteArray& out, const Video& v) {
    bool first = true;
    out += '{';
    writeKey(out, "id", first);
    writeJsonString(out, v.id);
    writeKey(out, "name", first);
    writeJsonString(out, v.name);
    writeKey(out, "path", first);
    writeJsonString(out, v.path);
    writeKey(out, "display", first);
    writeJsonString(out, v.display);
    writeKey(out, "size", first);
    out += QByteArray::number(v.size);
    if (v.modified) {
        writeKey(out, "modified", first);
        if (!writeJsonDate(out, *v.modified)) return false;
    }
    if (v.rev) {
        writeKey(out, "rev", first);
        writeJsonString(out, *v.rev);
    }
    if (v.serverModified) {
        writeKey(out, "serverModified", first);
        if (!writeJsonDate(out, *v.serverModified)) return false;
    }
    if (v.contentHash) {
        writeKey(out, "contentHash", first);
        writeJsonString(out, *v.contentHash);
    }
    out += '}';
    return true;
}

// --- Reading ---

bool isAbsent(const QJsonValue& value) { return value.isUndefined() || value.isNull(); }

bool readText(const QJsonObject& object, QLatin1String key, QString& into) {
    const QJsonValue value = object.value(key);
    if (!value.isString()) return false;
    into = value.toString();
    return true;
}

bool readOptionalText(const QJsonObject& object, QLatin1String key, std::optional<QString>& into) {
    const QJsonValue value = object.value(key);
    if (isAbsent(value)) return true;
    if (!value.isString()) return false;
    into = value.toString();
    return true;
}

bool readOptionalDate(const QJsonObject& object, QLatin1String key, std::optional<double>& into) {
    const QJsonValue value = object.value(key);
    if (isAbsent(value)) return true;
    // JSON has no infinities; a number too large to hold is the wrong type.
    if (!value.isDouble() || !std::isfinite(value.toDouble())) return false;
    into = value.toDouble() + seconds1970To2001;
    return true;
}

// A whole number within 64 bits; anything else is the wrong type.
bool readInteger(const QJsonObject& object, QLatin1String key, qint64& into) {
    const QJsonValue value = object.value(key);
    if (!value.isDouble()) return false;
    const double d = value.toDouble();
    if (!(d >= -9.2e18 && d <= 9.2e18) || std::trunc(d) != d) return false;
    into = value.toInteger(static_cast<qint64>(d));
    return true;
}

std::optional<Video> readVideo(const QJsonValue& value) {
    if (!value.isObject()) return std::nullopt;
    const QJsonObject o = value.toObject();
    Video v;
    const bool ok = readText(o, QLatin1String("id"), v.id) && readText(o, QLatin1String("name"), v.name) &&
                    readText(o, QLatin1String("path"), v.path) && readText(o, QLatin1String("display"), v.display) &&
                    readInteger(o, QLatin1String("size"), v.size) &&
                    readOptionalDate(o, QLatin1String("modified"), v.modified) &&
                    readOptionalText(o, QLatin1String("rev"), v.rev) &&
                    readOptionalDate(o, QLatin1String("serverModified"), v.serverModified) &&
                    readOptionalText(o, QLatin1String("contentHash"), v.contentHash);
    if (!ok) return std::nullopt;
    return v;
}

}  // namespace

NotYet::NotYet() : Failure("This Dropbox folder has not been listed yet.", "notYet") {}

QString normalizedPath(const QString& path) { return text::lowercased(text::nfc(path)); }

QString normalizedFolder(const QString& folder) {
    return folder == u"/" ? QString() : normalizedPath(folder);
}

QString folderKey(const QString& folder) {
    const QByteArray digest =
        QCryptographicHash::hash(normalizedFolder(folder).toUtf8(), QCryptographicHash::Sha256);
    return QStringLiteral("l-") + QString::fromLatin1(digest.left(8).toHex());
}

QString fileName(const QString& key) {
    QString name;
    name.reserve(key.size() + 5);
    for (qsizetype i = 0; i < key.size();) {
        const char32_t c = key.at(i).isHighSurrogate() && i + 1 < key.size() && key.at(i + 1).isLowSurrogate()
                               ? QChar::surrogateToUcs4(key.at(i), key.at(i + 1))
                               : key.at(i).unicode();
        const qsizetype width = c > 0xFFFF ? 2 : 1;
        const bool keeps = c == u'-' || c == u'_' || QChar::isLetterOrNumber(c);
        if (keeps) name += key.mid(i, width);
        else name += u'_';
        i += width;
    }
    return name + QStringLiteral(".json");
}

QString partialKey(const QString& key) { return key + QStringLiteral("-partial"); }

std::optional<QByteArray> encode(const State& state) {
    QByteArray out;
    out.reserve(128 + state.videos.size() * 256);
    bool first = true;
    out += '{';
    writeKey(out, "folder", first);
    writeJsonString(out, state.folder);
    if (state.cursor) {
        writeKey(out, "cursor", first);
        writeJsonString(out, *state.cursor);
    }
    writeKey(out, "complete", first);
    out += state.complete ? "true" : "false";
    writeKey(out, "videos", first);
    out += '{';
    bool firstVideo = true;
    for (auto it = state.videos.cbegin(); it != state.videos.cend(); ++it) {
        if (!firstVideo) out += ',';
        firstVideo = false;
        writeJsonString(out, it.key());
        out += ':';
        if (!writeVideo(out, it.value())) return std::nullopt;
    }
    out += '}';
    if (state.listedAt) {
        writeKey(out, "listedAt", first);
        if (!writeJsonDate(out, *state.listedAt)) return std::nullopt;
    }
    if (state.problem) {
        writeKey(out, "problem", first);
        writeJsonString(out, *state.problem);
    }
    if (state.markers) {
        writeKey(out, "markers", first);
        out += '[';
        bool firstMarker = true;
        for (const QString& marker : *state.markers) {
            if (!firstMarker) out += ',';
            firstMarker = false;
            writeJsonString(out, marker);
        }
        out += ']';
    }
    out += '}';
    return out;
}

std::optional<State> decode(const QByteArray& bytes) {
    decoded.fetch_add(1, std::memory_order_relaxed);
    if (bytes.size() > largestFile) return std::nullopt;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
    const QJsonObject o = document.object();
    State s;
    if (!readText(o, QLatin1String("folder"), s.folder)) return std::nullopt;
    if (!readOptionalText(o, QLatin1String("cursor"), s.cursor)) return std::nullopt;
    const QJsonValue complete = o.value(QLatin1String("complete"));
    if (!complete.isBool()) return std::nullopt;
    s.complete = complete.toBool();
    const QJsonValue videos = o.value(QLatin1String("videos"));
    if (!videos.isObject()) return std::nullopt;
    const QJsonObject videoObjects = videos.toObject();
    s.videos.reserve(videoObjects.size());
    for (auto it = videoObjects.constBegin(); it != videoObjects.constEnd(); ++it) {
        std::optional<Video> v = readVideo(it.value());
        if (!v) return std::nullopt;
        s.videos.insert(it.key(), std::move(*v));
    }
    if (!readOptionalDate(o, QLatin1String("listedAt"), s.listedAt)) return std::nullopt;
    if (!readOptionalText(o, QLatin1String("problem"), s.problem)) return std::nullopt;
    const QJsonValue markers = o.value(QLatin1String("markers"));
    if (!isAbsent(markers)) {
        if (!markers.isArray()) return std::nullopt;
        QSet<QString> set;
        for (const QJsonValue& m : markers.toArray()) {
            if (!m.isString()) return std::nullopt;
            set.insert(m.toString());
        }
        s.markers = std::move(set);
    }
    return s;
}

std::uint64_t decodedFiles() { return decoded.load(std::memory_order_relaxed); }

}  // namespace sonark::dropbox::DropboxListing
