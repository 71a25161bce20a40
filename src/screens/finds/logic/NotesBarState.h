#pragma once

// The clip notes bar's plain half: its view state (the find's tags and note,
// the add field, the earlier values offered), the effects of its keys and
// clicks as values the widget carries out, and its texts. Pure.

#include "index/IndexTags.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>
#include <vector>

namespace sonark::NotesBar {

using Kind = IndexTags::TagKind;
using Tag = IndexTags::Tag;

// The kinds in the order every menu of the bar lists them.
inline constexpr std::array<Kind, 5> kinds{Kind::who, Kind::place, Kind::city, Kind::event, Kind::tag};
// "Who", "Where", "City", "Event", "Tag".
QString kindTitle(Kind kind);
// The add field's placeholder: "Who played", "Venue", "City", "Event", "Any tag".
QString placeholder(Kind kind);
// The palette role a kind is drawn in.
enum class KindInk { accent, good, teal, warn, muted };
KindInk inkOf(Kind kind);

// Earlier values offered with an empty field, and shown on the earlier line.
inline constexpr qsizetype mostEarlierEmpty = 6;
inline constexpr qsizetype mostEarlierShown = 6;
// How long the undo line stays after an edit, in seconds.
inline constexpr double undoLineSeconds = 30;

// The find's key, and the load key: the find's key, "#" and the edit count.
QString findKey(const QString& videoID, const QString& trackID);
QString loadKey(const QString& videoID, const QString& trackID, qint64 edits);

// Whether the undo line shows for an edit made at `at`, drawn at `now` (s).
bool undoLineShows(double at, double now);

struct State {
    std::vector<Tag> tags;
    QString note;
    QString savedNote;
    std::optional<Kind> adding;
    QString typed;
    QStringList suggestions;
    qsizetype picked = 0;
    bool noteFocused = false;
    // The newest suggestion request asked; only its answer is taken.
    qint64 asked = 0;
    // Whether this find's tags and note have been loaded once: the first load
    // of a find sets the note even while the note field has focus, so that a
    // focused field never carries one find's text onto the next.
    bool loadedOnce = false;

    bool operator==(const State&) const = default;

    // Compact: no tags, no note, no add field and the note not focused.
    bool compact() const;
    // The suggestions less the values already on the find for `adding`
    // (compared in lower case).
    QStringList remaining() const;
    // The earlier line: the first remaining values, at most 6; empty while
    // the add field is closed.
    QStringList earlierLine() const;

    // The compact line's button and the add menu: the field opens for the
    // kind, empty. Ask for suggestions after.
    void open(Kind kind);
    // The kind menu of the open field: the kind changes, the text stays.
    void switchKind(Kind kind);
    // Escape in the add field: it closes and empties.
    void close();
    // Every change of the typed text moves the highlight to the first value.
    void type(const QString& text);
    // Down and Up in the add field; both are consumed whatever the list holds.
    void moveDown();
    void moveUp();
    // Return in the add field (or a pill, after `pick`): the tidied value to
    // add, empty when nothing is added (the field then closes). The field
    // stays open for the same kind after an add.
    QString commit();
    // A click on a pill: the pill's value becomes the text, highlighted.
    void pick(qsizetype position);

    // A suggestion request: the ticket to hand back with its answer.
    qint64 ask();
    // The answer of the request `ticket`: taken only when it is the latest
    // asked and the field is still open. Whether the list was taken.
    bool answer(qint64 ticket, const QStringList& values);

    // A load of the find's tags and note (a typed note is never overwritten
    // while the note field has focus).
    void loaded(std::vector<Tag> tagsLoaded, const QString& noteLoaded);
    // The find changed: the unsaved note to store on the previous find, if
    // any; the add field closes.
    std::optional<QString> changeFind();
    // Return in the note, focus leaving it, or the bar going away: the text to
    // save, when it differs from the saved one.
    std::optional<QString> saveNote();
};

// Texts.
inline const QString addButtonTitle = QStringLiteral("Add who, where, a note");
inline const QString addButtonHelp = QStringLiteral(
    "Tag the footage (who played, where, city, event) and note this find. They stay on this computer.");
inline const QString addMenuHelp = QStringLiteral("Add who played, where, the city, the event, or any tag");
inline const QString earlierTitle = QStringLiteral("Earlier:");
inline const QString earlierAccessible = QStringLiteral("Earlier values");
inline const QString notePlaceholder = QStringLiteral("Add a note");
inline const QString noteHelp = QStringLiteral("A note on this find: Return saves");
inline const QString undoTitle = QStringLiteral("Undo");
inline const QString removeHelp = QStringLiteral("Take it off");
inline constexpr int noteMostLines = 5;
// "Show every clip with " and the value.
QString chipHelp(const Tag& tag);
// The kind title, ": " and the value.
QString chipAccessible(const Tag& tag);
// "Filmed " and the date as "d MMM yyyy".
QString filmedAccessible(double filmed);

}  // namespace sonark::NotesBar
