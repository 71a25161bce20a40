#pragma once

// The send sheet: how the tracks of a request go to the phone, as one pack
// of fingerprints or as their audio files. It shows while the model holds a
// send request; Cancel, Escape and Send… all let the request go.
#include "exports/SendRequest.h"
#include "screens/kit/Sheet.h"

#include <QPushButton>

class QLabel;

namespace sonark {

class AppModel;
namespace kit {
class KitButton;
}

// One way of sending: a card that is chosen by a click, with its circle,
// its title and what it would carry.
class SendWayCard final : public QPushButton {
    Q_OBJECT
public:
    SendWayCard(const QString& title, const QString& summary, QWidget* parent);
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QLabel* title_;
    QLabel* summary_;
};

class SendToPhoneSheet final : public kit::Sheet {
    Q_OBJECT
public:
    static constexpr int sheetWidth = 460;
    SendToPhoneSheet(AppModel& model, SendRequest request, QWidget* parent);

    SendRequest::How how() const { return how_; }
    void choose(SendRequest::How how);
    void send();
    SendWayCard* wayCard(SendRequest::How how) const;
    kit::KitButton* sendButton() const { return send_; }
    kit::KitButton* cancelButton() const { return cancel_; }

protected:
    void done(int result) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void show_();

    AppModel& model_;
    SendRequest request_;
    SendRequest::How how_;
    SendWayCard* fingerprints_;
    SendWayCard* audio_;
    kit::KitButton* cancel_;
    kit::KitButton* send_;
};

}  // namespace sonark
