#pragma once

// The look the user chose for the windows: follow the desktop, always dark,
// or always light. Stored under the settings key "look" as its raw text.
#include <QString>

#include <array>
#include <optional>

namespace sonark {

class SettingsStore;

enum class Look { system, dark, light };

namespace look {

inline constexpr const char* settingKey = "look";

// Every look in the order the settings window lists them.
inline constexpr std::array<Look, 3> all = {Look::system, Look::dark, Look::light};

// "system", "dark" or "light".
QString rawValue(Look look);

// The look whose raw value is exactly `raw` (case matters); none for any other text.
std::optional<Look> fromRaw(const QString& raw);

// The look stored in `settings`: a missing or unknown value follows the desktop.
Look saved(const SettingsStore& settings);

}  // namespace look
}  // namespace sonark
