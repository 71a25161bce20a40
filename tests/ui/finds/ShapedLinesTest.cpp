// Shaped lines drawn from their cache come out pixel for pixel as the painter
// draws the same text into the same rect; the song list's repaint after an
// answer shapes only the texts that changed.
#include "screens/finds/ShapedLines.h"
#include "screens/finds/SongList.h"
#include "screens/kit/Fonts.h"

#include <QFontMetrics>
#include <QImage>
#include <QListView>
#include <QPainter>

#include <gtest/gtest.h>

namespace sonark {
namespace shaped_lines_test {

// One text with what can alter its pixels, drawn once by QPainter and once through ShapedLines.
// The flags are those drawText takes, and both ways read the same fields, so a difference in the
// images comes from the drawing itself.
struct DrawCase {
    const char* what;
    QString text;
    QFont font;
    QSize box;
    int flags;
    int elideWidth;  // -1: drawn whole
    qreal ratio = 1;
    Qt::LayoutDirection direction = Qt::LeftToRight;
};

QImage canvasFor(const DrawCase& c) {
    // The canvas grows with the ratio while the coordinates stay logical: at ratio 2 it has 480 by
    // 120 pixels, and a rect at (10, 5) still means the same place.
    QImage image(QSize(240, 60) * c.ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(c.ratio);
    // An opaque ground, so the soft edges of the glyphs blend with a known colour and are compared
    // as well.
    image.fill(QColor(30, 40, 50));
    return image;
}

// Painter state common to both ways of drawing. The font is left out on purpose: drawnByPainter
// sets it on the painter, while ShapedLines is given it as an argument.
void prepare(QPainter& p, const DrawCase& c) {
    p.setRenderHint(QPainter::Antialiasing);
    p.setLayoutDirection(c.direction);
    p.setPen(QColor(240, 200, 120));
}

// The painter's own drawing of the case at `at`.
QImage drawnByPainter(const DrawCase& c, QPoint at) {
    QImage image = canvasFor(c);
    QPainter p(&image);
    prepare(p, c);
    p.setFont(c.font);
    // Zero counts as a width to elide to, as in the case with no room at all; only a negative
    // width leaves the text whole.
    const QString shown = c.elideWidth >= 0 ? QFontMetrics(c.font).elidedText(c.text, Qt::ElideRight, c.elideWidth) : c.text;
    p.drawText(QRect(at, c.box), c.flags, shown);
    return image;
}

// The cache comes from the caller, so it lasts over several drawings and the second can use what
// the first shaped. The painter's own font stays unset here, so the result depends on the font
// passed to draw().
QImage drawnShaped(ShapedLines& lines, const DrawCase& c, QPoint at) {
    QImage image = canvasFor(c);
    QPainter p(&image);
    prepare(p, c);
    lines.draw(&p, QRect(at, c.box), c.flags, c.font, c.text, c.elideWidth);
    return image;
}

TEST(ShapedLinesTest, DrawsWhatThePainterDrawsFirstAndFromItsShapes) {
    const int left = Qt::AlignVCenter | Qt::AlignLeft;
    const int right = Qt::AlignVCenter | Qt::AlignRight;
    const QFont title = kit::font(13, QFont::DemiBold);
    const QFont small = kit::font(10);
    const QFont big = kit::displayFont(20);
    const QList<DrawCase> cases = {
        {"a title that fits", QStringLiteral("Night Drive"), title, {180, 17}, left, 180},
        {"a title elided", QStringLiteral("A Very Long Title That Will Not Fit In The Row At All"), title, {120, 17}, left,
         120},
        {"taller than its rect: cut to it", QStringLiteral("Kite gyp"), title, {160, 9}, left, 160},
        {"a count at the trailing edge", QStringLiteral("1,204"), big, {60, 50}, right, -1},
        {"a count wider than its rect", QStringLiteral("1204"), big, {20, 50}, right, -1},
        {"centred both ways", QStringLiteral("Pick"), small, {100, 40}, Qt::AlignCenter, -1},
        {"at the bottom", QStringLiteral("low"), small, {100, 40}, Qt::AlignBottom | Qt::AlignLeft, -1},
        {"no room at all", QStringLiteral("2 to review"), small, {0, 13}, left, 0},
        {"a single space", QStringLiteral(" "), small, {100, 15}, left, 100},
        {"trailing spaces at the right", QStringLiteral("12  "), small, {60, 15}, right, -1},
        {"nothing", QString(), small, {100, 15}, left, 100},
        {"marks and accents", QStringLiteral("Ça · Ω & Åsa – naïve"), small, {200, 15}, left, 200},
        {"right to left", QStringLiteral("שלום עולם"), title, {150, 17}, left, 150, 1, Qt::RightToLeft},
        {"a line break: drawn as it is", QStringLiteral("two\nlines"), small, {100, 40}, left, -1},
        {"a tab: drawn as it is", QStringLiteral("a\tb"), small, {100, 15}, left, 100},
        {"twice the pixels", QStringLiteral("Night Drive EP · 2 versions"), small, {150, 15}, left, 150, 2},
    };
    for (const DrawCase& c : cases) {
        SCOPED_TRACE(c.what);
        // A new cache for each case, so its first draw cannot find a line shaped by an earlier
        // one.
        ShapedLines lines;
        // The first draw shapes; the second, elsewhere, draws from the shape.
        EXPECT_EQ(drawnShaped(lines, c, {10, 5}), drawnByPainter(c, {10, 5}));
        const qint64 shaped = lines.shaped();
        // The place differs from the first draw, so a shape that had its position baked in would
        // show. The widest box, 200, ends at 237 inside the 240 canvas; a box 50 high runs from 21
        // past the lower edge at 60 and is cut alike in both images.
        EXPECT_EQ(drawnShaped(lines, c, {37, 21}), drawnByPainter(c, {37, 21}));
        EXPECT_EQ(lines.shaped(), shaped);
    }
}

// Follows the shaped() counter, which goes up when a line has to be shaped and stays when the
// cache has it. Text, font, box and elide width are varied in turn, then the pen.
TEST(ShapedLinesTest, ShapesALineOnceForEachTextFontSizeAndWidth) {
    QImage image(200, 40, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&image);
    ShapedLines lines;
    const QFont font = kit::font(11);
    // Place and alignment are fixed here, so a rise of the counter comes from the four arguments.
    const auto draw = [&](const QString& text, const QFont& f, QSize box, int elide) {
        lines.draw(&p, QRect(QPoint(3, 4), box), Qt::AlignVCenter | Qt::AlignLeft, f, text, elide);
    };
    draw("Kite", font, {100, 15}, 100);
    draw("Kite", font, {100, 15}, 100);
    EXPECT_EQ(lines.shaped(), 1);
    draw("Kite", font, {90, 15}, 90);            // another width
    draw("Kite", kit::font(12), {100, 15}, 100);  // another font
    draw("Kites", font, {100, 15}, 100);          // another text
    draw("Kite", font, {100, 15}, -1);            // not elided
    // One shape from the first pair of draws and four from the variants, 1 + 4 = 5. The unelided
    // "Kite" is an entry of its own even though its text, font and box equal the first one's.
    EXPECT_EQ(lines.shaped(), 5);
    p.setPen(Qt::red);  // a colour is the painter's, not the shape's
    draw("Kite", font, {100, 15}, 100);
    // Still 5 after the change of pen: a cached line must hold no colour and take the pen at the
    // time it is drawn, or a row would keep its old colour when its state changes.
    EXPECT_EQ(lines.shaped(), 5);

    // The measured width has to agree with QFontMetrics, or text placed by it would sit
    // differently from text the painter lays out.
    EXPECT_EQ(lines.advance(font, "1,204"), QFontMetrics(font).horizontalAdvance("1,204"));
    EXPECT_EQ(lines.advance(font, ""), 0);

    // Full, the cache lets all go and starts again.
    ShapedLines few(3);
    for (const char* text : {"a", "b", "c", "d"})
        few.draw(&p, QRect(0, 0, 50, 15), Qt::AlignLeft, font, text);
    // With room for 3, the fourth text sets off the clearing, so the size stays within the limit.
    EXPECT_LE(few.size(), 3);
    // "d" is drawn again without a new shape: the count stays at the 4 of a, b, c and d. The
    // clearing must therefore come before the new line is stored, not after, or the line just
    // drawn would be lost.
    few.draw(&p, QRect(0, 0, 50, 15), Qt::AlignLeft, font, "d");
    EXPECT_EQ(few.shaped(), 4);
}

// The song list's rows as the finds screen paints them: 10 songs of two
// artists, all in view.
QList<ArtistGroup> rowsFixture() {
    // Ids run from "ann0" to "ann4" and "bo0" to "bo4". Song i gets i + 1 clips and the same
    // number as its counts, so within an artist the songs differ in their numbers as well as their
    // titles.
    QList<ArtistGroup> groups;
    for (const char* artist : {"Ann", "Bo"}) {
        ArtistGroup group;
        group.id = QString::fromLatin1(artist).toLower();
        group.name = artist;
        for (int i = 0; i < 5; ++i) {
            SongGroup song;
            song.id = group.id + QString::number(i);
            song.artist = artist;
            song.title = QStringLiteral("%1's song %2").arg(artist).arg(i);
            for (int v = 0; v <= i; ++v) {
                Clip clip;
                clip.videoID = QStringLiteral("v%1").arg(v);
                clip.trackID = song.id;
                clip.windows = 3;
                song.clips.append(clip);
            }
            song.strong = i + 1;
            song.foundIn = i + 1;
            group.songs.append(song);
        }
        groups.append(group);
    }
    return groups;
}

// Compares the delegate's shaped() counter after repaints of the same view. The delegate, and with
// it the cache, lives through them; a new delegate for each list would shape the texts again.
TEST(ShapedLinesTest, ASongListRepaintAfterAnAnswerShapesOnlyTheTextsThatChanged) {
    QListView view;
    // setModel and setItemDelegate take no ownership, so the view is made the parent of both.
    auto* list = new SongListModel(&view);
    auto* delegate = new SongRowDelegate(&view);
    view.setModel(list);
    view.setItemDelegate(delegate);
    // Tall enough for the whole fixture: a row below the edge would first be painted, and shaped,
    // when a removal moves it up, and would count as a changed text.
    view.resize(300, 800);
    view.show();
    qint64 gen = 1;
    const auto show = [&](const QList<ArtistGroup>& groups) {
        SongListModel::Source source;
        source.groups = groups;
        // A new number with each call tells the model that the texts may have changed, so the rows
        // are asked for again even when the lists are equal. That makes the repaint a real trial
        // of the cache.
        source.textsGen = gen++;
        list->apply(std::move(source));
        // Layout and grab run at once, so the counter is up to date when the lambda returns and no
        // event loop is needed.
        view.doItemsLayout();
        (void)view.grab();
    };
    QList<ArtistGroup> groups = rowsFixture();
    show(groups);
    const qint64 first = delegate->lines().shaped();
    // Were nothing painted at all, the comparisons with `first` below would hold at zero and prove
    // nothing.
    ASSERT_GT(first, 0);

    // The same rows again: nothing shaped.
    show(groups);
    EXPECT_EQ(delegate->lines().shaped(), first);

    // An answer takes Ann's second song out: the rows below move up, their
    // texts as they were.
    groups[0].songs.removeAt(1);
    show(groups);
    EXPECT_EQ(delegate->lines().shaped(), first);

    // One song's title changed: that line alone is shaped.
    groups[1].songs[2].title = QStringLiteral("Bo's song, named again");
    show(groups);
    EXPECT_EQ(delegate->lines().shaped(), first + 1);
}

}  // namespace shaped_lines_test
}  // namespace sonark
