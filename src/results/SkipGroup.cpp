/*
 * Sorts the videos that were not read into kinds and supplies the words, icon and button for each
 * kind. A video's kind comes from its status first and otherwise from its reason text, matched
 * against an ordered table of rules. The grouping and the summary both take the kind from the same
 * function, so they count alike. The texts refer to each other's titles and buttons by name, so a
 * change of wording in one place has to be carried through the rest.
 */
#include "results/SkipGroup.h"

#include "core/ReasonTexts.h"
#include "core/Text.h"
#include "foundation/Wording.h"

#include <QDateTime>
#include <QHashFunctions>
#include <QLocale>

#include <algorithm>
#include <cmath>

namespace sonark {

namespace {

using Kind = SkipGroup::Kind;

// How a rule of the classifier compares the reason with its text.
enum class Test { whole, start, end };

// The view does not own its text, so a rule can only refer to characters that live as long as the
// table.
struct Rule {
    Test test;
    QStringView text;
    Kind kind;
};

// The rules in the order they are tried; the first that holds gives the kind.
// The older libraries' wordings sit beside the ones written now, so a library
// made before keeps its groups.
constexpr Rule rules[] = {
    {Test::whole, ReasonText::dropboxNotConnected, Kind::dropboxNotConnected},
    {Test::whole, ReasonText::onlineOnlyInDropbox, Kind::onlineOnly},
    {Test::whole, ReasonText::onlineOnly, Kind::onlineOnly},
    {Test::whole, ReasonText::onlineOnlyInFinder, Kind::onlineOnly},
    {Test::start, ReasonText::onlineOnlyStart, Kind::onlineOnly},
    {Test::whole, ReasonText::stillCopying, Kind::waiting},
    {Test::whole, ReasonText::iCloudOnly, Kind::iCloudPhotos},
    {Test::start, ReasonText::cantOpenStart, Kind::format},
    {Test::start, ReasonText::cantOpenStartMacOS, Kind::format},
    {Test::end, ReasonText::downloadToScanEnd, Kind::dropboxDownload},
    {Test::whole, ReasonText::linkWholeRead, Kind::dropboxDownload},
    {Test::whole, ReasonText::linkTooBig, Kind::dropboxDownload},
    {Test::whole, ReasonText::noSound, Kind::nothingToRead},
    {Test::whole, ReasonText::emptyFile, Kind::nothingToRead},
    {Test::whole, ReasonText::goneFromPhotos, Kind::nothingToRead},
    {Test::whole, ReasonText::notChosen, Kind::notChosen},
    {Test::whole, ReasonText::damaged, Kind::failed},
    {Test::whole, ReasonText::damagedMacOS, Kind::failed},
    {Test::whole, ReasonText::stoppedTwice, Kind::failed},
    {Test::whole, ReasonText::noPermissionLinux, Kind::failed},
    {Test::whole, ReasonText::noPermission, Kind::failed},
    {Test::whole, ReasonText::interrupted, Kind::failed},
    {Test::whole, ReasonText::notFound, Kind::failed},
    {Test::start, ReasonText::tooSlowStart, Kind::failed},
    {Test::whole, ReasonText::tooSlowThreeTimes, Kind::failed},
    {Test::whole, ReasonText::interruptedThreeTimes, Kind::failed},
    {Test::whole, ReasonText::dropboxSilent, Kind::failed},
    {Test::whole, ReasonText::dropboxCrawling, Kind::failed},
    {Test::whole, ReasonText::dropboxSilentThreeTimes, Kind::failed},
    {Test::whole, ReasonText::dropboxCrawlingThreeTimes, Kind::failed},
    {Test::whole, ReasonText::dropboxTooLongThreeTimes, Kind::failed},
    {Test::start, ReasonText::dropboxTooLongStart, Kind::failed},
};

// The comparison is exact and minds case: a reason that differs by one letter from a whole text
// does not match that rule.
bool holds(const Rule& rule, const QString& reason) {
    switch (rule.test) {
    case Test::whole: return reason == rule.text;
    case Test::start: return reason.startsWith(rule.text);
    case Test::end: return reason.endsWith(rule.text);
    }
    return false;
}

// The opening and each middle part end in a space, so the three parts of the retry explanation are
// joined without a separator.
const QString retryOpening = QStringLiteral("A read of each of these failed, and its row says why. ");
const QString retryClosing =
    QStringLiteral("A video that fails three times in a row stays under Couldn't be read. Try Again reads them now.");

}  // namespace

// The order of the table matters where a reason fits more than one rule, as a whole text may also
// begin with another rule's start. A reason that no rule knows is no error and gives Kind::other.
SkipGroup::Kind classifySkipReason(const QString& reason) {
    for (const Rule& rule : rules)
        if (holds(rule, reason)) return rule.kind;
    return Kind::other;
}

// Looks the number up instead of casting it, so a number that stands for no kind gives none and
// not an invalid enum value. A kind is found only if displayOrder lists it.
std::optional<SkipGroup::Kind> SkipGroup::kindFromRaw(int raw) {
    for (Kind kind : displayOrder)
        if (int(kind) == raw) return kind;
    return std::nullopt;
}

// The status goes before the reason: a pending video counts as retrying even when its reason is
// one the rules would put under failed. Once it is no longer pending, the same reason decides.
SkipGroup::Kind SkipGroup::kindOf(const VideoRow& video) {
    return video.status == VideoStatus::pending ? Kind::retrying : classifySkipReason(video.reason);
}

QList<SkipGroup> SkipGroup::groups(const QList<VideoRow>& videos) {
    // One bucket for each place in displayOrder, so the order of the groups is settled without
    // sorting them.
    std::array<QList<VideoRow>, displayOrder.size()> buckets;
    for (const VideoRow& video : videos) {
        const Kind kind = kindOf(video);
        // The place of the kind in displayOrder is the bucket's index. Each kind that kindOf can
        // return must therefore be listed there, since find gives the end for one that is not and
        // no bucket has that index.
        buckets[std::find(displayOrder.begin(), displayOrder.end(), kind) - displayOrder.begin()].append(video);
    }
    QList<SkipGroup> result;
    for (size_t i = 0; i < displayOrder.size(); ++i) {
        // A kind without videos gets no group, so a group made here has at least one row.
        if (buckets[i].isEmpty()) continue;
        // Videos are ordered by their path alone, whichever source they come from. The written
        // return type makes the lambda hand out a reference; without it each call would copy the
        // string.
        text::stableSortPlain(buckets[i], [](const VideoRow& video) -> const QString& { return video.relPath; });
        result.append(SkipGroup{displayOrder[i], std::move(buckets[i])});
    }
    return result;
}

// The videos matter only for the online-only kind, where the reasons of the rows choose between
// two titles.
QString SkipGroup::title(Kind kind, const QList<VideoRow>& videos) {
    switch (kind) {
    case Kind::retrying: return QStringLiteral("Failed, being tried again");
    case Kind::failed: return QStringLiteral("Couldn't be read");
    case Kind::onlineOnly: {
        // Several reasons share this kind, so Dropbox is named only if each row carries exactly
        // the Dropbox wording. With two such rows and one that is online only elsewhere, the title
        // is the general one.
        const bool allDropbox = std::all_of(videos.begin(), videos.end(), [](const VideoRow& video) {
            return video.reason == ReasonText::onlineOnlyInDropbox;
        });
        return allDropbox ? QStringLiteral("Online only in Dropbox") : QStringLiteral("Online only");
    }
    case Kind::dropboxNotConnected: return QStringLiteral("Dropbox isn't connected");
    case Kind::waiting: return QStringLiteral("Still being copied");
    case Kind::iCloudPhotos: return QStringLiteral("In iCloud only");
    case Kind::format: return QStringLiteral("A format Sonark can't open");
    case Kind::dropboxDownload: return QStringLiteral("Can't be read from Dropbox");
    case Kind::notChosen: return QStringLiteral("Not chosen");
    case Kind::nothingToRead: return QStringLiteral("Nothing to read");
    case Kind::other: return QStringLiteral("Not read");
    }
    return {};
}

// The strings are symbol names and not text to show, so they stay the same in any language.
QString SkipGroup::icon(Kind kind) {
    switch (kind) {
    case Kind::retrying: return QStringLiteral("arrow.clockwise");
    case Kind::failed: return QStringLiteral("exclamationmark.triangle");
    case Kind::onlineOnly: return QStringLiteral("icloud.and.arrow.down");
    case Kind::dropboxNotConnected: return QStringLiteral("shippingbox");
    case Kind::waiting: return QStringLiteral("hourglass");
    case Kind::iCloudPhotos: return QStringLiteral("icloud");
    case Kind::format: return QStringLiteral("film");
    case Kind::dropboxDownload: return QStringLiteral("arrow.down.circle");
    case Kind::notChosen: return QStringLiteral("checklist");
    case Kind::nothingToRead: return QStringLiteral("speaker.slash");
    case Kind::other: return QStringLiteral("questionmark.circle");
    }
    return {};
}

// No title means that the group has no button. The three kinds without one have nothing to press
// for: a copy finishes by itself, a Dropbox video has to be downloaded by the user, and a file
// without sound has nothing to read. "Try Again" and "Read Them" are also quoted in the
// explanations, which must change along with them.
std::optional<QString> SkipGroup::actionTitle(Kind kind) {
    switch (kind) {
    case Kind::retrying:
    case Kind::failed:
    case Kind::other: return QStringLiteral("Try Again");
    case Kind::onlineOnly: return QStringLiteral("Show Folders in the File Manager");
    case Kind::dropboxNotConnected: return QStringLiteral("Connect Dropbox\u2026");
    case Kind::iCloudPhotos: return QStringLiteral("Open Settings\u2026");
    case Kind::format: return QStringLiteral("Show in the File Manager");
    case Kind::notChosen: return QStringLiteral("Read Them");
    case Kind::waiting:
    case Kind::dropboxDownload:
    case Kind::nothingToRead: return std::nullopt;
    }
    return std::nullopt;
}

QString SkipGroup::explanation(Kind kind) {
    switch (kind) {
    // Uses a default Comeback, as the kind alone does not tell when the next try comes. Where that
    // is known, retryExplanation gives the fuller text.
    case Kind::retrying: return retryExplanation({});
    case Kind::failed:
        return QStringLiteral("Each row says what went wrong. Sonark reads a file again by itself when it changes; Try "
                              "Again reads these now.");
    case Kind::onlineOnly:
        return QStringLiteral("Dropbox keeps these in the cloud. In the file manager, right-click the folder \u203A "
                              "Make Available Offline. Sonark reads them as they download.");
    case Kind::dropboxNotConnected:
        return QStringLiteral("These are in folders added from Dropbox and haven't been read yet. Connect Dropbox and "
                              "Sonark reads their sound where they are: nothing is downloaded and nothing in your "
                              "Dropbox changes.");
    case Kind::waiting:
        return QStringLiteral("These were still being written when their folder was looked at. Sonark reads them by "
                              "itself once the copy is finished.");
    case Kind::iCloudPhotos:
        return QStringLiteral("Photos keeps these in iCloud. Allow iCloud downloads in Sonark's Settings to read them.");
    case Kind::format: return QStringLiteral("Convert them to MP4 or MOV to include them.");
    case Kind::dropboxDownload:
        return QStringLiteral("Sonark reads only the sound of a Dropbox video, by range, and never downloads one "
                              "whole. These can't be read that way, and each says why. Download them, or make them "
                              "available offline in the Dropbox folder on this computer, and Sonark reads them there.");
    case Kind::notChosen:
        return QStringLiteral("You left these out when the link was added, or on its row. Read Them reads them with "
                              "the next scan; the link's row has the full list.");
    case Kind::nothingToRead: return QStringLiteral("These have no sound, are empty, or are no longer in the Photos library.");
    case Kind::other: return QStringLiteral("Each row says why. Try Again reads them once more.");
    }
    return {};
}

// Only the middle sentence depends on the state; the opening and closing are the same for all.
// Middle has one overload for each state it words, and std::visit does not compile if the variant
// holds an alternative that none of them accepts.
QString SkipGroup::retryExplanation(const Comeback& comeback) {
    struct Middle {
        QString operator()(const Comeback::None&) const {
            return QStringLiteral("They are read again with the next scan. ");
        }
        QString operator()(const Comeback::AutoScanOff&) const {
            return QStringLiteral("\u201CScan new files in watched folders automatically\u201D is off in Settings, so "
                                  "Sonark doesn't try them again by itself: they are read with your next Scan. ");
        }
        QString operator()(const Comeback::Stopped&) const {
            return QStringLiteral("The last scan was stopped, and nothing is tried again by itself after a Stop: they "
                                  "are read with your next Scan. ");
        }
        QString operator()(const Comeback::At& at) const {
            // The date is in seconds since 1970, and Qt wants whole milliseconds: 1700000000.25
            // becomes 1700000000250. The result is in local time, and only the time of day is
            // kept, so the sentence does not say if the try falls on the next day.
            const QTime time = QDateTime::fromMSecsSinceEpoch(qint64(std::llround(at.date * 1000))).time();
            // The ten minutes and the hour are plain words here, while the time after them comes
            // from the given date. If the waiting times change, this sentence has to change too.
            return QStringLiteral("Sonark tries a video again by itself ten minutes after its first failure and an "
                                  "hour after its second: the next try is at ") +
                   QLocale().toString(time, QLocale::ShortFormat) + QStringLiteral(". ");
        }
    };
    return retryOpening + std::visit(Middle{}, comeback.when) + retryClosing;
}

// Gives one line for each folder that holds a video of the group, with the name of its source in
// front.
QStringList SkipGroup::folderLines(const std::function<QString(const QString&)>& sourceName) const {
    QStringList lines;
    for (const VideoRow& video : videos) {
        const qsizetype slash = video.relPath.lastIndexOf(u'/');
        const QString name = sourceName(video.sourceID);
        // In a source named Card, "Trips/2023/a.mp4" gives "Card / Trips/2023", and "a.mp4" at the
        // top, having no slash, gives just "Card".
        lines.append(slash < 0 ? name : name + QStringLiteral(" / ") + video.relPath.left(slash));
    }
    // Thousands of videos share a few folders: the sort sees each place once.
    lines.removeDuplicates();
    text::stableSortPlain(lines, [](const QString& line) -> const QString& { return line; });
    return lines;
}

// Kinds that wait for the user count neither as failed nor as retrying; they show up only in the
// last sentence, without a number.
QString SkipGroup::summary(const QList<VideoRow>& videos) {
    qint64 failed = 0;
    qint64 retrying = 0;
    for (const VideoRow& video : videos) {
        const Kind kind = kindOf(video);
        // A reason that no rule knows is counted as a failure, so it can't pass for a video that
        // waits for the user.
        if (kind == Kind::failed || kind == Kind::other) ++failed;
        // Pending is exactly the condition under which kindOf gives retrying, so no video is
        // counted on both lines.
        if (video.status == VideoStatus::pending) ++retrying;
    }
    // An empty list ends here as well.
    if (failed + retrying == 0)
        return QStringLiteral("Nothing failed. Each group says why its videos weren't read, and what to do.");
    QStringList sentences;
    const QString video = QStringLiteral("video");
    if (failed > 0) sentences << Wording::counted(failed, video) + QStringLiteral(" couldn't be read.");
    // After a first sentence about failures the noun is left out: with two failed and one pending,
    // this one reads "1 failed and is being tried again by Sonark." Without failures the number
    // comes with its noun.
    if (retrying > 0)
        sentences << (failed > 0 ? QLocale().toString(retrying) : Wording::counted(retrying, video)) +
                         QStringLiteral(" failed and ") + (retrying == 1 ? QStringLiteral("is") : QStringLiteral("are")) +
                         QStringLiteral(" being tried again by Sonark.");
    // Five videos with two failed and one pending leave two, so the sentence is added; with three
    // videos the sums are equal and it is not.
    if (failed + retrying < videos.size()) sentences << QStringLiteral("The rest wait for something on your side, and say what.");
    return sentences.join(u' ');
}

size_t qHash(const SkipGroup& group, size_t seed) noexcept {
    // The leading colons are needed: inside this namespace the overload for SkipGroup hides Qt's
    // own qHash for int.
    size_t hash = ::qHash(int(group.kind), seed);
    // Each video's hash is seeded with the result so far, so the order of the rows counts as well
    // as their content.
    for (const VideoRow& video : group.videos)
        hash = qHashMulti(hash, video.id, video.sourceID, video.relPath, int(video.status), video.reason);
    return hash;
}

}  // namespace sonark
