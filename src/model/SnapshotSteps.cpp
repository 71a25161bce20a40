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

QList<Clip> AppModel::fillReleaseNames(QList<Clip> clips, const QHash<QString, QString>& releaseName) {
    for (Clip& clip : clips) {
        const QString name = releaseName.value(clip.trackID);
        if (clip.release != name) clip.release = name;
    }
    return clips;
}

QHash<QString, std::pair<QString, QString>> AppModel::sourcesByID(const QList<SourceRow>& sources) {
    QHash<QString, std::pair<QString, QString>> byID;
    for (const SourceRow& source : sources)
        if (!byID.contains(source.id)) byID.insert(source.id, {source.path, source.name});
    return byID;
}

std::pair<QList<Clip>, bool> AppModel::mergeGivenAnswers(QList<Clip> clips,
                                                         const QHash<QString, GivenAnswer>& answers) {
    bool changed = false;
    if (answers.isEmpty() || clips.isEmpty()) return {std::move(clips), changed};
    for (Clip& clip : clips) {
        const auto answer = answers.constFind(placeKey(clip) + u'\n' + clip.trackID);
        if (answer == answers.cend()) continue;
        if (answer->state != clip.state || clip.updatedAt < answer->at) {
            clip.state = answer->state;
            clip.updatedAt = answer->at;
            changed = true;
        }
    }
    return {std::move(clips), changed};
}

std::optional<double> AppModel::newSinceFromMeta(const std::optional<QString>& value) {
    if (!value || value->isEmpty() || value->front().isSpace() || value->back().isSpace()) return std::nullopt;
    bool ok = false;
    const double seconds = value->toDouble(&ok);
    if (!ok || !std::isfinite(seconds)) return std::nullopt;
    return seconds;
}

QString AppModel::scanLineForCatalog(QString line, bool hasTracks) {
    if (hasTracks) line.remove(QStringLiteral(" · ready to match when you add tracks"));
    return line;
}

}  // namespace sonark
