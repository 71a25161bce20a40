#pragma once

// One video of a copy group in the copies sheet, painted: its picture (with
// "Best copy" over the keeper's), its kind, its facts, its file name cut in
// the middle and the camera that filmed it; outlined in the accent colour
// when chosen. A click chooses it.
#include "screens/copies/logic/CopiesSheetView.h"
#include "screens/player/Thumbnail.h"

#include <QImage>
#include <QStringList>
#include <QWidget>

#include <optional>

namespace sonark {

class CopyCard final : public QWidget {
    Q_OBJECT
public:
    static constexpr int cardWidth = 244;
    static constexpr QSize pictureSize{220, 140};

    CopyCard(ThumbnailSource thumbnails, QWidget* parent = nullptr);
    void setCard(const CopyCardText& card);
    const CopyCardText& card() const { return card_; }
    // The facts as drawn: whole parts over one or two lines, or cut with "…".
    const QStringList& factsLines() const { return factsLines_; }
    static int textRoom();
    // The height of the tallest card: two lines of facts and a camera line.
    static int mostHeight();
    QSize sizeHint() const override;

signals:
    void chosen(const QString& id);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    CopyCardText card_;
    QStringList factsLines_;
    std::optional<QImage> picture_;
    ThumbnailAsk* ask_;
};

}  // namespace sonark
