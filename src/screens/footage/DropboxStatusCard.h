#pragma once

// The card at the top of Dropbox on the Footage screen: whether Dropbox is
// connected and how reading from it goes (the sidebar's status, in words),
// the one button that gets the connection back, and how much sound of
// Dropbox videos this computer keeps. The kept sound is measured off the main
// thread when the card is shown and at each change of the scan's phase; the
// latest measurement started is the one shown.
#include "scan/ScanProgress.h"
#include "screens/footage/logic/DropboxAccountCard.h"
#include "screens/kit/ViewBinding.h"

#include <QFrame>
#include <QFuture>

#include <functional>

class QLabel;
class QVBoxLayout;

namespace sonark {

class AppModel;
namespace kit {
class KitButton;
}

class DropboxStatusCard final : public QFrame {
    Q_OBJECT
public:
    // Measures the kept sound off the main thread; empty: the playback port's.
    using Measure = std::function<QFuture<DropboxAccountCard::Kept>()>;
    // What the button does; empty: the model's Dropbox sign-in from "footage".
    using Connect = std::function<void()>;

    DropboxStatusCard(AppModel& model, Measure measure = {}, Connect connect = {}, QWidget* parent = nullptr);

    const DropboxAccountCard& card() const { return card_; }
    // Starts a measurement; only the latest started is shown.
    void measure();

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    friend struct DropboxStatusSteps;
    void refresh();

    AppModel& model_;
    Measure measure_;
    Connect connect_;
    std::optional<DropboxAccountCard::Kept> kept_;
    quint64 measureSeq_ = 0;
    ScanProgress::Phase phase_;
    DropboxAccountCard card_;
    kit::Shown<DropboxAccountCard> shown_;
    QLabel* title_;
    QLabel* detail_;
    QVBoxLayout* lines_;
    QLabel* keptLine_;
    kit::KitButton* button_;
    kit::ViewBinding* binding_;
};

}  // namespace sonark
