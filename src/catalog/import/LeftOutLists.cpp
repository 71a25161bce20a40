/*
 * Remembers, per tracks folder, which files an import left out, which the user asked for and which
 * were added anyway, and works out from this what still needs importing. Loads and saves share one
 * JSON layer, storedArray and store, over text values kept in the index. knownTrackFiles gathers
 * the catalog's tracks, and freshFiles uses them together with the stored left-out records to thin
 * out a plan. mergeLeftOut then combines the old list with the results of a plan and a run. Those
 * last two work on values alone, so keeping a merged list takes a separate call to saveLeftOut.
 */
#include "catalog/import/LeftOutLists.h"

#include "core/Text.h"
#include "index/Index.h"
#include "index/IndexTracks.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

#include <algorithm>
#include <cmath>

namespace sonark::CatalogImporter {

namespace {

QString leftOutKey(const QString& id) { return QStringLiteral("leftOutTracks.") + id; }
QString askedKey(const QString& id) { return QStringLiteral("tracksAsked.") + id; }
QString anywayKey(const QString& id) { return QStringLiteral("addAnyway.") + id; }

// A missing key, text that does not parse and JSON that is not an array all give none, so callers
// need only one fallback.
std::optional<QJsonArray> storedArray(const QString& key, const Index& index) {
    const std::optional<QString> value = index.meta(key);
    if (!value) return std::nullopt;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(value->toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isArray()) return std::nullopt;
    return document.array();
}

std::optional<QStringList> storedTexts(const QString& key, const Index& index) {
    const std::optional<QJsonArray> array = storedArray(key, index);
    if (!array) return std::nullopt;
    QStringList texts;
    for (const QJsonValue& value : *array) {
        // One element that is not text discards the whole list; a partly read list is never handed
        // on.
        if (!value.isString()) return std::nullopt;
        texts << value.toString();
    }
    return texts;
}

void store(const QString& key, const QJsonArray& array, Index& index) {
    if (array.isEmpty())
        index.setMeta(key, std::nullopt);
    else
        index.setMeta(key, QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact)));
}

}  // namespace

QList<LeftOut> loadLeftOut(const QString& sourceID, const Index& index) {
    const std::optional<QJsonArray> array = storedArray(leftOutKey(sourceID), index);
    if (!array) return {};
    QList<LeftOut> files;
    for (const QJsonValue& value : *array) {
        const std::optional<LeftOut> file = value.isObject() ? LeftOut::fromJson(value.toObject()) : std::nullopt;
        // All or nothing, as in storedTexts: one record that fromJson refuses makes the folder's
        // whole list read as empty.
        if (!file) return {};
        files << *file;
    }
    return files;
}

void saveLeftOut(const QString& sourceID, const QList<LeftOut>& files, Index& index) {
    QJsonArray array;
    for (const LeftOut& file : files) array.append(file.toJson());
    store(leftOutKey(sourceID), array, index);
}

QStringList loadAsked(const QString& sourceID, const Index& index) {
    return storedTexts(askedKey(sourceID), index).value_or(QStringList());
}

void saveAsked(const QString& sourceID, const QStringList& paths, Index& index) {
    store(askedKey(sourceID), QJsonArray::fromStringList(paths), index);
}

QSet<QString> addAnywayPaths(const QString& sourceID, const Index& index) {
    const QStringList paths = storedTexts(anywayKey(sourceID), index).value_or(QStringList());
    return QSet<QString>(paths.begin(), paths.end());
}

void saveAddAnyway(const QString& sourceID, const QSet<QString>& paths, Index& index) {
    // A QSet has no fixed order, so sorting makes equal sets store as the same text.
    QStringList sorted(paths.begin(), paths.end());
    std::sort(sorted.begin(), sorted.end(), text::plainLess);
    store(anywayKey(sourceID), QJsonArray::fromStringList(sorted), index);
}

KnownTrackFiles knownTrackFiles(const QString& sourceID, Index& index) {
    KnownTrackFiles known;
    try {
        for (const IndexTracks::TrackFileFacts& file : index.tracks().trackFiles()) {
            known.paths.insert(file.sourcePath);
            // The paths set spans the whole catalog, but the size table takes only this folder's
            // tracks, because freshFiles matches them by the end of their path, which could also
            // fit a file of another folder.
            if (file.folderID == sourceID) known.folderBySize[file.size].append(file.sourcePath);
        }
    } catch (const std::exception&) {
        return {};
    }
    return known;
}

QList<LeftOut> mergeLeftOut(const QList<LeftOut>& stored, const QList<LeftOut>& planned,
                            const std::optional<QSet<QString>>& walked, const QList<LeftOut>& runLeftOut,
                            const QSet<QString>& handled) {
    // Later records replace earlier ones; insertion order does not matter, the
    // result is sorted by path.
    QHash<QString, LeftOut> byPath;
    if (walked) {
        // Reading reasons are carried over because a plan judges by names and folders and cannot
        // find them again. Stored records with other reasons are dropped here, since the new plan
        // decides those afresh.
        for (const LeftOut& file : stored)
            if (isReadingReason(file.why) && walked->contains(file.relPath)) byPath.insert(file.relPath, file);
        for (const LeftOut& file : planned) byPath.insert(file.relPath, file);
    } else {
        for (const LeftOut& file : stored) byPath.insert(file.relPath, file);
    }
    // Handled paths must go before the run's records come in, because a file the run read and
    // refused is in both. If a.wav was added and b.wav was short, both are removed here and only
    // b.wav returns in the next step.
    for (const QString& path : handled) byPath.remove(path);
    for (const LeftOut& file : runLeftOut) byPath.insert(file.relPath, file);
    QList<LeftOut> merged = byPath.values();
    sortByPath(merged);
    return merged;
}

QList<Candidate> freshFiles(const QList<Candidate>& planned, const KnownTrackFiles& known,
                            const QList<LeftOut>& stored) {
    QHash<QString, LeftOut> readLeftOut;
    // Only verdicts that came from reading a file can spare reading it again; a file stored under
    // a name or folder reason is not held back by that record.
    for (const LeftOut& file : stored)
        if (isReadingReason(file.why)) readLeftOut.insert(file.relPath, file);
    QList<Candidate> fresh;
    for (const Candidate& file : planned) {
        // Import stores cleaned source paths, so the candidate's path is cleaned too before the
        // exact lookup.
        if (known.paths.contains(QDir::cleanPath(file.url))) continue;
        const auto left = readLeftOut.constFind(file.relPath);
        // Both size and time must match for the old verdict to hold. With a stored mtime of 100.0,
        // a file now at 100.4 is dropped, while one at 101.0 counts as changed and is tried again.
        if (left != readLeftOut.constEnd() && left->size == file.size && std::fabs(left->mtime - file.mtime) < 1.0)
            continue;
        const QStringList sameSize = known.folderBySize.value(file.size);
        // This catches tracks catalogued under another root, such as a folder that has moved. The
        // leading slash keeps the match on whole components: "Old/a.wav" fits "/music/Old/a.wav"
        // but not "/music/VeryOld/a.wav".
        const QString tail = u'/' + file.relPath;
        if (std::any_of(sameSize.begin(), sameSize.end(), [&](const QString& path) { return path.endsWith(tail); }))
            continue;
        fresh << file;
    }
    return fresh;
}

std::optional<QString> fileInFolder(const QString& root, const QString& relPath) {
    if (relPath.isEmpty() || relPath.startsWith(u'/') || relPath.contains(QChar(u'\0'))) return std::nullopt;
    const QStringList parts = relPath.split(u'/');
    // Whole components are compared, so a name such as "a..b.wav" passes. The check has to come
    // before cleanPath, which would resolve the ".." and hide it.
    if (parts.contains(QStringLiteral(".."))) return std::nullopt;
    return QDir::cleanPath(root + u'/' + relPath);
}

}  // namespace sonark::CatalogImporter
