/*
 * Paints one video of a group as a card: picture, kind, facts, name and, if known, camera. setCard
 * stores the texts, breaks the facts into lines and fixes the height; paintEvent draws from what
 * was stored. The picture is asked for separately and repaints the card when it comes. A click
 * only reports the id: the card looks chosen once setCard is called with chosen set.
 */
#include "screens/copies/CopyCard.h"

#include "screens/kit/Fonts.h"
#include "screens/kit/Theme.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace sonark {

namespace copy_card {

constexpr int inset = 12;
// The step from one text line to the next; facts lines sit closer together, by factsStep.
constexpr int lineStep = 19;
constexpr int factsStep = 15;

// The facts: picture size, file size, date and place, in the monospaced face
// so the figures of cards side by side line up.
QFont factsFont() {
    QFont facts = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    facts.setPixelSize(11);
    facts.setWeight(QFont::Medium);
    return facts;
}

}  // namespace copy_card

CopyCard::CopyCard(ThumbnailSource thumbnails, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("copyCard"));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    setFixedWidth(cardWidth);
    ask_ = new ThumbnailAsk(
        thumbnails ? thumbnails : sharedThumbnails(),
        [this](const std::optional<QImage>& image) {
            picture_ = image;
            update();
        },
        this);
}

void CopyCard::setCard(const CopyCardText& card) {
    // Must be worked out before card_ is overwritten. The empty clipID covers the first call, when
    // nothing has been asked for yet.
    const bool newClip = card.clip.id() != card_.clip.id() || ask_->clipID().isEmpty();
    card_ = card;
    const QFontMetricsF facts(copy_card::factsFont());
    // Measured in the font paintEvent draws with; another font there would let the lines run over
    // the edge.
    factsLines_ = copyFactsLines(card.facts, textRoom(),
                                 [&facts](const QString& text) { return facts.horizontalAdvance(text); });
    setAccessibleName(card.accessibleName());
    // The chosen card reads as selected to assistive tools.
    setAccessibleDescription(card.chosen ? QStringLiteral("selected") : QString());
    // A mere change of choice keeps the picture instead of asking again.
    if (newClip) ask_->ask(card.clip);
    // sizeHint reads card_ and factsLines_, so both must be set by now.
    setFixedHeight(sizeHint().height());
    update();
}

int CopyCard::textRoom() { return cardWidth - 2 * copy_card::inset; }

namespace copy_card {

// Has to agree with the steps in paintEvent. One facts line and no camera: 24 + 10 + 38 + 19 = 91
// plus the picture; two and a camera: 24 + 10 + 57 + 34 = 125. With no facts, one line's room is
// still kept.
int heightFor(int factsLines, bool camera) {
    const int lines = 2 + (camera ? 1 : 0);
    const int facts = factsStep * std::max(1, factsLines) + (lineStep - factsStep);
    return inset * 2 + CopyCard::pictureSize.height() + 10 + lines * lineStep + facts;
}

}  // namespace copy_card

int CopyCard::mostHeight() { return copy_card::heightFor(2, true); }

QSize CopyCard::sizeHint() const {
    return {cardWidth, copy_card::heightFor(int(factsLines_.size()), card_.camera.has_value())};
}

void CopyCard::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) emit chosen(card_.id);
    QWidget::mousePressEvent(event);
}

void CopyCard::paintEvent(QPaintEvent*) {
    using copy_card::inset;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double border = card_.chosen ? 2 : 1;
    // A pen draws half its width on each side of the path, so the frame moves in by half the
    // border: 1 for a chosen card, 0.5 otherwise. Without this the outer half would be clipped.
    const QRectF frame = QRectF(rect()).adjusted(border / 2, border / 2, -border / 2, -border / 2);
    painter.setBrush(kit::colour(Palette::card));
    painter.setPen(QPen(kit::colour(card_.chosen ? Palette::accent : Palette::hairline), border));
    painter.drawRoundedRect(frame, 16, 16);

    const QRectF picture(inset, inset, pictureSize.width(), pictureSize.height());
    Thumbnail::paint(painter, picture, card_.clip.sourceKind, picture_ ? &*picture_ : nullptr, std::nullopt);
    if (card_.best) {
        const QFont badgeFont = kit::font(11, QFont::DemiBold);
        const QString badge = QStringLiteral("Best copy");
        const QFontMetrics metrics(badgeFont);
        const QRectF capsule(picture.left() + 8, picture.top() + 8, metrics.horizontalAdvance(badge) + 16,
                             metrics.height() + 6);
        painter.setPen(Qt::NoPen);
        painter.setBrush(kit::colour(Palette::good));
        painter.drawRoundedRect(capsule, capsule.height() / 2, capsule.height() / 2);
        painter.setFont(badgeFont);
        painter.setPen(kit::colour(Palette::onGood));
        painter.drawText(capsule, Qt::AlignCenter, badge);
    }

    const int width = textRoom();
    // From here y is the top of the next line, and each call of line moves it on by its step.
    double y = picture.bottom() + 10;
    auto line = [&](const QString& text, const QFont& font, const Shade& shade, Qt::TextElideMode elide, int step) {
        painter.setFont(font);
        painter.setPen(kit::colour(shade));
        const QFontMetrics metrics(font);
        painter.drawText(QRectF(inset, y, width, metrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                         metrics.elidedText(text, elide, width));
        y += step;
    };
    using copy_card::lineStep;
    using copy_card::factsStep;
    line(card_.kind, kit::font(14, QFont::DemiBold), Palette::ink, Qt::ElideRight, lineStep);
    // Already broken and cut to fit; drawn as they are.
    for (const QString& facts : factsLines_) line(facts, copy_card::factsFont(), Palette::inkMuted, Qt::ElideNone, factsStep);
    // Fills the last facts step up to a full line: two facts lines take 15 + 15 + 4 = 34, as
    // heightFor counts them.
    y += lineStep - factsStep;
    line(card_.name, kit::font(12), Palette::inkFaint, Qt::ElideMiddle, lineStep);
    if (card_.camera) line(*card_.camera, kit::font(11), Palette::inkFaint, Qt::ElideRight, lineStep);
}

}  // namespace sonark
