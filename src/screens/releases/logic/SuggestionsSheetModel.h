#pragma once

// The release suggestions sheet as plain values: what it shows for a plan and
// a folder, where the choice goes after a new list, and what each key does.
// The sheet keeps only the choice and the cards' modes; everything else is
// worked out here afresh on every refresh.
#include "releases/ReleasePlan.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace sonark {

struct SuggestionsSheetModel {
    QList<ReleaseSuggestion> shown;  // in the plan's order
    QList<ReleaseSuggestion> sure;   // the shown ones the plan grades sure
    QList<FolderSplit> splits;       // the split cards, in order
    bool compactSplits = true;       // every folder: short cards without buttons
    QString eyebrow;                 // "Suggested releases" or "… · one folder"
    QString headline;                // "12 suggestions" or "Nothing waits"
    QString summary;                 // "3 sure · 9 likely · 250 tracks unfiled · ↩ accepts, …"
    bool showAll = false;            // "Show All" offered
    std::optional<QString> acceptAllSure;  // "Accept All Sure (3)"
    std::optional<QString> emptyTitle;     // "Nothing to decide" or "Nothing left to decide here"
    QStringList unfiled;             // the unfiled list's track ids

    bool operator==(const SuggestionsSheetModel&) const = default;

    // `shown`: the model's folderSuggestions of `folder`.
    static SuggestionsSheetModel of(const ReleasePlan& plan, const std::optional<QString>& folder,
                                    const QList<ReleaseSuggestion>& shown);
    QStringList shownIDs() const;

    static constexpr int mostCompactSplits = 3;
    static QString keyHint() { return QStringLiteral("↩ accepts, ⌫ isn't a release, ↓ next"); }
    static QString emptyLine();
    static QString acceptAllSureHelp();
};

// Where the choice goes when the shown ids change from `before` to `now`:
// kept while still shown, else the card that took its place, else the new
// last one; none for an empty list. Nothing chosen stays nothing.
std::optional<QString> choiceAfter(const QStringList& before, const QStringList& now,
                                   const std::optional<QString>& chosen);

// The card Return and Backspace act on: the chosen one when shown, else the
// first; none for an empty list.
std::optional<QString> keyTarget(const QStringList& shown, const std::optional<QString>& chosen);

// The sheet's keys and what each does.
struct SheetKeyEffect {
    enum class Kind { pass, handled, accept, dismiss, choose };
    Kind kind = Kind::pass;
    std::optional<QString> id;  // accept, dismiss, choose

    bool operator==(const SheetKeyEffect&) const = default;
};

struct SheetKeyPress {
    enum class Key { enter, erase, down, up, other };
    Key key = Key::other;
    bool commandHeld = false;  // Control, Alt or Meta (Shift is not)
    bool autoRepeat = false;
    bool editing = false;      // a card shows its rename fields
    bool splitting = false;    // a card shows its split ticks
};

// Return and Backspace are passed on while a card edits or splits or nothing
// can be decided, and Backspace also with a command modifier; a held key's
// repeats are taken and do nothing, so one press decides once. ↓ and ↑ are
// passed on while a card edits or nothing is shown, and move the choice
// within the list otherwise (repeats too).
SheetKeyEffect sheetKeyEffect(const SheetKeyPress& press, const QStringList& shown,
                              const std::optional<QString>& chosen);

}  // namespace sonark
