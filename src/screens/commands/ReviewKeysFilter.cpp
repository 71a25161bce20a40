/*
 * Turns key presses on an item view into review actions. Each press is packed with the model's
 * screen, focus and arrow setting into plain values, ReviewKeys::decide picks an action, and
 * eventFilter carries it out. A press that leads to an action is consumed by returning true, so
 * the view does not handle it; the rest take the default path. Answers are posted to the event
 * loop, while play and skip run at once through two replaceable callbacks.
 */
#include "screens/commands/ReviewKeysFilter.h"

#include "model/AppModel.h"
#include "model/player/PlayerController.h"
#include "screens/commands/KeyboardLayout.h"
#include "screens/commands/logic/ReviewKeys.h"

#include <QAbstractItemView>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QTimer>

namespace sonark {

ReviewKeysFilter::ReviewKeysFilter(AppModel& model, bool arrows, QObject* parent)
    : QObject(parent), model_(model), arrows_(arrows) {
    playPause = [&model] { model.player().togglePlay(); };
    skip = [&model](int seconds) { model.player().skip(seconds); };
}

ReviewKeysFilter* ReviewKeysFilter::attach(QAbstractItemView* view, AppModel& model, bool arrows) {
    // The view becomes the parent and so deletes the filter; the model is held by reference and
    // has to outlive it.
    auto* filter = new ReviewKeysFilter(model, arrows, view);
    view->installEventFilter(filter);
    return filter;
}

bool ReviewKeysFilter::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress) return QObject::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    ReviewKeys::KeyPress press;
    press.key = key->key();
    press.text = key->text();
    // Under X11 the native scan code is the XKB keycode; elsewhere it means
    // something else, and only the typed text counts.
    if (QGuiApplication::platformName() == QLatin1String("xcb") && key->nativeScanCode() != 0)
        press.keycode = key->nativeScanCode();
    press.ctrl = key->modifiers().testFlag(Qt::ControlModifier);
    press.alt = key->modifiers().testFlag(Qt::AltModifier);
    press.meta = key->modifiers().testFlag(Qt::MetaModifier);
    press.autoRepeat = key->isAutoRepeat();
    const ReviewKeys::Context context{model_.screen(), model_.focusedClip().has_value(), arrows_};
    const ReviewKeys::Decision decision = ReviewKeys::decide(press, context, KeyboardLayout::latinLetter);
    using A = ReviewKeys::Decision::Action;
    const QPointer<AppModel> model(&model_);
    switch (decision.action) {
    case A::pass: return QObject::eventFilter(watched, event);
    // Answers and the sheet change the selection: they run after this key's handling.
    case A::answer: {
        const ClipState state = decision.answer;
        // The answer is copied at the key press, so only the selection can differ by the time the
        // timer fires.
        QTimer::singleShot(0, &model_, [model, state] {
            if (model) model->answerChosen(state);
        });
        return true;
    }
    case A::different:
        QTimer::singleShot(0, &model_, [model] {
            // The targets are read when the timer fires, not at the press.
            if (model) model->askDifferentTrack(model->answerTargets());
        });
        return true;
    case A::togglePlay:
        // With the callback emptied the key is still consumed, but nothing plays.
        if (playPause) playPause();
        return true;
    case A::skip:
        if (skip) skip(decision.seconds);
        return true;
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace sonark

#include "moc_ReviewKeysFilter.cpp"
