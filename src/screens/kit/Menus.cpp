/*
 * Refills a menu as it opens and passes outside text through menuText on its way to a menu item.
 */
#include "screens/kit/Menus.h"

#include "screens/kit/logic/Texts.h"

namespace sonark::kit {

void fillOnShow(QMenu* menu, std::function<void(QMenu*)> fill) {
    // The menu is also the connection's context, so the captured pointer is not used after it
    // dies.
    QObject::connect(menu, &QMenu::aboutToShow, menu, [menu, fill = std::move(fill)] {
        menu->clear();
        fill(menu);
    });
}

QAction* addPlainAction(QMenu* menu, const QString& plain) {
    return menu->addAction(menuText(plain));
}

void hideMenuArrow(QToolButton* button) {
    button->setStyleSheet(button->styleSheet() +
                          QStringLiteral(" QToolButton::menu-indicator { image: none; width: 0; }"));
}

}  // namespace sonark::kit
