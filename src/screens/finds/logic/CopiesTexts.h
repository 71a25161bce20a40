#pragma once

// The copies menu of a find kept in several places, and the badge of a find
// read from a shared Dropbox link: their labels, tooltips and items. Pure;
// main thread (the place lines read the model's sources).
#include "core/Rows.h"

#include <QList>
#include <QString>

#include <optional>

namespace sonark {

class AppModel;

namespace CopiesTexts {

struct Place {
    QString title;                // place line, " / ", file name (verbatim)
    std::optional<QString> file;  // what the item reveals; none: the item is off
    bool operator==(const Place&) const = default;
};

struct Menu {
    qsizetype count = 1;
    QString label;    // "3 copies"
    QString tooltip;  // one line per place: its full path, empty for a place without one
    QString section;  // "The same recording, kept in 3 places"
    QList<Place> places;
    QString showAll;  // "Show All in the File Manager"

    bool operator==(const Menu&) const = default;
};

// The number of copies: the entries of `copies`, or 1 when it has none.
qsizetype copyCount(const Clip& clip);
Menu menuOf(const Clip& clip, const AppModel& model);

struct Badge {
    QString text;        // "VIA LINK · SUMMER SHOOT"
    QString tooltip;     // Found in the Dropbox link “Summer shoot”
    QString accessible;  // "Found via the link Summer shoot"
    bool operator==(const Badge&) const = default;
};
Badge viaLink(const QString& name);
// The badge is never wider than this.
inline constexpr int badgeMostWidth = 420;

}  // namespace CopiesTexts
}  // namespace sonark
