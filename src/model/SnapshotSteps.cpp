// The small steps of a snapshot: loading the finds, their release names, the
// source lookup, answers given meanwhile and the two meta values a reload reads.

#include "copies/ClipCopies.h"
#include "index/IndexFinds.h"
#include "index/SnapshotReads.h"
#include "model/AppModel.h"
#include "model/IndexUse.h"
#include "results/GroupingCatalog.h"

#include <cmath>

namespace sonark {

// A failed read of the clips gives an empty list and sets readError when one is passed. On success
// readError is left as it was, so the caller must start it empty to tell a failure from an empty
// index.
QList<Clip> AppModel::loadFinds(const Index& index, std::optional<int>* readError) {
    const QHash<QString, double> heardTwice = recordingsHeardTwice(index);
    QList<Clip> clips;
    try {
        const std::vector<Clip> read = index.finds().clips();
        clips = QList<Clip>(read.begin(), read.end());
    } catch (const std::exception& e) {
        if (readError) *readError = writeFailureCode(e);
    }
    return Grouping::firstHeardDates(foldClipCopies(clips), heardTwice);
}

FindList AppModel::fillReleaseNames(const QList<Clip>& clips, const QHash<QString, QString>& releaseName) {
    QList<Clip> named = clips;
    for (Clip& clip : named) {
        // A track without an entry yields an empty name, which clears any release name the clip
        // still carried.
        const QString name = releaseName.value(clip.trackID);
        if (clip.release != name) clip.release = name;
    }
    return FindList(named);
}

// When an id occurs twice, the first row wins.
QHash<QString, std::pair<QString, QString>> AppModel::sourcesByID(const QList<SourceRow>& sources) {
    QHash<QString, std::pair<QString, QString>> byID;
    for (const SourceRow& source : sources)
        if (!byID.contains(source.id)) byID.insert(source.id, {source.path, source.name});
    return byID;
}

std::pair<FindList, bool> AppModel::mergeGivenAnswers(FindList clips, const QHash<QString, GivenAnswer>& answers) {
    if (answers.isEmpty() || clips.isEmpty()) return {std::move(clips), false};
    // Found first, then written: only the chunks of the finds that take an
    // answer are copied, the rest stay shared with the groups built from them.
    QList<std::pair<qsizetype, GivenAnswer>> taken;
    for (qsizetype i = 0; i < clips.size(); ++i) {
        const Clip& clip = clips[i];
        const auto answer = answers.constFind(placeKey(clip) + u'\n' + clip.trackID);
        if (answer == answers.cend()) continue;
        // A differing state is taken whatever the times say; an equal state is taken only to move
        // the time forward. A clip updated at 20 ignores the same answer given at 10, but takes a
        // different one.
        if (answer->state != clip.state || clip.updatedAt < answer->at) taken.append({i, *answer});
    }
    if (taken.isEmpty()) return {std::move(clips), false};
    qsizetype next = 0;
    QList<qsizetype> positions;
    positions.reserve(taken.size());
    for (const auto& [i, given] : taken) positions.append(i);
    // The callback gets only the clip, so next pairs it with its answer. This relies on modifyAt
    // visiting the positions in the order listed, which is ascending here.
    clips.modifyAt(positions, [&](Clip& clip) {
        const GivenAnswer& given = taken[next++].second;
        clip.state = given.state;
        clip.updatedAt = given.at;
    });
    return {std::move(clips), true};
}

// Accepts only a finite number without surrounding whitespace: "12.5" gives 12.5, while " 12.5",
// "inf" and "nan" give none. The first checks also keep front() and back() off an empty string.
std::optional<double> AppModel::newSinceFromMeta(const std::optional<QString>& value) {
    if (!value || value->isEmpty() || value->front().isSpace() || value->back().isSpace()) return std::nullopt;
    bool ok = false;
    const double seconds = value->toDouble(&ok);
    if (!ok || !std::isfinite(seconds)) return std::nullopt;
    return seconds;
}

QString AppModel::scanLineForCatalog(QString line, bool hasTracks) {
    // The hint holds only while the catalog is empty, so it is cut out once tracks exist; the rest
    // of the line stays.
    if (hasTracks) line.remove(QStringLiteral(" · ready to match when you add tracks"));
    return line;
}

}  // namespace sonark
