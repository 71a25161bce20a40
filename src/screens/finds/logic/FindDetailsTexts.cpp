/*
 * Builds the details column and the moment panel's header as plain values: texts, button states
 * and optional rows, ready to be shown as they are. detailsOf reads one find and takes from the
 * model only what the link and correction lines need. The line of other moments is made in two
 * steps, first pieces from alsoHeardPieces, then the joined text from alsoHeardText, so the words
 * and the seek buttons can't drift apart. Nothing is kept between calls.
 */
#include "screens/finds/logic/FindDetailsTexts.h"

#include "core/Naming.h"
#include "core/SongTitle.h"
#include "model/review/FindTexts.h"
#include "results/DisplayTexts.h"
#include "screens/finds/logic/ClipRows.h"

#include <QLocale>

#include <algorithm>
#include <cmath>

namespace sonark::FindDetailsTexts {

Details detailsOf(const Clip& clip, const AppModel& model) {
    Details d;
    d.tier = confidenceOf(clip);
    d.windows = ClipRows::pillWindows(clip);
    d.fileName = clip.fileName;
    d.filmed = dateTimeText(clip.filmed);
    // At most one of yes and notIt is on, since both test the same state; an open find has neither
    // on.
    d.yes = Button{clip.state == ClipState::confirmed, true, QStringLiteral("Yes, this track (Y in the lists, or Ctrl+Y)")};
    d.notIt = Button{clip.state == ClipState::rejected, true, QStringLiteral("Not it (X in the lists, or Ctrl+Backspace)")};
    const bool rejected = clip.state == ClipState::rejected;
    // Never shown as on. A rejected find disables it, and the help text then says why and what to
    // do first.
    d.different = Button{false, !rejected,
                         rejected ? QStringLiteral("Not it already. Clear the answer first to say which track it is.")
                                  : QStringLiteral("Different track… (D in the lists, or Ctrl+D)")};
    d.viaLink = viaLinkName(clip, model);
    d.correction = correctionLine(clip, model);
    d.correctionRed = rejected;
    // For a find that madeUnheard holds for, moment stays unset and its row is hidden.
    if (!ClipRows::madeUnheard(clip)) {
        QString line = momentLine(clip);
        if (const std::optional<QString> played = playedLine(clip)) line += QStringLiteral(" · ") + *played;
        d.moment = line;
    }
    d.alsoHeard = !clip.alsoHeard.isEmpty();
    d.matched = QStringLiteral("Matched ") + tidySpaces(Naming::bareTitle(clip.title, clip.artist));
    if (!clip.release.isEmpty()) d.matched += QStringLiteral(" · ") + clip.release;
    d.copiesMenu = clip.copies.size() >= 2;
    return d;
}

// Pressing the button that is already on takes the answer back to open; pressing the other one
// switches straight over.
ClipState toggled(const Clip& shown, ClipState button) { return shown.state == button ? ClipState::open : button; }

bool answerRowWide(int width, int statusWidth, int buttonsWidth) {
    // The gap has spacing on both sides, so 32 goes on top of the two groups: 200 and 300 need a
    // width of 532, and an exact fit counts as wide.
    return statusWidth + answerSpacing + answerGap + answerSpacing + buttonsWidth <= width;
}

QList<Piece> alsoHeardPieces(const QList<Moment>& moments) {
    if (moments.isEmpty()) return {};
    QList<Piece> pieces{{QStringLiteral("Also heard at "), std::nullopt, {}}};
    const qsizetype count = moments.size();
    // Up to three moments are all listed. From four on only two are, so the closing count is at
    // least 2 and its plural always fits.
    const bool allShown = count <= 3;
    const qsizetype shown = allShown ? count : 2;
    for (qsizetype i = 0; i < shown; ++i) {
        const Moment& m = moments[i];
        // The last of two or three gets " and ", as in "A, B and C". With four or more the commas
        // stay, because the closing piece brings its own " and ".
        if (i > 0) pieces << Piece{allShown && i == shown - 1 ? QStringLiteral(" and ") : QStringLiteral(", "), {}, {}};
        const QString time = clockTime(m.clipStart);
        pieces << Piece{time, m.clipStart, QStringLiteral("Play from ") + time};
        // Zero or negative windows count as one, so the shortest length is 12; 4 windows give 30.
        // Only lines of one or two moments show it.
        const QString length = QString::number(6 * std::max<qint64>(m.windows, 1) + 6);
        if (count == 1) pieces << Piece{QStringLiteral(" for about ") + length + QStringLiteral(" s"), {}, {}};
        else if (count == 2) pieces << Piece{QStringLiteral(" (about ") + length + QStringLiteral(" s)"), {}, {}};
    }
    // Five moments read as two times, then " and 3 more places".
    if (count >= 4) pieces << Piece{QStringLiteral(" and %1 more places").arg(count - 2), {}, {}};
    return pieces;
}

QString alsoHeardText(const QList<Piece>& pieces) {
    QString text;
    for (const Piece& p : pieces) text += p.text;
    return text;
}

QString countText(const SongGroup& song) {
    const qsizetype n = song.clips.size();
    // Only exactly one is singular, so an empty group reads "0 videos".
    QString text = QLocale().toString(qint64(n)) + (n == 1 ? QStringLiteral(" video") : QStringLiteral(" videos"));
    if (!song.releases.isEmpty()) text += QStringLiteral(" · ") + song.releases.join(QStringLiteral(", "));
    return text;
}

Header headerOf(const SongGroup& song, const QString& position, bool clipChosen) {
    Header h;
    // An original artist that is set but empty is treated as missing, which avoids a title
    // starting with a dash.
    h.artist = song.artist;
    h.title = song.originalArtist && !song.originalArtist->isEmpty()
                  ? *song.originalArtist + QStringLiteral(" – ") + song.title
                  : song.title;
    h.position = position;
    h.positionRead = clipChosen ? QStringLiteral("Clip ") + position : position;
    h.count = countText(song);
    return h;
}

}  // namespace sonark::FindDetailsTexts
