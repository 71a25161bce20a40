#pragma once

// The column of details under the moment panel's player, for the find in
// focus: which rows show, the answer buttons' states and help texts, the
// correction, moment and matched lines, the line of other moments as pieces
// (texts and seek buttons), and the moment panel's header. Pure; main thread.
#include "core/Confidence.h"
#include "core/Rows.h"
#include "results/SongGroup.h"

#include <QList>
#include <QString>

#include <optional>

namespace sonark {

class AppModel;

namespace FindDetailsTexts {

struct Button {
    bool on = false;
    bool enabled = true;
    QString help;
    bool operator==(const Button&) const = default;
};

struct Details {
    // The answer row.
    Confidence tier = Confidence::maybe;
    std::optional<qint64> windows;
    QString fileName;
    QString filmed;  // dateTimeText
    Button yes;
    Button notIt;
    Button different;
    // The rows under it; none or empty: the row is not shown.
    std::optional<QString> viaLink;
    std::optional<QString> correction;
    bool correctionRed = false;
    std::optional<QString> moment;
    bool alsoHeard = false;
    QString matched;
    bool copiesMenu = false;

    bool operator==(const Details&) const = default;
};

Details detailsOf(const Clip& clip, const AppModel& model);
// `shown` and the chosen finds: the state the button's answer sets.
ClipState toggled(const Clip& shown, ClipState button);

inline const QString yesTitle = QStringLiteral("Yes, this track");
inline const QString notItTitle = QStringLiteral("Not it");
inline const QString differentTitle = QStringLiteral("Different track…");
inline const QString undoTitle = QStringLiteral("Undo");
inline const QString undoHelp =
    QStringLiteral("Puts this find back as it was before it was moved (Ctrl+Z right after, or Clear Answer)");
inline const QString hint =
    QStringLiteral("Y yes · X not it · D different track · U clear · Space play · Ctrl+] next to review");
inline const QString hintHelp = QStringLiteral(
    "In the sidebar, the song list and the clip list; Ctrl+Y, Ctrl+Backspace and Ctrl+D wherever the focus is but "
    "the search field. After an answer Sonark goes to the next clip to review (Settings) and waits for Space to play "
    "it. A clip only in Dropbox shows its picture until Space plays it, and only what plays comes down.");

// The answer row's layout: wide (one row) when the status group, the least
// gap and the buttons fit in `width`.
bool answerRowWide(int width, int statusWidth, int buttonsWidth);
inline constexpr int answerGap = 12;
inline constexpr int answerSpacing = 10;

// One piece of the line of other moments.
struct Piece {
    QString text;
    std::optional<double> seek;  // a button that plays from there
    QString help;                // the button's help text and reading
    bool operator==(const Piece&) const = default;
};
QList<Piece> alsoHeardPieces(const QList<Moment>& moments);
// The pieces joined, as the line reads.
QString alsoHeardText(const QList<Piece>& pieces);

// The moment panel's header.
struct Header {
    QString artist;
    QString title;         // "Original – Title" or the title
    QString position;      // "3 of 12", "12 clips"
    QString positionRead;  // "Clip 3 of 12" while a clip is chosen
    QString count;         // "1,234 videos · A, B"
    bool operator==(const Header&) const = default;
};
inline const QString positionHelp = QStringLiteral("The clip shown, of the clips in the list below");
Header headerOf(const SongGroup& song, const QString& position, bool clipChosen);
QString countText(const SongGroup& song);

}  // namespace FindDetailsTexts
}  // namespace sonark
