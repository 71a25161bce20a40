#pragma once

// The scan job's hand-offs: a background step (a Dropbox listing, a walk of
// shared links) is awaited on the main thread without holding it, and its
// result is passed on to the model there; a model gone by then drops it.

#include "model/AppModel.h"
#include "model/Runtime.h"

#include <QFuture>
#include <QPointer>

#include <functional>

namespace sonark {

namespace detail {

template <class T>
QCoro::Task<void> handOffBody(QPointer<AppModel> model, QFuture<T> work, std::function<void(AppModel&, T)> passOn) {
    T value = co_await work;
    if (model) passOn(*model, std::move(value));
}

}  // namespace detail

// Starts the hand-off; the task's owner is the application, so that a model
// released meanwhile ends it only by the check after the wait.
template <class T>
void handOff(AppModel* model, QFuture<T> work, std::function<void(AppModel&, T)> passOn) {
    spawnMain(QCoreApplication::instance(),
              [model = QPointer<AppModel>(model), work, passOn = std::move(passOn)](TaskGuard) {
                  return detail::handOffBody<T>(model, work, passOn);
              });
}

}  // namespace sonark
