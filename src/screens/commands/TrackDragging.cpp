/*
 * Holds both ends of dragging tracks onto a release in the sidebar. start() packs the track ids
 * and a small picture into a drag and runs it; SidebarReleaseDrop filters the viewport's drag
 * events, follows the row under the pointer and passes the ids to the model on release. The two
 * ends meet only in TrackDrag's MIME type, and drags without it are left to others. target() keeps
 * the targeted release and the highlight in step, and the drop relies on the release it last set.
 */
#include "screens/commands/TrackDragging.h"

#include "model/AppModel.h"
#include "screens/commands/logic/TrackDrag.h"
#include "screens/kit/Fonts.h"
#include "screens/kit/Symbols.h"
#include "screens/kit/Theme.h"

#include <QAbstractItemView>
#include <QDrag>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>

namespace sonark {

namespace track_dragging {

// The release row's highlight: brand at 18% with a 1.5-point brand border,
// 6 points wider than the row each side and 2 taller; never takes the mouse.
class RowHighlight final : public QWidget {
public:
    explicit RowHighlight(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("releaseDropHighlight"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        hide();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        // The inset is half the 1.5 pen width, which keeps the whole stroke inside the widget: at
        // 100 wide the path runs from 0.75 to 99.25 and the stroke from 0 to 100.
        path.addRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), 6, 6);
        p.fillPath(path, kit::colour(Palette::brand, 0.18));
        p.setPen(QPen(kit::colour(Palette::brand), 1.5, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
        p.drawPath(path);
    }
};

}  // namespace track_dragging

// The caller owns the result; in start() that passes to the QDrag.
QMimeData* TrackDragging::mimeData(const QStringList& ids) {
    auto* data = new QMimeData;
    data->setData(TrackDrag::mimeType, TrackDrag::encode(ids));
    return data;
}

QPixmap TrackDragging::preview(const QString& title, qreal ratio) {
    const QFont font = kit::font(12, QFont::Medium);
    const QFontMetrics metrics(font);
    const int icon = 13;
    // Width is margin, icon, gap, text, margin: an 80-wide title gives 10 + 13 + 6 + 80 + 10 =
    // 119. The text rectangle below starts at 29 and is 119 - 13 - 26 = 80 wide, so the two sums
    // must change together.
    const QSize size(10 + icon + 6 + metrics.horizontalAdvance(title) + 10, std::max(icon, metrics.height()) + 12);
    // The pixmap is allocated in device pixels, then told its ratio so that painting stays in
    // logical units: 119 by 27 at ratio 2 is 238 by 54 pixels.
    QPixmap picture(size * ratio);
    picture.setDevicePixelRatio(ratio);
    picture.fill(Qt::transparent);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(QPointF(0, 0), size), 8, 8);
    p.fillPath(path, kit::colour(Palette::card, 0.92));
    p.setPen(QPen(kit::colour(Palette::hairline), 1));
    p.drawPath(path);
    p.drawPixmap(10, (size.height() - icon) / 2, kit::symbols::pixmap(QStringLiteral("music.note"), kit::colour(Palette::ink), icon, ratio));
    p.setFont(font);
    p.setPen(kit::colour(Palette::ink));
    p.drawText(QRect(10 + icon + 6, 0, size.width() - icon - 26, size.height()), Qt::AlignLeft | Qt::AlignVCenter, title);
    return picture;
}

void TrackDragging::start(QWidget* source, const QStringList& ids, const QString& title) {
    auto* drag = new QDrag(source);
    drag->setMimeData(mimeData(ids));
    drag->setPixmap(preview(title, source->devicePixelRatioF()));
    // Blocks until the drag ends. The resulting action is ignored, so any change to the tracks
    // comes from the drop target and not from here.
    drag->exec(Qt::MoveAction | Qt::CopyAction, Qt::MoveAction);
}

SidebarReleaseDrop::SidebarReleaseDrop(QAbstractItemView* view, AppModel& model, ReleaseOf releaseOf)
    : QObject(view), view_(view), viewport_(view->viewport()), model_(model), releaseOf_(std::move(releaseOf)),
      highlight_(new track_dragging::RowHighlight(view->viewport())) {}

SidebarReleaseDrop* SidebarReleaseDrop::attach(QAbstractItemView* view, AppModel& model, ReleaseOf releaseOf) {
    auto* drop = new SidebarReleaseDrop(view, model, std::move(releaseOf));
    view->setAcceptDrops(true);
    view->viewport()->setAcceptDrops(true);
    // Drag events of a scroll area arrive at its viewport, so the filter sits there and not on the
    // view. The last filter installed runs first, which puts this one ahead of the view's own
    // handling.
    view->viewport()->installEventFilter(drop);
    return drop;
}

void SidebarReleaseDrop::target(const std::optional<QModelIndex>& index) {
    // A row for which releaseOf_ gives nothing counts as no target. Past the check below, index is
    // known to hold a value.
    targeted_ = index ? releaseOf_(*index) : std::nullopt;
    if (!targeted_) {
        highlight_->hide();
        return;
    }
    // visualRect is in viewport coordinates, which fit because the highlight is the viewport's
    // child. A row at (10, 40) sized 200 by 24 gives a highlight at (4, 38) sized 212 by 28.
    highlight_->setGeometry(view_->visualRect(*index).adjusted(-6, -2, 6, 2));
    highlight_->show();
    highlight_->raise();
}

bool SidebarReleaseDrop::eventFilter(QObject* watched, QEvent* event) {
    if (!viewport_ || watched != viewport_) return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        // QDragEnterEvent derives from QDragMoveEvent, so one cast serves both cases.
        auto* drag = static_cast<QDragMoveEvent*>(event);
        // File drags go on to the window; only track drags are the rows'.
        if (!drag->mimeData()->hasFormat(TrackDrag::mimeType)) {
            target(std::nullopt);
            drag->ignore();
            return false;
        }
        const QModelIndex index = view_->indexAt(drag->position().toPoint());
        target(index.isValid() ? std::optional<QModelIndex>(index) : std::nullopt);
        if (targeted_)
            drag->acceptProposedAction();
        else if (event->type() == QEvent::DragEnter)
            drag->acceptProposedAction();  // keeps the drag coming to find a release row
        else
            drag->ignore();
        // Consumed even when ignored, so the view does not apply its own drop rules to a track
        // drag.
        return true;
    }
    case QEvent::DragLeave: target(std::nullopt); return false;
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        // Copied first, because target() on the next line clears targeted_ along with the
        // highlight.
        const std::optional<QString> release = targeted_;
        target(std::nullopt);
        if (!drop->mimeData()->hasFormat(TrackDrag::mimeType)) return false;
        const auto ids = TrackDrag::decode(drop->mimeData()->data(TrackDrag::mimeType));
        // No release under the pointer, or data that does not decode, refuses the drop without
        // reaching the model.
        if (!release || !ids) {
            drop->ignore();
            return true;
        }
        // The model has the last word: when it returns false the drop is reported to the drag
        // source as not taken.
        if (model_.dropOnSidebarRelease({*ids}, *release))
            drop->acceptProposedAction();
        else
            drop->ignore();
        return true;
    }
    default: return QObject::eventFilter(watched, event);
    }
}

}  // namespace sonark

#include "moc_TrackDragging.cpp"
