#pragma once

// A sheet: a dialog over one window (window-modal, shown with open(), never
// blocking the event loop). It owns Return and Backspace while it is up:
// Return does the sheet's own default (its default button, or the action
// set for it) and never a command of the window behind; Backspace edits the
// field that has focus and otherwise does nothing. No button becomes the
// default by taking focus: only the one named default is.
#include <QDialog>

#include <functional>

class QPushButton;

namespace sonark::kit {

class Sheet : public QDialog {
    Q_OBJECT
public:
    explicit Sheet(QWidget* parent);

    // The button Return presses (when it is enabled); none by default.
    void setDefaultButton(QPushButton* button);
    QPushButton* defaultButton() const { return default_; }
    // What Return does instead of pressing the default button.
    void setReturnAction(std::function<void()> action);

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QPushButton* default_ = nullptr;
    std::function<void()> returnAction_;
};

}  // namespace sonark::kit
