#pragma once

// The copies sheet worked out from the copies state and the user's choice:
// the group shown and its place, the header's texts, the cards in their
// order, the hint, which buttons stand, the undo bar; and what a key does.
#include "model/copies/CopiesState.h"

#include <QLocale>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace sonark {

// One copy card's texts.
struct CopyCardText {
    QString id;
    QString kind;                    // "Original", "WhatsApp copy", …
    QString facts;                   // picture size, file size, date, kind of place
    QString name;                    // the file name
    std::optional<QString> camera;   // maker and model, when the facts name one
    bool best = false;               // the group's keeper: "Best copy"
    bool chosen = false;             // the choice: outlined in the accent colour
    Clip clip;                       // for the picture

    bool operator==(const CopyCardText&) const = default;

    QString accessibleName() const;
    static CopyCardText from(const NearCopies::Video& video, NearCopies::Kind kind, bool best, bool chosen,
                             const QLocale& locale = QLocale());
};

// A card's facts line laid out `room` wide, `width` measuring a text: one
// line when it fits, else broken between its " · " parts (never inside one)
// over at most `most` lines. A last line that still does not fit is cut and
// ends in "…", so a part is either whole or visibly shortened.
QStringList copyFactsLines(const QString& facts, double room, const std::function<double(const QString&)>& width,
                           int most = 2);

struct CopiesSheetView {
    std::optional<QString> groupID;  // the group shown
    int position = 0;                // its place in the list, from 0
    int count = 0;                   // groups in the list
    QString eyebrow;
    QString title;
    QString subtitle;
    bool chevrons = false;   // the group before, the next group
    bool later = false;      // "Later": only for an open group
    QStringList cardIDs;     // the members whose video is known, in card order
    std::optional<QString> chosenID;
    QList<CopyCardText> cards;
    QString hint;
    std::optional<QString> undo;  // the undo bar's text

    bool operator==(const CopiesSheetView&) const = default;

    static CopiesSheetView from(const std::vector<CopiesState::Group>& groups,
                                const std::map<QString, NearCopies::Video>& videos,
                                const std::optional<QString>& current, const std::optional<CopiesUndo>& undo,
                                const std::optional<QString>& picked, const QLocale& locale = QLocale());
    static CopiesSheetView from(const CopiesState& state, const std::optional<QString>& picked,
                                const QLocale& locale = QLocale());

    // The choice one card to the left (-1) or right (+1), stopping at the ends;
    // none when there is no card.
    std::optional<QString> moved(int step) const;
    // The id of the group before (-1) or after (+1), going round; none without a group.
    std::optional<QString> groupAt(const std::vector<CopiesState::Group>& groups, int step) const;

    static const QString& emptyTitle();
    static const QString& emptyLine();
};

// The member order of a group: the keeper, then by kind (original, copy,
// WhatsApp copy, screen recording), then by id.
QStringList orderedMembers(const CopiesState::Group& group);

// What a key does on the sheet.
enum class CopiesKey { pass, keep, notCopies, left, right, done };
struct CopiesKeyPress {
    enum class Key { returnKey, backspace, deleteKey, left, right, escape, other };
    Key key = Key::other;
    bool shift = false;
    bool control = false;
    bool alt = false;
    bool meta = false;
    bool autoRepeat = false;
};
// Return, Backspace and Delete never act on a held key's repeats, and pass
// with Control, Alt or Meta held (Shift is allowed); arrows need a card;
// every key but Escape passes without a group.
CopiesKey keyAction(const CopiesKeyPress& press, const CopiesSheetView& view);

}  // namespace sonark
