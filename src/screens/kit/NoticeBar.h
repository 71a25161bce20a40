#pragma once

// The notice bar: the model's one notice on a floating card, with its symbol,
// its text (two lines at most), up to two buttons (the second, secondary, left
// of the first, primary) and a close button. A notice that closes by itself
// (kit::noticeClosesByItself) goes after seven seconds of not being hovered,
// counted on the model's scheduler; hovering pauses the count without
// resetting it, and a new notice starts a fresh count.
#include "model/Notice.h"
#include "model/Runtime.h"

#include <QFrame>

#include <functional>
#include <memory>
#include <optional>

class QGraphicsOpacityEffect;
class QHBoxLayout;
class QLabel;
class QToolButton;

namespace sonark {
class AppModel;
class Scheduler;
}

namespace sonark::kit {

class KitButton;
class ViewBinding;

class NoticeBar : public QFrame {
    Q_OBJECT
public:
    explicit NoticeBar(std::weak_ptr<Scheduler> scheduler, QWidget* parent = nullptr);
    ~NoticeBar() override;

    // Shows `notice`; one with a new id restarts the count.
    void setNotice(const Notice& notice);
    const std::optional<Notice>& notice() const { return notice_; }
    // No notice: the count stops.
    void clearNotice();

    // Called to dismiss the notice shown (its id), and when a button is pressed.
    std::function<void(const QUuid& id)> close;
    std::function<void(const NoticeAction& action)> act;
    // How the bar comes and goes as its notice does: `true` when a notice is
    // shown, `false` when none is. Unset, the bar simply shows and hides; a
    // window that animates it sets its own.
    std::function<void(bool shown)> showNotice;

    bool hovering() const { return hovering_; }
    // Whether a count is running for the notice shown.
    bool countingDown() const { return !countdown_.isFinished(); }

    // The buttons shown now, left to right (tests and the gallery).
    KitButton* secondButton() const { return second_; }
    KitButton* actionButton() const { return action_; }
    QToolButton* closeButton() const { return closeButton_; }

    // A widget draws one effect at a time: while the bar slides in or out it
    // fades instead of casting its shadow, and casts it again after.
    QGraphicsOpacityEffect* fadeInsteadOfShadow();
    void shadowAgain();

    // Called by the count when the time is up.
    void timeUp(const QUuid& id);

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void drawSymbols();
    void fitText();

    std::weak_ptr<Scheduler> scheduler_;
    std::optional<Notice> notice_;
    bool hovering_ = false;
    TaskHandle countdown_;
    QLabel* symbol_;
    QLabel* text_;
    KitButton* second_;
    KitButton* action_;
    QToolButton* closeButton_;
};

// The main window's bar for `model`: shown while the model has a notice,
// closing through the model and acting with its performNoticeAction.
NoticeBar* noticeBarFor(AppModel& model, QWidget* parent);

}  // namespace sonark::kit
