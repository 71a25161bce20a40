#pragma once

// The look of the whole application: Fusion under the kit's own style, the
// palette's colours for the chosen look, and what the desktop prefers.
#include "screens/kit/logic/Look.h"
#include "screens/kit/logic/Palette.h"

#include <QColor>
#include <QProxyStyle>

#include <optional>

class QDBusConnection;
class QStyle;

namespace sonark::kit {

// Fusion with the kit's changes: a menu taller than the screen scrolls in one
// column instead of wrapping into several.
class KitStyle final : public QProxyStyle {
public:
    KitStyle();
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override;
};

// Sets the kit's style on the application (once, before any window).
void installStyle();

// Makes every window draw in `look`. `system` follows the desktop's colour
// scheme (the desktop portal's, read now and followed as it changes), light
// when it says nothing.
void applyLook(Look look);

// The bus on which the desktop's settings portal is asked (the session bus
// unless given another, as tests do with a portal of their own).
void useDesktopBus(const QDBusConnection& bus);

// The look the windows draw in now: light or dark, never system.
Look currentLook();

// `shade` in the current look.
QColor colour(const Shade& shade);
QColor colour(const Shade& shade, double opacity);
QColor colour(Rgba rgba);

// Animates when the desktop does (on when it does not say).
void followDesktopMotion();

// The desktop's answers, when it gives them (the settings portal):
// whether it prefers dark, and whether it wants animations.
std::optional<bool> desktopPrefersDark();
std::optional<bool> desktopAnimates();

}  // namespace sonark::kit
