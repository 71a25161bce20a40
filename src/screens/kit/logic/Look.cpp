/*
 * Turns a look into its stored text and back; fromRaw searches `all` by way of rawValue, so the
 * two directions share one set of texts.
 */
#include "screens/kit/logic/Look.h"

#include "foundation/SettingsStore.h"

namespace sonark::look {

QString rawValue(Look look) {
    switch (look) {
    case Look::dark: return QStringLiteral("dark");
    case Look::light: return QStringLiteral("light");
    // Leaves the switch for the return below.
    case Look::system: break;
    }
    return QStringLiteral("system");
}

std::optional<Look> fromRaw(const QString& raw) {
    for (Look look : all)
        if (rawValue(look) == raw) return look;
    return std::nullopt;
}

Look saved(const SettingsStore& settings) {
    return fromRaw(settings.text(QString::fromLatin1(settingKey))).value_or(Look::system);
}

}  // namespace sonark::look
