/*
 * Holds the notes bar's state and changes it in response to keys, clicks, loads and suggestion
 * answers, leaving storage and drawing to the caller. Typing flows from open through type, ask and
 * answer to commit, which hands back the value to add. Note text flows in through loaded and out
 * through saveNote or changeFind, with savedNote as the mark of what needs no saving.
 */
#include "screens/finds/logic/NotesBarState.h"

#include "index/TagValue.h"
#include "results/DisplayTexts.h"

#include <QSet>

#include <algorithm>

namespace sonark::NotesBar {

QString kindTitle(Kind kind) {
    switch (kind) {
    case Kind::who: return QStringLiteral("Who");
    case Kind::place: return QStringLiteral("Where");
    case Kind::city: return QStringLiteral("City");
    case Kind::event: return QStringLiteral("Event");
    // Leaves the switch for the shared return at the end, so every path returns a title.
    case Kind::tag: break;
    }
    return QStringLiteral("Tag");
}

QString placeholder(Kind kind) {
    switch (kind) {
    case Kind::who: return QStringLiteral("Who played");
    case Kind::place: return QStringLiteral("Venue");
    case Kind::city: return QStringLiteral("City");
    case Kind::event: return QStringLiteral("Event");
    case Kind::tag: break;
    }
    return QStringLiteral("Any tag");
}

KindInk inkOf(Kind kind) {
    switch (kind) {
    case Kind::who: return KindInk::accent;
    case Kind::place: return KindInk::good;
    case Kind::city: return KindInk::teal;
    case Kind::event: return KindInk::warn;
    case Kind::tag: break;
    }
    return KindInk::muted;
}

QString findKey(const QString& videoID, const QString& trackID) { return videoID + u'#' + trackID; }

// The same find under another edit count gets another key: v, t and 3 give v#t#3, then v#t#4.
QString loadKey(const QString& videoID, const QString& trackID, qint64 edits) {
    return findKey(videoID, trackID) + u'#' + QString::number(edits);
}

// The limit itself is excluded: an edit made at 100 shows its line at 129.9 and no longer at 130.
bool undoLineShows(double at, double now) { return now - at < undoLineSeconds; }

bool State::compact() const { return tags.empty() && note.isEmpty() && !adding && !noteFocused; }

// The list that picked, pick and commit index into, so a position must be taken from here and not
// from suggestions. Values are compared only with tags of the kind being added; the same text
// under another kind stays on offer.
QStringList State::remaining() const {
    if (!adding) return suggestions;
    QSet<QString> taken;
    for (const Tag& tag : tags)
        if (tag.kind == *adding) taken.insert(tag.value.toLower());
    QStringList left;
    for (const QString& value : suggestions)
        if (!taken.contains(value.toLower())) left.append(value);
    return left;
}

QStringList State::earlierLine() const {
    if (!adding) return {};
    return remaining().mid(0, mostEarlierShown);
}

void State::open(Kind kind) {
    adding = kind;
    typed.clear();
    picked = 0;
}

// The suggestions and the highlight stay too, but remaining now filters them against the tags of
// the new kind.
void State::switchKind(Kind kind) { adding = kind; }

void State::close() {
    adding.reset();
    typed.clear();
    suggestions.clear();
    picked = 0;
}

void State::type(const QString& text) {
    typed = text;
    picked = 0;
}

// With nothing remaining the upper bound is -1, and the outer max brings picked back to 0.
void State::moveDown() { picked = std::max<qsizetype>(0, std::min(picked + 1, remaining().size() - 1)); }

void State::moveUp() { picked = std::max<qsizetype>(picked - 1, 0); }

QString State::commit() {
    if (!adding) return {};
    const QStringList left = remaining();
    QString value = typed;
    // The highlighted value wins only while it extends the typed text: "be" with "Berlin"
    // highlighted commits "Berlin", while "xy" commits as typed. An empty text is a prefix of
    // everything, so Return then takes the highlighted value.
    if (picked >= 0 && picked < left.size() && left[picked].toLower().startsWith(typed.toLower())) value = left[picked];
    value = normalTagValue(value);
    typed.clear();
    suggestions.clear();
    picked = 0;
    // Checked after tidying, so text that normalTagValue reduces to nothing closes the field as
    // well.
    if (value.isEmpty()) adding.reset();
    return value;
}

// Setting the text to the value itself makes the prefix test in commit hold, so a commit right
// after takes this pill.
void State::pick(qsizetype position) {
    const QStringList left = remaining();
    if (position < 0 || position >= left.size()) return;
    typed = left[position];
    picked = position;
}

qint64 State::ask() { return ++asked; }

// Answers may arrive out of order: after two calls of ask, ticket 1 is refused and ticket 2 is
// taken. A current ticket on a closed field returns true but leaves no suggestions.
bool State::answer(qint64 ticket, const QStringList& values) {
    if (ticket != asked) return false;
    if (!adding) {
        suggestions.clear();
        return true;
    }
    QSet<QString> taken;
    for (const Tag& tag : tags)
        if (tag.kind == *adding) taken.insert(tag.value.toLower());
    QStringList kept;
    for (const QString& value : values)
        if (!taken.contains(value.toLower()) && value != typed) kept.append(value);
    if (typed.isEmpty() && kept.size() > mostEarlierEmpty) kept = kept.mid(0, mostEarlierEmpty);
    suggestions = kept;
    return true;
}

// While the note has focus, the loaded text replaces it only on the first load and only if nothing
// was typed. savedNote follows the store in either case, so a kept draft still counts as unsaved.
void State::loaded(std::vector<Tag> tagsLoaded, const QString& noteLoaded) {
    tags = std::move(tagsLoaded);
    // Text typed since the find changed, before its first load landed, stays.
    if (!noteFocused || (!loadedOnce && note == savedNote)) note = noteLoaded;
    savedNote = noteLoaded;
    loadedOnce = true;
}

std::optional<QString> State::changeFind() {
    std::optional<QString> unsaved;
    // Must be read before the clearing below, or the draft for the previous find would be lost.
    if (note != savedNote) unsaved = note;
    close();
    // The previous find's text must not stand on the next one, nor be saved
    // onto it when the field loses focus.
    note.clear();
    savedNote.clear();
    tags.clear();
    loadedOnce = false;
    return unsaved;
}

std::optional<QString> State::saveNote() {
    if (note == savedNote) return std::nullopt;
    // Marked as saved at once, so Return followed by the field losing focus yields the text a
    // single time.
    savedNote = note;
    return note;
}

QString chipHelp(const Tag& tag) { return QStringLiteral("Show every clip with ") + tag.value; }

QString chipAccessible(const Tag& tag) { return kindTitle(tag.kind) + QStringLiteral(": ") + tag.value; }

QString filmedAccessible(double filmed) { return QStringLiteral("Filmed ") + releaseDateText(filmed); }

}  // namespace sonark::NotesBar
