#pragma once

// The review keys on a list or table of finds: Y, P, X, N, U and D answer the
// focused find, Space plays or pauses, ← and → step the playing moment (not
// in the sidebar, which keeps its arrows). Installed as an event filter on
// the views themselves, never on a text field, so typing stays typing.
#include <QObject>

#include <functional>

class QAbstractItemView;

namespace sonark {

class AppModel;

class ReviewKeysFilter final : public QObject {
    Q_OBJECT
public:
    // Filters `view`'s keys; the filter lives as long as the view.
    static ReviewKeysFilter* attach(QAbstractItemView* view, AppModel& model, bool arrows);

    // What Space and the arrows do: the model's player by default.
    std::function<void()> playPause;
    std::function<void(int seconds)> skip;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    ReviewKeysFilter(AppModel& model, bool arrows, QObject* parent);

    AppModel& model_;
    bool arrows_;
};

}  // namespace sonark
