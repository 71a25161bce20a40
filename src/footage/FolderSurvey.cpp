/*
 * Runs one real walk with counting callbacks to foretell what adding a folder would leave out, and
 * turns the counts into words. The callbacks fill a single result while the walk runs; a set of
 * place keys shared with a second pass over the known places keeps a folder from being counted
 * twice. The wording functions then work on the finished counts alone: one names a reason, one
 * joins the names, one adds the total.
 */
#include "footage/FolderSurvey.h"

#include "foundation/Wording.h"
#include "foundation/concurrency/Clock.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QSet>

namespace sonark::FolderWalker {

namespace {

// The clock is read only every this many items, so that a survey of a whole
// disk costs almost nothing beyond the walk.
constexpr qint64 clockEvery = 256;

}  // namespace

Survey survey(const QString& root, Kind kind, const Places& places, const std::function<bool()>& stop,
              double timeLimit, const OpenFolder& openFolder) {
    Survey result;
    QSet<QString> seen;
    const std::shared_ptr<Clock> clock = Clock::shared();
    const double deadline = clock->awake() + timeLimit;
    qint64 calls = 0;
    // Counts by key, not by spelling, so a place that both the walk and the later loop report adds
    // 1. The first three names per reason stay as examples.
    const auto countSkip = [&](Skip skip, const QString& key, const QString& example) {
        if (seen.contains(key)) return;
        seen.insert(key);
        result.skipped[skip] += 1;
        QStringList& names = result.examples[skip];
        if (names.size() < 3) names << example;
    };

    Options options;
    options.kind = kind;
    options.places = places;
    options.openFolder = openFolder;
    options.stop = [&] {
        ++calls;
        // With a step of 256, calls 1 to 255 pass without a look at the clock, so a folder with
        // fewer visible items never hits the time limit.
        if (calls % clockEvery == 0 && clock->awake() > deadline) {
            result.complete = false;
            return true;
        }
        // A stop asked for by the caller also ends the walk, but only the time limit clears
        // `complete`.
        return stop ? stop() : false;
    };
    options.onSkip = [&](Skip skip, const QString& folder) {
        countSkip(skip, keyOf(folder), QFileInfo(folder).fileName());
    };
    options.onFolder = [&](const QString&) { ++result.folders; };
    result.files = walk(root, options).size();

    // Places the walk does not meet (hidden folders are never enumerated).
    const QString rootKey = keyOf(QDir::cleanPath(QFileInfo(root).absoluteFilePath()));
    // The closing slash keeps siblings out: for root /media/a the prefix /media/a/ does not match
    // /media/ab. Root "/" already ends in one.
    const QString prefix = rootKey == u"/" ? rootKey : rootKey + u'/';
    for (const auto& [key, skip] : places.empty() ? defaultPlaces() : keyedPlaces(places)) {
        // The default places name folders that many systems lack, hence the look on disk before
        // counting.
        if (!key.startsWith(prefix) || !QFileInfo::exists(key)) continue;
        countSkip(skip, key, key.mid(key.lastIndexOf(u'/') + 1));
    }
    return result;
}

QString label(Skip skip, qint64 count) {
    const QString n = QString::number(count);
    const bool one = count == 1;
    switch (skip) {
    case Skip::library: return one ? QStringLiteral("Library") : n + QStringLiteral(" Library folders");
    case Skip::system: return QStringLiteral("the System folder");
    case Skip::trash: return one ? QStringLiteral("the Trash") : n + QStringLiteral(" Trash folders");
    case Skip::appData: return QStringLiteral("Sonark's own data");
    case Skip::marked: return n + QStringLiteral(" marked .sonark-skip");
    case Skip::exports:
        return one ? QStringLiteral("1 folder of Sonark exports") : n + QStringLiteral(" folders of Sonark exports");
    case Skip::codeProject:
        return one ? QStringLiteral("1 code project (git)") : n + QStringLiteral(" code projects (git)");
    case Skip::buildOutput:
        return one ? QStringLiteral("1 Xcode build folder") : n + QStringLiteral(" Xcode build folders");
    case Skip::codeAndCaches:
        return one ? QStringLiteral("1 folder of code or caches") : n + QStringLiteral(" folders of code and caches");
    }
    return {};
}

std::optional<QString> summary(const std::map<Skip, qint64>& counts) {
    QStringList labels;
    // Goes through the fixed order of reasons instead of the map's, which also drops reasons whose
    // count is 0.
    for (const Skip skip : allSkips()) {
        const auto it = counts.find(skip);
        if (it != counts.end() && it->second >= 1) labels << label(skip, it->second);
    }
    if (labels.isEmpty()) return std::nullopt;
    return listInWords(labels);
}

std::optional<QString> countLine(const std::map<Skip, qint64>& counts, bool complete) {
    const std::optional<QString> text = summary(counts);
    if (!text) return std::nullopt;
    // For counts of 1 trash and 3 codeProject the total is 4, and an unfinished survey puts "at
    // least" before it.
    qint64 total = 0;
    for (const auto& [skip, count] : counts) total += count;
    return *text + QStringLiteral(": ") + (complete ? QString() : QStringLiteral("at least ")) +
           QLocale().toString(total) + (total == 1 ? QStringLiteral(" folder") : QStringLiteral(" folders")) +
           QStringLiteral(" in all");
}

}  // namespace sonark::FolderWalker
