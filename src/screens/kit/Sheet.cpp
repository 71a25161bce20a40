#include "screens/kit/Sheet.h"

#include <QKeyEvent>
#include <QPushButton>

namespace sonark::kit {

namespace {
bool sheetOwnsKey(const QKeyEvent& key) {
    const Qt::KeyboardModifiers mods = key.modifiers() & ~Qt::KeypadModifier;
    if (mods != Qt::NoModifier) return false;
    return key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter || key.key() == Qt::Key_Backspace;
}
}  // namespace

Sheet::Sheet(QWidget* parent) : QDialog(parent) {
    setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
}

void Sheet::setDefaultButton(QPushButton* button) {
    if (default_) default_->setDefault(false);
    default_ = button;
    if (default_) default_->setDefault(true);
}

void Sheet::setReturnAction(std::function<void()> action) {
    returnAction_ = std::move(action);
}

bool Sheet::event(QEvent* event) {
    // Asked before any shortcut fires: taking the key here keeps the window's
    // commands on Return and Backspace from acting behind the sheet. The
    // key press then goes to the focused field, and to us when it leaves it.
    if (event->type() == QEvent::ShortcutOverride && sheetOwnsKey(*static_cast<QKeyEvent*>(event))) {
        event->accept();
        return true;
    }
    return QDialog::event(event);
}

void Sheet::keyPressEvent(QKeyEvent* event) {
    if (!sheetOwnsKey(*event)) {
        QDialog::keyPressEvent(event);
        return;
    }
    event->accept();
    if (event->key() == Qt::Key_Backspace) return;
    if (returnAction_) returnAction_();
    else if (default_ && default_->isEnabled() && default_->isVisible()) default_->click();
}

void Sheet::showEvent(QShowEvent* event) {
    // QDialog makes every push button an "auto default" that Return presses
    // once it has focus: a sheet's Return does only its one default.
    for (QPushButton* button : findChildren<QPushButton*>()) button->setAutoDefault(false);
    if (default_) default_->setDefault(true);
    QDialog::showEvent(event);
}

}  // namespace sonark::kit
