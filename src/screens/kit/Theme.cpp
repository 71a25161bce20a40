#include "screens/kit/Theme.h"

#include "screens/kit/logic/Motion.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>
#include <QObject>
#include <QPalette>
#include <QStyleFactory>
#include <QWidget>

namespace sonark::kit {

namespace {

Look themeShownLook = Look::light;
// What the user chose: `system` keeps following the desktop's scheme.
Look themeChosenLook = Look::light;

const QString themePortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString themePortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString themePortalInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString themeSchemeGroup = QStringLiteral("org.freedesktop.appearance");
const QString themeSchemeKey = QStringLiteral("color-scheme");

// The bus the portal answers on: the session bus unless a test gave another.
std::optional<QDBusConnection>& themeDesktopBus() {
    static std::optional<QDBusConnection> bus;
    return bus;
}

QDBusConnection themeBus() {
    return themeDesktopBus().value_or(QDBusConnection::sessionBus());
}

// The portal's Read and SettingChanged wrap the value in one or two variants.
QVariant themeUnwrapped(QVariant value) {
    while (value.metaType() == QMetaType::fromType<QDBusVariant>()) value = value.value<QDBusVariant>().variant();
    return value;
}

// 1 is "prefer dark", 2 "prefer light", 0 (or anything else) no preference.
std::optional<bool> themeSchemeIsDark(const QVariant& scheme) {
    bool ok = false;
    const uint value = scheme.toUInt(&ok);
    if (!ok || value == 0 || value > 2) return std::nullopt;
    return value == 1;
}

void themeShow(Look look);

// Hears the portal announce a new colour scheme and shows it while the
// user's choice is to follow the desktop. Connected once per bus, on the
// first choice of `system`.
class ThemeSchemeListener final : public QObject {
    Q_OBJECT
public:
    static void listenOn(QDBusConnection bus) {
        static ThemeSchemeListener* listener = nullptr;
        static QString connectedTo;
        if (listener && connectedTo == bus.name()) return;
        if (!listener) listener = new ThemeSchemeListener;
        if (!connectedTo.isEmpty()) {
            QDBusConnection(connectedTo).disconnect(themePortalService, themePortalPath, themePortalInterface,
                                                    QStringLiteral("SettingChanged"), listener,
                                                    SLOT(settingChanged(QString, QString, QDBusVariant)));
            connectedTo.clear();
        }
        if (!bus.isConnected()) return;
        if (bus.connect(themePortalService, themePortalPath, themePortalInterface, QStringLiteral("SettingChanged"), listener,
                        SLOT(settingChanged(QString, QString, QDBusVariant))))
            connectedTo = bus.name();
    }

private slots:
    void settingChanged(const QString& group, const QString& key, const QDBusVariant& value) {
        if (group != themeSchemeGroup || key != themeSchemeKey || themeChosenLook != Look::system) return;
        themeShow(themeSchemeIsDark(themeUnwrapped(value.variant())).value_or(false) ? Look::dark : Look::light);
    }
};

// One value of the desktop's settings portal, unwrapped; none without a
// session bus, a portal or the key. Bounded: a portal that hangs costs at
// most a quarter of a second at start-up.
std::optional<QVariant> themePortalSetting(const QString& group, const QString& key) {
    QDBusConnection bus = themeBus();
    if (!bus.isConnected()) return std::nullopt;
    QDBusMessage call =
        QDBusMessage::createMethodCall(themePortalService, themePortalPath, themePortalInterface, QStringLiteral("Read"));
    call << group << key;
    const QDBusMessage reply = bus.call(call, QDBus::Block, 250);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return std::nullopt;
    return themeUnwrapped(reply.arguments().constFirst());
}

QPalette themePaletteFor(Look look) {
    const auto c = [look](const Shade& s) { return colour(s.in(look)); };
    QPalette p;
    const QColor canvas = c(Palette::canvas), panel = c(Palette::panel), card = c(Palette::card);
    const QColor ink = c(Palette::ink), faint = c(Palette::inkFaint);
    // Fusion shades its frames from the button colour: an opaque border colour
    // in each look keeps them close to the hairline.
    const QColor border = look == Look::dark ? c(Palette::hairline) : QColor(0xDD, 0xD8, 0xE4);
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        p.setColor(group, QPalette::Window, canvas);
        p.setColor(group, QPalette::Base, panel);
        p.setColor(group, QPalette::AlternateBase, c(Palette::cardPressed));
        p.setColor(group, QPalette::Button, card);
        p.setColor(group, QPalette::Light, card);
        p.setColor(group, QPalette::Midlight, c(Palette::cardPressed));
        p.setColor(group, QPalette::Mid, border);
        p.setColor(group, QPalette::Dark, border);
        p.setColor(group, QPalette::Shadow, QColor(0, 0, 0, look == Look::dark ? 160 : 60));
        p.setColor(group, QPalette::WindowText, group == QPalette::Disabled ? faint : ink);
        p.setColor(group, QPalette::Text, group == QPalette::Disabled ? faint : ink);
        p.setColor(group, QPalette::ButtonText, group == QPalette::Disabled ? faint : ink);
        p.setColor(group, QPalette::BrightText, Qt::white);
        p.setColor(group, QPalette::PlaceholderText, faint);
        p.setColor(group, QPalette::Highlight, c(Palette::brand));
        p.setColor(group, QPalette::HighlightedText, Qt::white);
        p.setColor(group, QPalette::Link, c(Palette::accent));
        p.setColor(group, QPalette::LinkVisited, c(Palette::accent));
        p.setColor(group, QPalette::ToolTipBase, card);
        p.setColor(group, QPalette::ToolTipText, ink);
    }
    p.setColor(QPalette::Inactive, QPalette::Highlight, c(Palette::cardPressed));
    p.setColor(QPalette::Inactive, QPalette::HighlightedText, ink);
    p.setColor(QPalette::Disabled, QPalette::Highlight, c(Palette::cardPressed));
    return p;
}

}  // namespace

KitStyle::KitStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

int KitStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                        QStyleHintReturn* returnData) const {
    // Fusion wraps a menu taller than the screen into columns, which splits
    // long lists of tracks or folders across the screen.
    if (hint == SH_Menu_Scrollable) return 1;
    return QProxyStyle::styleHint(hint, option, widget, returnData);
}

void installStyle() {
    QApplication::setStyle(new KitStyle);
}

void useDesktopBus(const QDBusConnection& bus) {
    themeDesktopBus() = bus;
    if (themeChosenLook == Look::system) ThemeSchemeListener::listenOn(bus);
}

void applyLook(Look look) {
    themeChosenLook = look;
    if (look == Look::system) {
        ThemeSchemeListener::listenOn(themeBus());
        look = desktopPrefersDark().value_or(false) ? Look::dark : Look::light;
    }
    themeShow(look);
}

namespace {

void themeShow(Look look) {
    themeShownLook = look;
    QApplication::setPalette(themePaletteFor(look));
    // Qt tells at most the windows that the application's colours changed;
    // every widget that keeps colours of its own (tinted labels and windows,
    // symbols drawn into pixmaps) is told here (telling one twice is
    // harmless: it sets the same colours). Kit widgets that paint with
    // colour() when they draw need only the repaint.
    QEvent changed(QEvent::ApplicationPaletteChange);
    for (QWidget* w : QApplication::allWidgets()) {
        QCoreApplication::sendEvent(w, &changed);
        w->update();
    }
}

}  // namespace

Look currentLook() {
    return themeShownLook;
}

QColor colour(Rgba rgba) {
    return QColor(rgba.r, rgba.g, rgba.b, rgba.a);
}

QColor colour(const Shade& shade) {
    return colour(shade.in(themeShownLook));
}

QColor colour(const Shade& shade, double opacity) {
    QColor c = colour(shade);
    c.setAlphaF(float(c.alphaF() * opacity));
    return c;
}

void followDesktopMotion() {
    const bool on = desktopAnimates().value_or(true);
    motion::setEnabled(on);
    for (Qt::UIEffect effect : {Qt::UI_AnimateMenu, Qt::UI_FadeMenu, Qt::UI_AnimateCombo, Qt::UI_AnimateTooltip,
                                Qt::UI_FadeTooltip, Qt::UI_AnimateToolBox})
        QApplication::setEffectEnabled(effect, on);
}

std::optional<bool> desktopPrefersDark() {
    const std::optional<QVariant> scheme = themePortalSetting(themeSchemeGroup, themeSchemeKey);
    if (!scheme) return std::nullopt;
    return themeSchemeIsDark(*scheme);
}

std::optional<bool> desktopAnimates() {
    const std::optional<QVariant> animations =
        themePortalSetting(QStringLiteral("org.gnome.desktop.interface"), QStringLiteral("enable-animations"));
    if (!animations || animations->metaType() != QMetaType::fromType<bool>()) return std::nullopt;
    return animations->toBool();
}

}  // namespace sonark::kit

#include "Theme.moc"
