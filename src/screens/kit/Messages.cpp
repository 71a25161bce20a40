/*
 * Builds a message box with its text formats fixed to plain, and passes button titles through
 * menuText.
 */
#include "screens/kit/Messages.h"

#include "screens/kit/logic/Texts.h"

#include <QLabel>
#include <QPushButton>

namespace sonark::kit {

QMessageBox* plainMessageBox(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text,
                             const QString& informative) {
    auto* box = new QMessageBox(parent);
    // The box deletes itself once closed, so a caller must not keep the bare pointer beyond that.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setIcon(icon);
    box->setTextFormat(Qt::PlainText);
    box->setWindowTitle(windowTitle(title));
    box->setText(text);
    if (!informative.isEmpty()) {
        // This comes before the lookup because QMessageBox creates the informative label only when
        // it is given such a text.
        box->setInformativeText(informative);
        // The informative label keeps guessing whatever the box's format is.
        if (auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"))) {
            label->setTextFormat(Qt::PlainText);
            label->setText(informative);
        }
    }
    return box;
}

QPushButton* addPlainButton(QMessageBox* box, const QString& title, QMessageBox::ButtonRole role) {
    return box->addButton(menuText(title), role);
}

}  // namespace sonark::kit
