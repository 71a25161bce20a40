#pragma once

// The line under the moment panel's player for the focused find's handout:
// while it is fetched a ring, the percentage and "Cancel"; after a failure
// the reason (two lines at most) and "Try Again"; otherwise nothing, taking
// no space. And the setting of what a drag-out gives.
#include "core/Rows.h"
#include "screens/finds/logic/MomentLayers.h"
#include "screens/kit/ViewBinding.h"

#include <QWidget>

#include <optional>

class QComboBox;
class QLabel;

namespace sonark {

class AppModel;
class HandoutBoard;
namespace kit {
class KitButton;
}

// The ring: a faint full circle and the arc of the fraction from the top,
// clockwise, never shorter than 3 % of the circle.
class HandoutRing final : public QWidget {
    Q_OBJECT
public:
    explicit HandoutRing(QWidget* parent = nullptr);
    void setArc(double arc);
    double arc() const { return arc_; }
    QSize sizeHint() const override { return {14, 14}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double arc_ = 0.03;
};

class HandoutLine final : public QWidget {
    Q_OBJECT
public:
    HandoutLine(AppModel& model, QWidget* parent = nullptr);

    // The find shown and its song's title (for Try Again); none: nothing shows.
    void setClip(const std::optional<Clip>& clip, const QString& songTitle);
    const MomentLayers::Line& line() const { return line_; }
    QLabel* text() const { return text_; }
    HandoutRing* ring() const { return ring_; }
    kit::KitButton* cancelButton() const { return cancel_; }
    kit::KitButton* tryAgainButton() const { return tryAgain_; }

private:
    void refresh();

    AppModel& model_;
    HandoutBoard& board_;
    std::optional<Clip> clip_;
    QString songTitle_;
    MomentLayers::Line line_;
    HandoutRing* ring_;
    QLabel* warning_;
    QLabel* text_;
    kit::KitButton* cancel_;
    kit::KitButton* tryAgain_;
    kit::ViewBinding* binding_;
};

// "Dragging a clip out gives": the moment or the whole file, stored under
// "clipHandoutMode" at once; and the paragraph on drag-out.
class HandoutSetting final : public QWidget {
    Q_OBJECT
public:
    HandoutSetting(AppModel& model, QWidget* parent = nullptr);
    QComboBox* picker() const { return picker_; }

private:
    AppModel& model_;
    QComboBox* picker_;
};

}  // namespace sonark
