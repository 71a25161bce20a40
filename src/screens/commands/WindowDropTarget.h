#pragma once

// Files and folders dragged onto the window from the file manager: a dashed
// highlight with a short instruction while the drag is over the window, and
// on drop the paths go to the model with a hint from the screen in front.
// The highlight never takes the mouse: the drag stays the window's.
#include <QObject>
#include <QPointer>
#include <QWidget>

class QMimeData;

namespace sonark {

class AppModel;

class DropHighlight final : public QWidget {
    Q_OBJECT
public:
    explicit DropHighlight(QWidget* parent);
    void setText(const QString& text);
    QString text() const { return text_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
};

class WindowDropTarget final : public QObject {
    Q_OBJECT
public:
    // Takes drops on `area` (the split view); the highlight is drawn over it
    // as a child of `layer`, its parent.
    WindowDropTarget(AppModel& model, QWidget* area, QWidget* layer);

    DropHighlight* highlight() const { return highlight_; }
    // The local files a drag carries; empty: not a drag this target takes.
    static QStringList filePaths(const QMimeData* data);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void place();

    AppModel& model_;
    QPointer<QWidget> area_;
    DropHighlight* highlight_;
};

}  // namespace sonark
