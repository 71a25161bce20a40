#include "screens/copies/CopyCard.h"

#include "screens/kit/Fonts.h"
#include "screens/kit/Theme.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace sonark {

namespace copy_card {

constexpr int inset = 12;

// The facts line: small enough that picture size, file size, date and place
// fit the card's one line.
QFont factsFont() {
    QFont facts = kit::font(10, QFont::Medium);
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
    const bool newClip = card.clip.id() != card_.clip.id() || ask_->clipID().isEmpty();
    card_ = card;
    setAccessibleName(card.accessibleName());
    // The chosen card reads as selected to assistive tools.
    setAccessibleDescription(card.chosen ? QStringLiteral("selected") : QString());
    if (newClip) ask_->ask(card.clip);
    setFixedHeight(sizeHint().height());
    update();
}

QSize CopyCard::sizeHint() const {
    const int lines = 3 + (card_.camera ? 1 : 0);
    return {cardWidth, copy_card::inset * 2 + pictureSize.height() + 10 + lines * 19};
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

    const int width = cardWidth - 2 * inset;
    double y = picture.bottom() + 10;
    auto line = [&](const QString& text, const QFont& font, const Shade& shade, Qt::TextElideMode elide) {
        painter.setFont(font);
        painter.setPen(kit::colour(shade));
        const QFontMetrics metrics(font);
        painter.drawText(QRectF(inset, y, width, metrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                         metrics.elidedText(text, elide, width));
        y += 19;
    };
    line(card_.kind, kit::font(14, QFont::DemiBold), Palette::ink, Qt::ElideRight);
    line(card_.facts, copy_card::factsFont(), Palette::inkMuted, Qt::ElideRight);
    line(card_.name, kit::font(12), Palette::inkFaint, Qt::ElideMiddle);
    if (card_.camera) line(*card_.camera, kit::font(11), Palette::inkFaint, Qt::ElideRight);
}

}  // namespace sonark
