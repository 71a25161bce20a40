/*
 * Remembers each tinted widget with its shade and role, and tints them all again when the watched
 * view's palette changes.
 */
#include "screens/settings/LookFollower.h"

#include "screens/kit/Components.h"

#include <QEvent>
#include <QLabel>
#include <QWidget>

namespace sonark {

LookFollower::LookFollower(QWidget* watched) : QObject(watched) { watched->installEventFilter(this); }

QLabel* LookFollower::label(const QString& text, const QFont& font, const Shade& shade) {
    QLabel* label = kit::plainLabel(text, font, shade);
    tinted_.push_back({label, shade, QPalette::WindowText});
    return label;
}

void LookFollower::tint(QWidget* widget, const Shade& shade, QPalette::ColorRole role) {
    kit::tint(widget, shade, role);
    tinted_.push_back({widget, shade, role});
}

bool LookFollower::eventFilter(QObject* watched, QEvent* event) {
    // Tinting can send further palette changes through here; the flag keeps them from starting the
    // loop again.
    if (!applying_ && (event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationPaletteChange)) {
        applying_ = true;
        for (const Tinted& t : tinted_)
            if (t.widget) kit::tint(t.widget, t.shade, t.role);
        applying_ = false;
    }
    // The event is only observed and still reaches the watched widget.
    return QObject::eventFilter(watched, event);
}

}  // namespace sonark
