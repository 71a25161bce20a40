// The link listings in memory and on disk: the file's JSON, load, save,
// move, forget, the files of link videos and the walking counts.
#include "links/LinkListing.h"

#include "core/FileNames.h"
#include "dropbox/listing/DropboxListing.h"
#include "foundation/Files.h"
#include "foundation/Journal.h"
#include "foundation/MacPaths.h"
#include "links/LinkSecrets.h"
#include "links/LinkTraffic.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <cmath>
#include <sys/stat.h>
#include <unistd.h>

namespace sonark::links {

namespace listing_file {

using dropbox::DropboxListing::writeListingDate;
using dropbox::DropboxListing::writeListingString;

// Each JSON object being written needs its own `first` flag, true before its first key; the nested
// walk object therefore has a separate one.
void key(QByteArray& out, const char* name, bool& first) { dropbox::DropboxListing::writeListingKey(out, name, first); }

// A JSON array of texts (a list in its order, a set in any).
template <class Texts>
void textArray(QByteArray& out, const Texts& texts) {
    // Two texts give ["a","b"], and an empty list gives [], so the key is still written with a
    // valid value.
    out += '[';
    bool first = true;
    for (const QString& s : texts) {
        if (!first) out += ',';
        first = false;
        writeListingString(out, s);
    }
    out += ']';
}

bool video(QByteArray& out, const LinkListing::Video& v) {
    bool first = true;
    out += '{';
    key(out, "id", first);
    writeListingString(out, v.id);
    key(out, "name", first);
    writeListingString(out, v.name);
    key(out, "relPath", first);
    writeListingString(out, v.relPath);
    key(out, "size", first);
    out += QByteArray::number(v.size);
    if (v.modified) {
        key(out, "modified", first);
        // A false answer leaves an unclosed object in `out`, so the caller must throw the whole
        // buffer away.
        if (!writeListingDate(out, *v.modified)) return false;
    }
    if (v.rev) {
        key(out, "rev", first);
        writeListingString(out, *v.rev);
    }
    if (v.contentHash) {
        key(out, "contentHash", first);
        writeListingString(out, *v.contentHash);
    }
    out += '}';
    return true;
}

// --- reading: each reader answers false when the value does not decode ---

bool readText(const QJsonValue& value, QString& into) {
    // The type is tested first because toString turns a number or an object into an empty text,
    // which would pass for a real value.
    if (!value.isString()) return false;
    into = value.toString();
    return true;
}

bool readFlag(const QJsonValue& value, bool& into) {
    if (!value.isBool()) return false;
    into = value.toBool();
    return true;
}

// An absent key or a null is no date.
bool readDate(const QJsonObject& object, const char* name, std::optional<double>& into) {
    // The file counts seconds from 2001 and memory from 1970, so a stored 0 becomes
    // seconds1970To2001. An absent date leaves `into` as it was and still counts as success.
    const QJsonValue value = object.value(QLatin1String(name));
    if (value.isUndefined() || value.isNull()) return true;
    if (!value.isDouble() || !std::isfinite(value.toDouble())) return false;
    into = value.toDouble() + seconds1970To2001;
    return true;
}

bool readOptionalText(const QJsonObject& object, const char* name, std::optional<QString>& into) {
    const QJsonValue value = object.value(QLatin1String(name));
    if (value.isUndefined() || value.isNull()) return true;
    // Reading into a local text first means a value of the wrong type leaves `into` untouched.
    QString text;
    if (!readText(value, text)) return false;
    into = std::move(text);
    return true;
}

// An absent key adds nothing and succeeds, and repeated texts collapse into one. A single item
// that is not a text fails the whole set, though the items before it are already inserted.
bool readSet(const QJsonObject& object, const char* name, QSet<QString>& into) {
    const QJsonValue value = object.value(QLatin1String(name));
    if (value.isUndefined() || value.isNull()) return true;
    if (!value.isArray()) return false;
    for (const QJsonValue& item : value.toArray()) {
        QString s;
        if (!readText(item, s)) return false;
        into.insert(std::move(s));
    }
    return true;
}

// A whole number of bytes within 64 bits, exactly.
bool readSize(const QJsonValue& value, qint64& into) {
    if (!value.isDouble()) return false;
    const double d = value.toDouble();
    // The test is written as a negated range so that a NaN, which fails every comparison, is
    // refused too. The range keeps the conversion to 64 bits defined, and the second half refuses
    // fractions such as 1.5.
    if (!(d >= -9.0e18 && d <= 9.0e18) || std::trunc(d) != d) return false;
    // A double holds whole numbers exactly only up to 2^53, so 9007199254740993 would come out one
    // lower. toInteger takes the number as parsed; the converted double is only its fallback.
    into = value.toInteger(qint64(d));
    return true;
}

bool readVideo(const QJsonValue& value, LinkListing::Video& v) {
    if (!value.isObject()) return false;
    const QJsonObject o = value.toObject();
    // The chain stops at the first field that does not decode and leaves `v` partly filled, so a
    // caller must drop it on false. Id, name, relative path and size are required; the other three
    // may be absent.
    return readText(o.value(QLatin1String("id")), v.id) && readText(o.value(QLatin1String("name")), v.name) &&
           readText(o.value(QLatin1String("relPath")), v.relPath) && readSize(o.value(QLatin1String("size")), v.size) &&
           readDate(o, "modified", v.modified) && readOptionalText(o, "rev", v.rev) &&
           readOptionalText(o, "contentHash", v.contentHash);
}

bool readWalk(const QJsonValue& value, LinkListing::Walk& w) {
    if (!value.isObject()) return false;
    const QJsonObject o = value.toObject();
    const QJsonValue pending = o.value(QLatin1String("pending"));
    if (!pending.isUndefined() && !pending.isNull()) {
        if (!pending.isArray()) return false;
        // A stored list replaces whatever a new Walk starts with, even when the stored one is
        // empty. An absent key leaves that start as it is.
        w.pending.clear();
        for (const QJsonValue& item : pending.toArray()) {
            QString s;
            if (!readText(item, s)) return false;
            w.pending << s;
        }
    }
    const QJsonValue complete = o.value(QLatin1String("complete"));
    if (!complete.isUndefined() && !complete.isNull() && !readFlag(complete, w.complete)) return false;
    return readSet(o, "visited", w.visited) && readSet(o, "seen", w.seen) && readSet(o, "skipped", w.skipped);
}

}  // namespace listing_file

LinkListing::State LinkListing::State::fresh(const QString& hash) {
    State s;
    s.hash = hash;
    return s;
}

dropbox::LinkFile LinkListing::File::linkFile() const {
    // The values go in by position and several are texts, so a swapped pair could still compile.
    return dropbox::LinkFile{link.url, link.password, sourceID, id, name, path, rev, size};
}

// The defaults are filled in before parts_ is built, so later code calls the clock, folder and
// journal without checks. Secrets and traffic may stay null and are tested at each use.
LinkListing::LinkListing(Parts parts) : parts_([&] {
    if (!parts.clock) parts.clock = Clock::shared();
    if (!parts.dataFolder) parts.dataFolder = [] { return MacPaths::base(); };
    if (!parts.journal)
        parts.journal = [](const QString& event, const QVariantMap& fields) { sonark::journal(event, fields); };
    return std::move(parts);
}()) {}

QString LinkListing::fileName(const QString& key) {
    // The Dropbox listings' rule, with this file's own prefix and extension.
    QString name = dropbox::DropboxListing::fileName(key);
    // With the five characters gone, "x.json" becomes "link-x.link".
    name.chop(5);  // ".json"
    return QStringLiteral("link-") + name + QStringLiteral(".link");
}

std::optional<QByteArray> LinkListing::encode(const State& state) {
    using namespace listing_file;
    QByteArray out;
    // An estimate that spares regrowing the buffer: 10 videos reserve 3256 bytes. Longer output
    // still fits, as the array grows.
    out.reserve(256 + state.videos.size() * 300);
    bool first = true;
    out += '{';
    key(out, "hash", first);
    writeListingString(out, state.hash);
    key(out, "name", first);
    writeListingString(out, state.name);
    key(out, "isFolder", first);
    out += state.isFolder ? "true" : "false";
    key(out, "videos", first);
    out += '{';
    bool firstVideo = true;
    for (auto it = state.videos.cbegin(); it != state.videos.cend(); ++it) {
        if (!firstVideo) out += ',';
        firstVideo = false;
        writeListingString(out, it.key());
        out += ':';
        // One date that cannot be written voids the whole encoding, so save never stores a listing
        // cut off in the middle.
        if (!video(out, it.value())) return std::nullopt;
    }
    out += '}';
    if (state.walk) {
        const Walk& w = *state.walk;
        key(out, "walk", first);
        bool firstWalk = true;
        out += '{';
        key(out, "pending", firstWalk);
        textArray(out, w.pending);
        key(out, "visited", firstWalk);
        textArray(out, w.visited);
        key(out, "seen", firstWalk);
        textArray(out, w.seen);
        key(out, "skipped", firstWalk);
        textArray(out, w.skipped);
        key(out, "complete", firstWalk);
        out += w.complete ? "true" : "false";
        out += '}';
    }
    // The pairs point at the state's own dates. An empty one gets no key at all, which decode
    // reads back as no date.
    const std::pair<const char*, const std::optional<double>*> dates[] = {
        {"listedAt", &state.listedAt}, {"checkedAt", &state.checkedAt}, {"expires", &state.expires}};
    for (const auto& [name, date] : dates) {
        if (!*date) continue;
        key(out, name, first);
        if (!writeListingDate(out, **date)) return std::nullopt;
    }
    out += '}';
    return out;
}

std::optional<LinkListing::State> LinkListing::decode(const QByteArray& bytes) {
    using namespace listing_file;
    // Tested before parsing, so oversized input costs no parsing work.
    if (bytes.size() > largestFile) return std::nullopt;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
    const QJsonObject o = document.object();
    State s;
    // The hash is the one required key here, since without it a listing cannot be matched to its
    // link. The others may be absent or null, but a wrong type refuses the whole file.
    if (!readText(o.value(QLatin1String("hash")), s.hash)) return std::nullopt;
    const QJsonValue name = o.value(QLatin1String("name"));
    if (!name.isUndefined() && !name.isNull() && !readText(name, s.name)) return std::nullopt;
    const QJsonValue folder = o.value(QLatin1String("isFolder"));
    if (!folder.isUndefined() && !folder.isNull() && !readFlag(folder, s.isFolder)) return std::nullopt;
    const QJsonValue videos = o.value(QLatin1String("videos"));
    if (!videos.isUndefined() && !videos.isNull()) {
        if (!videos.isObject()) return std::nullopt;
        const QJsonObject map = videos.toObject();
        s.videos.reserve(map.size());
        for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
            Video v;
            // One bad video refuses the whole listing; leaving it out would give a shorter list
            // that looks complete.
            if (!readVideo(it.value(), v)) return std::nullopt;
            s.videos.insert(it.key(), std::move(v));
        }
    }
    const QJsonValue walk = o.value(QLatin1String("walk"));
    if (!walk.isUndefined() && !walk.isNull()) {
        Walk w;
        if (!readWalk(walk, w)) return std::nullopt;
        s.walk = std::move(w);
    }
    if (!readDate(o, "listedAt", s.listedAt) || !readDate(o, "checkedAt", s.checkedAt) ||
        !readDate(o, "expires", s.expires))
        return std::nullopt;
    return s;
}

QString LinkListing::folderPath() const { return parts_.dataFolder() + QStringLiteral("/Dropbox Listings"); }

QString LinkListing::fileURL(const QString& key, const std::optional<QString>& folder) const {
    // This path is also the key of the listings in memory, so one source saved in two folders has
    // two separate entries.
    return folder.value_or(folderPath()) + u'/' + fileName(key);
}

namespace listing_file {

bool isFolder(const QString& path, bool followLink) {
    struct stat status {};
    const QByteArray name = fileSystemName(path);
    // stat looks at what a symbolic link points to, lstat at the link itself. A link to a folder
    // therefore counts as a folder only with followLink, and a path that does not exist never
    // does.
    return (followLink ? ::stat(name.constData(), &status) : ::lstat(name.constData(), &status)) == 0 &&
           S_ISDIR(status.st_mode);
}

}  // namespace listing_file

std::optional<LinkListing::State> LinkListing::load(const QString& key) {
    const QString path = fileURL(key);
    {
        std::lock_guard guard(memoryLock_);
        // Memory answers first, without looking at the disk. The caller gets a copy, so it can go
        // on using the listing after the lock is released.
        if (const auto hit = states_.constFind(path); hit != states_.cend()) return *hit;
    }
    // A link in the listings folder's place is never followed.
    if (!listing_file::isFolder(folderPath(), false)) return std::nullopt;
    std::optional<State> state;
    {
        // The memory lock is free while the disk is read, so listings already in memory stay
        // available to other threads.
        std::lock_guard guard(fileLock_);
        QFile file(path);
        // The size is checked before readAll, so an oversized file is never pulled into memory. A
        // read error drops the bytes, as they may be only part of the file.
        if (file.open(QIODevice::ReadOnly) && file.size() <= largestFile) {
            const QByteArray bytes = file.readAll();
            if (file.error() == QFileDevice::NoError) state = decode(bytes);
        }
    }
    // A failed load is not remembered, so the next call tries the file again.
    if (!state) return std::nullopt;
    std::lock_guard guard(memoryLock_);
    states_.insert(path, *state);
    return state;
}

void LinkListing::save(const State& state, const QString& key, const std::optional<QString>& folder) {
    const QString place = folder.value_or(folderPath());
    // A listing never makes a data folder that was removed again.
    if (!listing_file::isFolder(QFileInfo(place).path(), true)) return;
    const QString path = fileURL(key, place);
    {
        std::lock_guard guard(memoryLock_);
        // Memory takes the new state before the file is written, so this run works with it even
        // when encoding or writing fails.
        states_.insert(path, state);
    }
    const std::optional<QByteArray> bytes = encode(state);
    if (!bytes) return;
    // A link (or a file) in the folder's place is removed as such, never
    // followed, and the folder made again for us alone.
    const QByteArray name = fileSystemName(place);
    struct stat status {};
    if (::lstat(name.constData(), &status) == 0 && !S_ISDIR(status.st_mode)) ::unlink(name.constData());
    files::makePrivateFolder(place);
    std::lock_guard guard(fileLock_);
    QSaveFile file(path);
    // QSaveFile writes to a temporary file and puts it in place on commit, so a reader finds
    // either the old listing or the new one, never half of one. A short write is cancelled and
    // leaves the old file standing.
    if (file.open(QIODevice::WriteOnly) && file.write(*bytes) == bytes->size()) file.commit();
    else file.cancelWriting();
}

void LinkListing::move(const QString& oldKey, const QString& newKey) {
    if (oldKey == newKey) return;
    // load also brings in a listing that is only on disk. When there is none, nothing moves and
    // the new key keeps what it had.
    const std::optional<State> state = load(oldKey);
    if (!state) return;
    save(*state, newKey);
    const QString oldPath = fileURL(oldKey);
    {
        std::lock_guard guard(memoryLock_);
        states_.remove(oldPath);
        // Listings are keyed by path but counts by the source key, hence the two different
        // arguments. The count is dropped, not carried over to the new key.
        counts_.remove(oldKey);
    }
    std::lock_guard guard(fileLock_);
    QFile::remove(oldPath);
}

void LinkListing::forget(const QString& key) {
    const QString path = fileURL(key);
    {
        std::lock_guard guard(memoryLock_);
        states_.remove(path);
        counts_.remove(key);
    }
    {
        // The two locks are taken one after the other and never together, so threads in load,
        // save, move and forget cannot block each other by taking them in opposite orders.
        std::lock_guard guard(fileLock_);
        QFile::remove(path);
    }
    // Called with neither lock held, so the code behind these two may take its own time or locks
    // without holding up the listings.
    if (parts_.secrets) parts_.secrets->forget(key);
    if (parts_.traffic) parts_.traffic->forget(key);
}

std::optional<LinkListing::File> LinkListing::file(const QString& sourceID, const QString& videoID) {
    const std::optional<State> state = load(sourceID);
    if (!state) return std::nullopt;
    const auto video = state->videos.constFind(videoID);
    if (video == state->videos.cend()) return std::nullopt;
    if (!parts_.secrets) return std::nullopt;
    // The keyring is asked last, so a source without a listing or a video that is not in it gets
    // its answer without touching the secrets.
    std::optional<LinkRef> link = parts_.secrets->linkRef(sourceID);  // throws KeyringUnavailable
    if (!link) return std::nullopt;
    return File{std::move(*link), sourceID, video->id, video->name, video->relPath, video->rev.value_or(QString()),
                video->size};
}

void LinkListing::noteWalking(std::optional<int> count, const QString& key) {
    std::function<void()> changed;
    {
        std::lock_guard guard(memoryLock_);
        const auto present = counts_.constFind(key);
        const std::optional<int> before =
            present == counts_.cend() ? std::nullopt : std::optional<int>(*present);
        // An unchanged count ends here without a notice: 5 followed by 5 reports once, and
        // clearing a key that has no count reports nothing. That makes a routine clear after each
        // walk cheap.
        if (before == count) return;
        if (count) counts_.insert(key, *count);
        else counts_.remove(key);
        // The callback is copied under the lock but called after its release, because it may well
        // ask walkingCounts, which takes the same lock.
        changed = changed_;
    }
    if (changed) changed();
}

std::optional<int> LinkListing::walking(const QString& key) const {
    std::lock_guard guard(memoryLock_);
    const auto present = counts_.constFind(key);
    // None means that no count is noted; a noted 0 is a different answer.
    if (present == counts_.cend()) return std::nullopt;
    return *present;
}

QHash<QString, int> LinkListing::walkingCounts() const {
    std::lock_guard guard(memoryLock_);
    // The caller gets a copy taken at one moment, which later changes do not reach.
    return counts_;
}

void LinkListing::setChanged(std::function<void()> changed) {
    std::lock_guard guard(memoryLock_);
    // A noteWalking call that has already made its copy can still run the old callback after this
    // returns, so what that callback uses must live a little longer.
    changed_ = std::move(changed);
}

}  // namespace sonark::links
