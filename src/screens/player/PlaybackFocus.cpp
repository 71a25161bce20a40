/*
 * Pauses playback once neither the window nor one opened from it is in use. Window events and the
 * application's state changes only schedule a check; pauseUnlessFocused() then reads the state
 * afresh and lets player::focusPauses decide.
 */
#include "screens/player/PlaybackFocus.h"

#include "model/player/PlayerController.h"
#include "screens/player/logic/PlayerLogic.h"

#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

namespace sonark {

PlaybackFocus::PlaybackFocus(PlayerController& player, QWidget* window)
    : QObject(window), player_(player), window_(window) {
    setObjectName(QStringLiteral("playbackFocus"));
    if (window) window->installEventFilter(this);
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state != Qt::ApplicationActive) scheduleCheck();
    });
}

PlaybackFocus::~PlaybackFocus() = default;

// Climbs from window to owning window, so a dialog whose parent is a button inside `window`
// belongs to it. A null candidate belongs to none.
bool PlaybackFocus::belongsTo(const QWidget* candidate, const QWidget* window) {
    for (const QWidget* w = candidate; w; w = w->parentWidget() ? w->parentWidget()->window() : nullptr)
        if (w == window) return true;
    return false;
}

bool PlaybackFocus::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window_ &&
        (event->type() == QEvent::WindowDeactivate || event->type() == QEvent::WindowStateChange))
        scheduleCheck();
    // The event is only observed and goes on to the window.
    return QObject::eventFilter(watched, event);
}

void PlaybackFocus::scheduleCheck() {
    // A turn later, so the check sees the window that became active.
    QTimer::singleShot(0, this, [this] { pauseUnlessFocused(); });
}

void PlaybackFocus::pauseUnlessFocused() {
    const QWidget* window = window_.data();
    const QWidget* active = QApplication::activeWindow();
    // The window may be null here, so each use of it is guarded. appActive_, when set, replaces
    // Qt's own application state.
    const bool pauses = player::focusPauses(
        window != nullptr, window && window->isMinimized(),
        appActive_ ? appActive_() : QGuiApplication::applicationState() == Qt::ApplicationActive, active != nullptr,
        window && belongsTo(active, window));
    if (pauses) player_.stopIfBusy();
}

}  // namespace sonark
