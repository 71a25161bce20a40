#pragma once

// The sound backfill's status line and the offer to read the refused big
// Dropbox videos in full. Both only read the model; the offer's button is
// their one action.
#include <QWidget>

class QLabel;
class QPushButton;

namespace sonark {

class AppModel;
namespace kit {
class ViewBinding;
}

class SoundBackfillLine final : public QWidget {
    Q_OBJECT
public:
    explicit SoundBackfillLine(AppModel& model, QWidget* parent = nullptr);

private:
    void refresh();
    AppModel& model_;
    QLabel* line_;
    kit::ViewBinding* binding_;
};

class FullReadOffer final : public QWidget {
    Q_OBJECT
public:
    explicit FullReadOffer(AppModel& model, QWidget* parent = nullptr);

private:
    void refresh();
    AppModel& model_;
    QLabel* explanation_;
    QPushButton* button_;
    kit::ViewBinding* binding_;
};

}  // namespace sonark
