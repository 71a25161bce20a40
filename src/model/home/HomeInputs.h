#pragma once

// The pure model of the Home screen: one record of facts about the library
// (`Inputs`) and the builders that turn it into everything the Home cards say.
// The builders read nothing but their arguments, keep no state, cannot fail
// and may run on any thread; the model fills the Inputs (AppModel::homeInputs)
// and performs the links the lines carry (AppModel::followHomeLink).

#include "index/IndexCounts.h"
#include "index/RuleUndone.h"
#include "index/SourceCount.h"
#include "model/AppModel.h"
#include "platform/PhotosLibrary.h"
#include "releases/ReleasePlan.h"
#include "results/HomeCards.h"
#include "results/HomeLink.h"
#include "results/HomeTone.h"
#include "results/SkipGroup.h"
#include "scan/ScanProgress.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <map>
#include <optional>

namespace sonark::HomeCards {

// One line of a card. `verb2` and `link2` are both present or both absent.
struct Line {
    QString id;  // unique within its list
    QString text;
    std::optional<QString> detail;
    std::optional<QString> verb;
    Link link;
    Tone tone = Tone::plain;
    std::optional<QString> verb2;
    std::optional<Link> link2;

    bool operator==(const Line&) const = default;

    // The spoken label: text, detail and verb, those present, joined by ", ".
    QString accessibilityLabel() const;
};

// A progress lane of the scanning card.
struct Lane {
    QString id;  // "local" or "remote"
    QString title;
    QString count;
    QString detail;
    double fraction = 0;  // 0...1
    bool done = false;

    bool operator==(const Lane&) const = default;
};

// The scanning card.
struct Scanning {
    QString eyebrow;
    QString headline;
    std::optional<QString> subtitle;
    QList<Lane> lanes;
    bool running = false;
    bool paused = false;
    QList<Line> buttons;

    bool operator==(const Scanning&) const = default;
};

// The first-run path of the welcome card.
struct Path {
    enum class State { done, now, next };
    struct Step {
        QString id;
        int number = 0;
        QString title;
        QString detail;
        State state = State::next;
        std::optional<QString> status;
        QList<Line> buttons;

        bool operator==(const Step&) const = default;
    };

    QString title;
    QList<Step> steps;

    bool operator==(const Path&) const = default;
};
QString toText(Path::State state);

// The whole Home model.
struct Cards {
    QString greeting;
    QList<Line> totals;
    Scanning scanning;
    QList<Line> needsYou;
    QList<Line> sources;
    QList<Line> actions;
    std::optional<Line> lastScan;
    bool firstRun = false;

    bool operator==(const Cards&) const = default;
};

// Done of total, of an import or a re-match.
struct Progress {
    qint64 done = 0;
    qint64 total = 0;

    bool operator==(const Progress&) const = default;
};

// The near copies waiting for review: copies and the keepers they copy.
struct CopiesPending {
    qint64 copies = 0;
    qint64 keepers = 0;

    bool operator==(const CopiesPending&) const = default;
};

using KindCounts = std::map<SkipGroup::Kind, qint64>;

// The facts the builders read. The defaults are those of `empty()` but for
// `now`, which `empty()` sets to the current moment.
struct Inputs {
    QDateTime now;                    // the moment the Inputs were made
    std::optional<QString> name;      // the user's first name
    IndexCounts::Counts counts;
    qint64 tracks = 0;
    qint64 tracksNotAdded = 0;        // files of the track folders not in the catalog yet
    qint64 releases = 0;
    qint64 newCount = 0;
    std::optional<double> newSince;   // seconds since 1970
    qint64 toReview = 0;
    qint64 failed = 0;                // videos whose reading failed for good
    QList<SourceRow> sources;
    std::map<QString, SourceCount> sourceCounts;
    std::map<QString, QString> leftOut;
    bool photosAllowed = true;        // read by no builder
    PhotosAccess photosAccess = PhotosAccess::full;
    bool photosWanted = false;        // the user asked for the photo library
    std::optional<QString> iCloudSoFar;
    bool dropboxConnected = false;
    std::optional<QString> dropboxName;
    QStringList dropboxLines;
    std::map<QString, QString> dropboxProblems;  // by source id
    qint64 wholeBytes = 0;
    qint64 wholeFiles = 0;
    qint64 woven = 0;
    qint64 wovenBytes = 0;
    bool wovenReadByItself = false;
    qint64 waitingForDropbox = 0;
    KindCounts notRead;
    std::map<QString, KindCounts> notReadBySource;
    qint64 onlineOnlyInDropbox = 0;
    QList<FolderSplit> releaseSplits;
    qint64 suggestedReleases = 0;
    std::optional<QString> suggestionReason;
    std::optional<RuleUndone> ruleUndone;
    ScanProgress scan;
    bool scanning = false;            // a scan engine exists
    bool paused = false;              // read by no builder
    std::optional<Progress> importing;
    std::optional<Progress> rematching;
    std::optional<QString> lastScanLine;
    bool pathDone = true;
    std::optional<QString> firstFind;
    std::optional<int> indexReadProblem;  // SQLite result code
    std::optional<EngineUpgradeState> engineUpgrade;
    std::optional<CopiesPending> copies;
    // Whether the photo library, Dropbox and shared links can be used on this
    // system at all; a port that is not there offers nothing.
    bool photosAvailable = true;
    bool dropboxAvailable = true;
    bool linksAvailable = true;

    bool operator==(const Inputs&) const = default;

    static Inputs empty();
};

// --- Part of the header, the sources, the actions and the assembly ---------

Cards build(const Inputs& inputs);
// "Good morning", "Good afternoon" or "Good evening" by the hour of `now`,
// then ", " and the name when there is one.
QString greetingFor(const QDateTime& now, const std::optional<QString>& name);
QList<Line> totalLines(const Inputs& inputs);
QList<Line> sourceLines(const Inputs& inputs);
QList<Line> actionLines(const Inputs& inputs);
std::optional<Line> lastScanLine(const Inputs& inputs);
bool isFirstRun(const Inputs& inputs);

// --- The scanning card -------------------------------------------------------

Scanning scanningCard(const Inputs& inputs);
QString laneDetail(const ScanProgress::Lane& lane, const std::optional<QString>& extra);
// The videos that wait for something the user must do outside the scan.
qint64 waitingCount(const KindCounts& notRead);
QString idleHeadline(const IndexCounts::Counts& counts, qint64 waiting, qint64 tracks);

// --- What needs the user -----------------------------------------------------

QList<Line> needsYouLines(const Inputs& inputs);
QList<Line> releaseLines(const Inputs& inputs);

// --- The first-run path ------------------------------------------------------

std::optional<Path> firstRunPath(const Inputs& inputs);

// --- Problems stored on a source ---------------------------------------------

// What a source's stored problem says, decided by the text it was built from
// (today's wording and the one older libraries hold).
enum class SourceProblem { none, notAllowed, noPermission, driveError, unplugged, shareGone, other };
SourceProblem sourceProblemOf(const QString& problem);

}  // namespace sonark::HomeCards
