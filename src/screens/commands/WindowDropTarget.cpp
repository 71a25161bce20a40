/*
 * Turns file drags over one widget into calls on the model. An event filter on the area decides at
 * drag enter whether the drag carries local files, and if so shows the highlight with text chosen
 * from the current screen. From then on the highlight's visibility is the record that the drag was
 * taken, which the move, resize and move-of-area branches consult. A drop hides it, collects the
 * paths and hands them to the model one event-loop turn later.
 */
#include "screens/commands/WindowDropTarget.h"

#include "model/AppModel.h"
#include "screens/commands/logic/WindowDrop.h"
#include "screens/kit/Fonts.h"
#include "screens/kit/Theme.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QUrl>

namespace sonark {

DropHighlight::DropHighlight(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("dropHighlight"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    hide();
}

void DropHighlight::setText(const QString& text) {
    if (text == text_) return;
    text_ = text;
    setAccessibleName(text);
    update();
}

void DropHighlight::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Inset 10 from the split view's edges; the 2-point line lies inside the shape.
    const QRectF shape = QRectF(rect()).adjusted(11, 11, -11, -11);
    // The pen is centred on this path, so half of its 2-point width falls on each side: 11 in from
    // the edge less 1 puts the line's outer side at 10.
    QPainterPath path;
    path.addRoundedRect(shape, 14, 14);
    p.fillPath(path, kit::colour(Palette::brand, 0.06));
    QPen pen(kit::colour(Palette::brand), 2, Qt::CustomDashLine, Qt::FlatCap, Qt::MiterJoin);
    pen.setDashPattern({4, 3});  // 8 drawn, 6 left out, in units of the 2-point width
    p.setPen(pen);
    p.drawPath(path);
    p.setFont(kit::displayFont(22));
    // A quiet backing keeps the words readable over whatever the screen shows.
    const QRect words = p.fontMetrics().boundingRect(rect(), Qt::AlignCenter, text_).adjusted(-18, -10, 18, 10);
    QPainterPath backing;
    backing.addRoundedRect(QRectF(words), 12, 12);
    p.fillPath(backing, kit::colour(Palette::canvas, 0.9));
    p.setPen(kit::colour(Palette::accent));
    // Uses the same rectangle, alignment and font as the measurement of the backing, so the words
    // land in its middle; change them together.
    p.drawText(rect(), Qt::AlignCenter, text_);
}

WindowDropTarget::WindowDropTarget(AppModel& model, QWidget* area, QWidget* layer)
    : QObject(area), model_(model), area_(area), highlight_(new DropHighlight(layer)) {
    area->setAcceptDrops(true);
    area->installEventFilter(this);
}

// Remote URLs are dropped one by one, so a mixed drag yields just its local paths, in the drag's
// order.
QStringList WindowDropTarget::filePaths(const QMimeData* data) {
    QStringList paths;
    if (!data) return paths;
    for (const QUrl& url : data->urls())
        if (url.isLocalFile()) paths << url.toLocalFile();
    return paths;
}

// Maps the area's origin into the highlight's parent, which mapTo requires to be an ancestor of
// the area. Raising keeps the highlight above siblings stacked since the last drag.
void WindowDropTarget::place() {
    if (!area_) return;
    highlight_->setGeometry(QRect(area_->mapTo(highlight_->parentWidget(), QPoint(0, 0)), area_->size()));
    highlight_->raise();
}

bool WindowDropTarget::eventFilter(QObject* watched, QEvent* event) {
    if (watched != area_) return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::DragEnter: {
        auto* drag = static_cast<QDragEnterEvent*>(event);
        // Only file URLs; anything else (a track dragged to a release) is not ours.
        if (!drag->mimeData()->hasUrls() || filePaths(drag->mimeData()).isEmpty()) {
            // Ignoring and returning false lets the event go on to the area itself. The highlight
            // stays hidden, so later moves of this drag are passed on too.
            drag->ignore();
            return false;
        }
        drag->acceptProposedAction();
        highlight_->setText(WindowDrop::text(model_.screen()));
        place();
        highlight_->show();
        return true;
    }
    case QEvent::DragMove: {
        auto* drag = static_cast<QDragMoveEvent*>(event);
        if (!highlight_->isVisible()) return false;
        drag->acceptProposedAction();
        return true;
    }
    case QEvent::DragLeave: highlight_->hide(); return false;
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        highlight_->hide();
        const QStringList paths = filePaths(drop->mimeData());
        if (!drop->mimeData()->hasUrls() || paths.isEmpty()) return false;
        drop->acceptProposedAction();
        // The drop is taken at once; the screen is read on the next turn, as
        // the paths are handed over.
        const QPointer<AppModel> model(&model_);
        // The paths are copied into the closure because the drop's mime data need not outlive the
        // event. With the model as context object, the call is dropped if the model is destroyed
        // first.
        QTimer::singleShot(0, &model_, [model, paths] {
            if (model) model->addDropped(paths, WindowDrop::hint(model->screen()));
        });
        return true;
    }
    case QEvent::Resize:
    case QEvent::Move:
        // While hidden the geometry may go stale; the next drag enter places the highlight before
        // showing it.
        if (highlight_->isVisible()) place();
        return false;
    default: return QObject::eventFilter(watched, event);
    }
}

}  // namespace sonark

#include "moc_WindowDropTarget.cpp"
