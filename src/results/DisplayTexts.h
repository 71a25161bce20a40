#pragma once

#include "core/Rows.h"

#include <QList>
#include <QLocale>
#include <QString>

#include <optional>

namespace sonark {

// The short texts that the screens, notices and reports share about a find, a
// length or a date. Pure; any thread. Numbers written without a locale stay in
// ASCII digits. (The counted noun is Wording::counted.)

// A position or length in a video: "1:05", "1:02:05". Negative and NaN give
// "0:00"; the value is rounded to the second, halves away from zero.
QString clockTime(double seconds);
// A length: "45 s", "12 m" (seconds dropped), "1 h 5 m". Negative lengths are
// kept ("-2 s"); NaN gives "0 s".
QString shortDuration(double seconds);
// A moment (seconds since 1970) with day, abbreviated month, year, hour and
// minute, ordered and punctuated by the user's locale, in the local time zone.
QString dateTimeText(double date);
// A release date (seconds since 1970) as "5 Mar 2024": the day in the local
// time zone, with English month names whatever the user's language.
QString releaseDateText(double date);

// Where the track is heard in the video: "Heard from 1:05 for about 24 s ·
// 0:30 into the track", or "Matched by you at 1:05 · not heard by Sonark yet"
// for a find the user made that no window has heard.
QString momentLine(const Clip& clip);
// How the track was played ("+5.0% · key lock on · held 2 more", "looped"),
// or none when there is nothing to say.
std::optional<QString> playedLine(const Clip& clip);
// The played-text rule for a find (Fingerprint::playedText of a hit made
// from its track, windows, moment, track offset, rate and pitch, neither
// looped nor held): "+4.2% · key lock on", or none at normal speed.
std::optional<QString> playedTextOf(const Clip& clip);
// The other moments the track is heard in the video, or none for no moments.
std::optional<QString> alsoHeardLine(const QList<Moment>& moments);

// How long ago (or how far ahead) `date` is from `now`, both seconds since
// 1970, in the locale's words with whole unit names: "3 minutes ago",
// "1 hour ago", "yesterday", "now", "in 2 days". The largest unit that fits
// whole is used, the count rounded down ("1 hour ago" until two hours).
QString relativeDateText(double date, double now, const QLocale& locale = QLocale());
// A pace, rate or duration the texts can hold: finite and well inside what a
// whole number of seconds (or milliseconds) can carry. Anything else leaves
// its part of a text out.
bool fits(double value);
bool fits(const std::optional<double>& value);
// The time part of a pace: `underAMinute` below 60 s, else `about`, the short
// duration and `after`; none for a time the texts cannot hold (absent, NaN,
// infinite or huge).
std::optional<QString> timeLeft(const std::optional<double>& eta, const char* underAMinute, const char* about,
                                const char* after);
// A whole number of a pace or rate in plain digits, halves away from zero;
// none when it cannot be held.
std::optional<QString> roundedPlain(double value);

}  // namespace sonark
