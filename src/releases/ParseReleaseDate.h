#pragma once

// A release date as the user types it: "4 Feb 2026", "4 February 2026",
// "2026-02-04", or three numbers split by "." or "/" ("04.02.26",
// "02.13.26"). English month names whatever the user's language.
#include <optional>

class QString;

namespace sonark {

// The day read from `text` (spaces and tabs around it ignored) at 12:00 local
// time, in seconds since 1970; when 12:00 does not exist that day (a clock
// change), the first valid time after it. None for an empty or unreadable
// text.
std::optional<double> parseReleaseDate(const QString& text);

}  // namespace sonark
