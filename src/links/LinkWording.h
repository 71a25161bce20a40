#pragma once

// The texts the link screens, the add-a-link sheet and the remote sound
// reader show about shared links. Pure: plain values in, text out. Counts
// carry the locale's grouping; sizes are byteCountText's decimal units.

#include "core/LinkSignIn.h"
#include "core/Rows.h"
#include "foundation/Wording.h"

#include <QString>

#include <optional>

namespace sonark::links {

// Requests and bytes read through one link, or a ceiling of them.
struct LinkCeiling {
    qint64 requests = 0;
    qint64 bytes = 0;
    bool operator==(const LinkCeiling&) const = default;

    // What Sonark reads through one link in a day, and after the user raised it.
    static constexpr LinkCeiling daily() { return {30'000, 6'000'000'000}; }
    static constexpr LinkCeiling raised() { return {90'000, 18'000'000'000}; }
};

struct TitleAndDetail {
    QString title;
    QString detail;
    bool operator==(const TitleAndDetail&) const = default;
};

// The reason of a link video too big to read whole; a fixed "2 GB" so the
// stored reason reads the same in every language.
QString linkTooBigText();
// Folders Dropbox refused to list; none below 1.
std::optional<QString> skippedFoldersText(qint64 folders);
// "30,000 requests or 6 GB".
QString linkCeilingText(const LinkCeiling& ceiling);
QString linkPausedText(const LinkCeiling& ceiling, bool raisedToday);
// Below 100 unchanged; else rounded up to two significant digits (123 → 130).
qint64 upToTwoDigits(qint64 value);
// How many requests reading a link takes, and over how many days; none
// without videos.
std::optional<QString> linkEstimateText(qint64 videos, qint64 bytes, bool complete);
Wording::Ask raiseCeilingAsk(const QString& linkName);
TitleAndDetail linkSignInText(const LinkSignIn& signIn);
// "12 videos so far · 1.2 GB".
QString linkCountText(qint64 videos, qint64 bytes, bool complete);
// "link expires 5 Mar" (day and short month in the locale's order).
QString linkExpiresText(double expiry, double now);
// What was read through a link today or so far; none before its first request.
std::optional<QString> linkTrafficText(const SourceRow::Link& row, qint64 pendingRequests, qint64 pendingBytes,
                                       double now);
// How much of a link the picks read: "Read 3 of 12 videos · 1.2 GB".
QString linkChosenText(qint64 chosen, qint64 total, qint64 bytes);
// How much is left out: "3 videos not chosen · 4.2 GB".
QString linkNotChosenText(qint64 videos, qint64 bytes);

}  // namespace sonark::links
