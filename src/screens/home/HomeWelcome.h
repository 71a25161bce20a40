#pragma once

// The welcome a new user sees in place of the usual cards: the first-run
// path's steps, each with its number (or a check mark), texts and buttons,
// and a quiet "Skip to Home" that ends the path for good.
#include "screens/home/HomeCardViews.h"
#include "screens/home/logic/HomeShown.h"

namespace sonark {

class AppModel;
namespace kit {
class KeyedCards;
class KitButton;
}  // namespace kit

class StepRow final : public QWidget {
    Q_OBJECT
public:
    StepRow(AppModel& model, QWidget* parent = nullptr);
    void setStep(const HomeCards::Path::Step& step);
    const HomeCards::Path::Step& step() const { return step_; }
    QList<kit::KitButton*> buttons() const { return buttons_; }
    const homeview::Disc& disc() const { return disc_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    AppModel& model_;
    HomeCards::Path::Step step_;
    homeview::Disc disc_;
    bool filled_ = false;
    QLabel* title_;
    QLabel* detail_;
    QLabel* status_;
    QWidget* buttonsBox_;
    QList<kit::KitButton*> buttons_;
};

class HomeWelcome final : public kit::Card {
    Q_OBJECT
public:
    static constexpr int most = 820;
    explicit HomeWelcome(AppModel& model, QWidget* parent = nullptr);
    // Shows the path; none hides the whole card.
    void setPath(const std::optional<HomeCards::Path>& path);
    StepRow* step(const QString& id) const;
    HomeTextButton* skip() const { return skip_; }

private:
    AppModel& model_;
    QLabel* title_;
    kit::KeyedCards* steps_;
    HomeTextButton* skip_;
    kit::Shown<std::optional<HomeCards::Path>> shown_;
};

}  // namespace sonark
