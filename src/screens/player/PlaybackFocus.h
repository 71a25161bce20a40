#pragma once

#include <QObject>
#include <QPointer>

#include <functional>

class QWidget;

namespace sonark {

class PlayerController;

// Pauses the clip player when the person turns away from the window it plays
// in: another window of ours or another program comes forward, or the window
// is minimised. A sheet of the window (a dialog whose parents reach it, at
// any depth) and the player's own full-screen window count as the window.
// Playback does not start again when the focus comes back. Each change is
// checked a turn later, once the window that results is known; a check that
// runs after the watcher went does nothing.
class PlaybackFocus final : public QObject {
    Q_OBJECT
public:
    PlaybackFocus(PlayerController& player, QWidget* window);
    ~PlaybackFocus() override;

    // Whether `candidate` is `window` or one of its sheets.
    static bool belongsTo(const QWidget* candidate, const QWidget* window);

    // Whether this program is the active one (the desktop's answer unless
    // the tests give theirs).
    void setAppActive(std::function<bool()> appActive) { appActive_ = std::move(appActive); }

    void scheduleCheck();
    void pauseUnlessFocused();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    PlayerController& player_;
    QPointer<QWidget> window_;
    std::function<bool()> appActive_;
};

}  // namespace sonark
