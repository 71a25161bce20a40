#pragma once

// Tracks dragged inside the window onto a release of the sidebar: the drag
// (its payload and a small preview) and the drop target on the sidebar's
// release rows, with the row's highlight while a track drag is over it.
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QAbstractItemView;
class QMimeData;
class QModelIndex;
class QPixmap;
class QWidget;

namespace sonark {

class AppModel;

namespace TrackDragging {
// The drag's data: the ids as the track-drag JSON.
QMimeData* mimeData(const QStringList& ids);
// The preview: the music-note symbol and the title on a rounded card.
QPixmap preview(const QString& title, qreal ratio = 1.0);
// Starts the drag from `source` (blocks until it ends, as QDrag does).
void start(QWidget* source, const QStringList& ids, const QString& title);
}  // namespace TrackDragging

class SidebarReleaseDrop final : public QObject {
    Q_OBJECT
public:
    // The release a row shows, if it is a release row.
    using ReleaseOf = std::function<std::optional<QString>(const QModelIndex& index)>;
    static SidebarReleaseDrop* attach(QAbstractItemView* view, AppModel& model, ReleaseOf releaseOf);

    // The row highlighted now (tests); none when no track drag is over a release.
    std::optional<QString> targeted() const { return targeted_; }
    QWidget* highlight() const { return highlight_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    SidebarReleaseDrop(QAbstractItemView* view, AppModel& model, ReleaseOf releaseOf);
    void target(const std::optional<QModelIndex>& index);

    // The view is reached through its viewport's events only; while it is
    // being destroyed it is no longer a view.
    QAbstractItemView* view_;
    QPointer<QWidget> viewport_;
    AppModel& model_;
    ReleaseOf releaseOf_;
    std::optional<QString> targeted_;
    QWidget* highlight_;
};

}  // namespace sonark
