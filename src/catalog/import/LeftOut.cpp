/*
 * Turns the reasons for leaving a file out into stored text, sentences for the user and grouped
 * summaries. The reasons are folded into a smaller set of group kinds; groups() sorts files into
 * these, and leftOutLine() builds its one-line summary from groups() and phrase(). Entries written
 * to JSON and read back go through the same table of names. The one piece of state that changes is
 * the short limit, which the texts read at the moment they are built.
 */
#include "catalog/import/LeftOut.h"

#include "core/Text.h"

#include <QJsonValue>
#include <QLocale>

#include <algorithm>
#include <atomic>
#include <cmath>

namespace sonark::CatalogImporter {

namespace {

// A lone number with no other data published alongside it, so relaxed loads and stores are enough.
std::atomic<double> shortLimit{45.0};

// The whole part of the short limit in plain digits (no grouping).
QString shortText() { return QString::number(qint64(std::trunc(shortSeconds()))); }

// Follows the default locale: 1234 becomes "1,234" in an English one.
QString grouped(qint64 n) { return QLocale().toString(n); }

struct Named {
    Why why;
    const char16_t* text;
};
// These texts go into the JSON, so changing one makes fromJson() refuse entries stored with the
// old text. A reason without a row here would be written as an empty text and refused when read
// back.
constexpr Named names[] = {
    {Why::folder, u"folder"},       {Why::stem, u"stem"},         {Why::notMasters, u"notMasters"},
    {Why::short_, u"short"},        {Why::copy, u"copy"},         {Why::sameAudio, u"sameAudio"},
    {Why::tooShort, u"tooShort"},   {Why::notHere, u"notHere"},   {Why::unreadable, u"unreadable"},
};

}  // namespace

QString toText(Why why) {
    for (const Named& n : names)
        if (n.why == why) return QString::fromUtf16(n.text);
    return {};
}

std::optional<Why> whyFromText(const QString& text) {
    for (const Named& n : names)
        if (text == QStringView(n.text)) return n.why;
    return std::nullopt;
}

QList<Why> allWhys() {
    QList<Why> all;
    for (const Named& n : names) all.append(n.why);
    return all;
}

// The other five rows of `names` are the reasons plan() gives itself, from the walk, the paths and
// the files' bytes.
bool isReadingReason(Why why) {
    return why == Why::short_ || why == Why::sameAudio || why == Why::tooShort || why == Why::unreadable;
}

double shortSeconds() { return shortLimit.load(std::memory_order_relaxed); }
void setShortSeconds(double seconds) { shortLimit.store(seconds, std::memory_order_relaxed); }

// What `detail` holds depends on the reason: the folder's name, why the file is not here, or what
// went wrong in reading; the other reasons ignore it. The short limit is the current one, so the
// sentence of an older entry changes with the setting.
QString LeftOut::reason() const {
    switch (why) {
    case Why::folder:
        return QStringLiteral("In “") + detail + QStringLiteral("”, a folder named for stems, samples or project files.");
    case Why::stem: return QStringLiteral("Named like one part of a mix (a stem), not a track.");
    case Why::notMasters: return QStringLiteral("Not in its release's Masters folder.");
    case Why::short_:
        return QStringLiteral("Shorter than ") + shortText() + QStringLiteral(" s: a loop, a sample or a teaser.");
    case Why::copy: return QStringLiteral("A copy of a file already taken.");
    case Why::sameAudio: return QStringLiteral("The same audio is already in the catalog.");
    case Why::tooShort: return QStringLiteral("Under 12 s: too short to listen for.");
    case Why::notHere: return detail.isEmpty() ? QStringLiteral("Not on this computer.") : detail;
    case Why::unreadable:
        return detail.isEmpty() ? QStringLiteral("It couldn't be read.") : QStringLiteral("It couldn't be read: ") + detail;
    }
    return {};
}

// Has to agree with plan(), where a file added anyway still meets the walk's skip reason and the
// copy check: offering those two here would only get the file left out again.
bool LeftOut::addable() const {
    return why == Why::folder || why == Why::stem || why == Why::notMasters || why == Why::short_ ||
           why == Why::unreadable;
}

QJsonObject LeftOut::toJson() const {
    return QJsonObject{{QStringLiteral("relPath"), relPath},
                       {QStringLiteral("why"), toText(why)},
                       {QStringLiteral("detail"), detail},
                       {QStringLiteral("size"), size},
                       {QStringLiteral("mtime"), mtime}};
}

// One bad field refuses the whole entry. A missing key gives an undefined value, which fails the
// type tests just as a wrong type does.
std::optional<LeftOut> LeftOut::fromJson(const QJsonObject& object) {
    const QJsonValue relPath = object.value(QStringLiteral("relPath"));
    const QJsonValue why = object.value(QStringLiteral("why"));
    const QJsonValue detail = object.value(QStringLiteral("detail"));
    const QJsonValue size = object.value(QStringLiteral("size"));
    const QJsonValue mtime = object.value(QStringLiteral("mtime"));
    if (!relPath.isString() || !why.isString() || !detail.isString() || !size.isDouble() || !mtime.isDouble())
        return std::nullopt;
    const std::optional<Why> reason = whyFromText(why.toString());
    if (!reason) return std::nullopt;
    // A size must be a whole number that fits 64 bits (JSON numbers are doubles).
    const double sizeValue = size.toDouble();
    // 12 passes and 12.5 does not. The bound lies a little under 2^63, about 9.22e18. The result
    // is then taken with toInteger(), because a double cannot hold every whole number above 2^53.
    if (sizeValue != std::trunc(sizeValue) || std::fabs(sizeValue) > 9.0e18) return std::nullopt;
    return LeftOut{relPath.toString(), *reason, detail.toString(), size.toInteger(), mtime.toDouble()};
}

std::optional<LeftOutGroup::Kind> groupKindFromRaw(int raw) {
    // The cast itself checks nothing, so this range must cover exactly the values of Kind.
    // groups() counts over the same 0 to 6; a new kind needs both changed.
    if (raw < 0 || raw > 6) return std::nullopt;
    return LeftOutGroup::Kind(raw);
}

// Folds nine reasons into seven kinds: both kinds of short file share one group, and so do copies
// found by file content and by audio. A reason outside the cases falls to the unreadable group.
LeftOutGroup::Kind groupKind(Why why) {
    using K = LeftOutGroup::Kind;
    switch (why) {
    case Why::folder: return K::folder;
    case Why::stem: return K::stem;
    case Why::notMasters: return K::notMasters;
    case Why::short_:
    case Why::tooShort: return K::short_;
    case Why::copy:
    case Why::sameAudio: return K::copies;
    case Why::notHere: return K::notHere;
    case Why::unreadable: return K::unreadable;
    }
    return K::unreadable;
}

QString title(LeftOutGroup::Kind kind) {
    using K = LeftOutGroup::Kind;
    switch (kind) {
    case K::folder: return QStringLiteral("In a stems, samples or project folder");
    case K::stem: return QStringLiteral("Named like stems");
    case K::notMasters: return QStringLiteral("Outside the Masters folder");
    case K::short_: return QStringLiteral("Short files");
    case K::copies: return QStringLiteral("Copies");
    case K::notHere: return QStringLiteral("Not on this computer");
    case K::unreadable: return QStringLiteral("Couldn't be read");
    }
    return {};
}

QString explanation(LeftOutGroup::Kind kind) {
    using K = LeftOutGroup::Kind;
    switch (kind) {
    case K::folder:
        return QStringLiteral("Sonark leaves out folders named Stems, Samples, Project, Backup, Old and the like, and "
                              "any folder with “stems” or “multitrack” in its name. If one of these files is a "
                              "track, add it.");
    case K::stem:
        return QStringLiteral("Three or more files in one folder named like parts of a mix (Drums, Bass, Vocals) are "
                              "taken for stems. If one is a track of that name, add it.");
    case K::notMasters:
        return QStringLiteral("When a release has a Masters folder, Sonark takes what is in it and leaves the rest of "
                              "the release out. If one of these is a master too, add it.");
    case K::short_:
        // Reads the limit on each call, so a text fetched before setShortSeconds() still shows the
        // old number.
        return QStringLiteral("Files under ") + shortText() +
               QStringLiteral(" s are usually loops, samples or teasers. If one is a track, add it.");
    case K::copies: return QStringLiteral("The same audio is in the catalog already. Nothing to do.");
    case K::notHere:
        return QStringLiteral("Online only or empty. Make it available offline in the file manager, and Sonark adds "
                              "it when the folder changes.");
    case K::unreadable: return QStringLiteral("Each says what went wrong. Add Anyway reads it once more.");
    }
    return {};
}

QString phrase(LeftOutGroup::Kind kind, qint64 n) {
    using K = LeftOutGroup::Kind;
    const QString count = grouped(n);
    switch (kind) {
    case K::folder: return count + QStringLiteral(" in stems or samples folders");
    case K::stem: return count + QStringLiteral(" named like stems");
    case K::notMasters: return count + QStringLiteral(" outside Masters");
    case K::short_: return count + QStringLiteral(" short");
    // The one phrase whose noun changes with the number; the others read the same for 1 and for
    // many.
    case K::copies: return n == 1 ? QStringLiteral("1 copy") : count + QStringLiteral(" copies");
    case K::notHere: return count + QStringLiteral(" not on this computer");
    case K::unreadable: return count + QStringLiteral(" unreadable");
    }
    return {};
}

void sortByPath(QList<LeftOut>& files) {
    std::stable_sort(files.begin(), files.end(), [](const LeftOut& a, const LeftOut& b) {
        return text::compareFileManagerOrder(a.relPath, b.relPath) < 0;
    });
}

// Returns the groups that have files, in kind order, with each group's files sorted by path; the
// list passed in is left as it was.
QList<LeftOutGroup> groups(const QList<LeftOut>& files) {
    QList<LeftOutGroup> all;
    for (int raw = 0; raw <= 6; ++raw) all.append(LeftOutGroup{LeftOutGroup::Kind(raw), {}});
    // The kind's number is used as the index, which works because the loop above made one group
    // for each number in order. Empty groups can be dropped only after this step.
    for (const LeftOut& file : files) all[int(groupKind(file.why))].files.append(file);
    QList<LeftOutGroup> shown;
    for (LeftOutGroup& group : all) {
        if (group.files.isEmpty()) continue;
        sortByPath(group.files);
        shown.append(std::move(group));
    }
    return shown;
}

// Names the two largest groups and adds up the rest. With 4 files in folders, 2 stems and 1 copy
// it gives "7 left out: 4 in stems or samples folders, 2 named like stems, 1 more".
std::optional<QString> leftOutLine(const QList<LeftOut>& files) {
    if (files.isEmpty()) return std::nullopt;
    QList<LeftOutGroup> byCount = groups(files);
    // Stable: equal counts keep kind order.
    std::stable_sort(byCount.begin(), byCount.end(),
                     [](const LeftOutGroup& a, const LeftOutGroup& b) { return a.files.size() > b.files.size(); });
    QStringList phrases;
    qint64 more = 0;
    for (qsizetype i = 0; i < byCount.size(); ++i) {
        if (i < 2)
            phrases << phrase(byCount[i].kind, byCount[i].files.size());
        else
            more += byCount[i].files.size();
    }
    // With one or two groups nothing is left over, and the line ends without a "more" part.
    if (more >= 1) phrases << grouped(more) + QStringLiteral(" more");
    return grouped(files.size()) + QStringLiteral(" left out: ") + phrases.join(QStringLiteral(", "));
}

}  // namespace sonark::CatalogImporter
