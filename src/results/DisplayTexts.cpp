#include "results/DisplayTexts.h"

#include "recognition/FingerprintPlayedText.h"

#include <QDateTime>
#include <QLocale>
#include <QStringList>

#include <unicode/dtptngen.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace sonark {

namespace {

// Longer than any video by far and well inside a 64-bit integer: converting a
// value outside that range (or an infinity) to an integer is undefined.
constexpr double kLongestSeconds = 1e15;

qint64 roundedSeconds(double seconds) {
    if (std::isnan(seconds)) return 0;
    return qint64(std::round(std::clamp(seconds, -kLongestSeconds, kLongestSeconds)));
}

// One 12 s window, and 6 s more for each further window of the 6 s step.
qint64 heardSeconds(qint64 windows) { return 6 * (windows >= 2 ? std::min<qint64>(windows, 1'000'000'000) : 1) + 6; }

QString fromICU(const icu::UnicodeString& text) {
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

// The locale's formatter for day, short month, year, hour (with its AM/PM
// marker where the locale has one) and minute. Making the pattern generator
// and the formatter costs far more than formatting (the formatter alone tens
// of microseconds, and Home asks for a date on every folder line four times a
// second while a scan runs), so each thread keeps the formatter of the last
// locale and is given the process's zone as it is now at each use.
icu::SimpleDateFormat* dateTimeFormat(const QString& localeName) {
    thread_local QString cachedName;
    thread_local std::unique_ptr<icu::SimpleDateFormat> cached;
    if (cached && cachedName == localeName) return cached.get();
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale locale(localeName.toUtf8().constData());
    std::unique_ptr<icu::DateTimePatternGenerator> generator(icu::DateTimePatternGenerator::createInstance(locale, status));
    if (U_FAILURE(status) || !generator) return nullptr;
    const icu::UnicodeString pattern = generator->getBestPattern(icu::UnicodeString(u"dMMMyjmm"), status);
    if (U_FAILURE(status)) return nullptr;
    auto format = std::make_unique<icu::SimpleDateFormat>(pattern, locale, status);
    if (U_FAILURE(status)) return nullptr;
    cachedName = localeName;
    cached = std::move(format);
    return cached.get();
}

}  // namespace

QString clockTime(double seconds) {
    const qint64 s = std::max<qint64>(roundedSeconds(seconds), 0);
    if (s < 3600) return QString::asprintf("%lld:%02lld", s / 60, s % 60);
    return QString::asprintf("%lld:%02lld:%02lld", s / 3600, s % 3600 / 60, s % 60);
}

QString shortDuration(double seconds) {
    const qint64 s = roundedSeconds(seconds);
    if (s >= 3600) return QString::asprintf("%lld h %lld m", s / 3600, s % 3600 / 60);
    if (s >= 60) return QString::asprintf("%lld m", s / 60);
    return QString::asprintf("%lld s", s);
}

QString releaseDateText(double date) {
    const double seconds = std::isnan(date) ? 0 : std::clamp(date, -kLongestSeconds, kLongestSeconds);
    // The C locale's month names are the English ones under every LANG.
    const QDateTime moment = QDateTime::fromMSecsSinceEpoch(qint64(std::floor(seconds * 1000)), Qt::LocalTime);
    return QLocale::c().toString(moment, QStringLiteral("d MMM yyyy"));
}

QString dateTimeText(double date) {
    const QString localeName = QLocale().name();
    const double millis = std::isnan(date) ? 0 : std::clamp(date, -kLongestSeconds, kLongestSeconds) * 1000;
    if (icu::SimpleDateFormat* format = dateTimeFormat(localeName)) {
        format->adoptTimeZone(icu::TimeZone::createDefault());
        icu::UnicodeString text;
        format->format(UDate(millis), text);
        return fromICU(text);
    }
    return QLocale().toString(QDateTime::fromMSecsSinceEpoch(qint64(millis)), QLocale::ShortFormat);
}

QString momentLine(const Clip& clip) {
    if (clip.byPerson && clip.windows == 0)
        return QStringLiteral("Matched by you at ") + clockTime(clip.clipStart) +
               QStringLiteral(" \u00B7 not heard by Sonark yet");
    return QStringLiteral("Heard from ") + clockTime(clip.clipStart) + QStringLiteral(" for about ") +
           QString::number(heardSeconds(clip.windows)) + QStringLiteral(" s \u00B7 ") + clockTime(clip.trackOffset) +
           QStringLiteral(" into the track");
}

std::optional<QString> playedTextOf(const Clip& clip) {
    Fingerprint::Hit hit;
    hit.trackID = clip.trackID;
    hit.windows = clip.windows;
    hit.clipStart = clip.clipStart;
    hit.trackOffset = clip.trackOffset;
    hit.playedRate = clip.playedRate;
    hit.playedPitch = clip.playedPitch;
    return Fingerprint::playedText(hit);
}

std::optional<QString> playedLine(const Clip& clip) {
    if (clip.looped && clip.playedRate == 0) return QStringLiteral("looped");
    QStringList notes;
    if (clip.playedRate > 0)
        if (const auto played = playedTextOf(clip)) notes << *played;
    if (clip.heldWindows > 0) notes << QStringLiteral("held ") + QString::number(clip.heldWindows) + QStringLiteral(" more");
    if (notes.isEmpty()) return std::nullopt;
    return notes.join(QStringLiteral(" \u00B7 "));
}

std::optional<QString> alsoHeardLine(const QList<Moment>& moments) {
    if (moments.isEmpty()) return std::nullopt;
    const auto at = [&](qsizetype i) { return clockTime(moments[i].clipStart); };
    const auto length = [&](qsizetype i) { return QString::number(heardSeconds(moments[i].windows)); };
    const QString start = QStringLiteral("Also heard at ");
    switch (moments.size()) {
    case 1: return start + at(0) + QStringLiteral(" for about ") + length(0) + QStringLiteral(" s");
    case 2:
        return start + at(0) + QStringLiteral(" (about ") + length(0) + QStringLiteral(" s) and ") + at(1) +
               QStringLiteral(" (about ") + length(1) + QStringLiteral(" s)");
    case 3: return start + at(0) + QStringLiteral(", ") + at(1) + QStringLiteral(" and ") + at(2);
    default:
        return start + at(0) + QStringLiteral(", ") + at(1) + QStringLiteral(" and ") +
               QString::number(moments.size() - 2) + QStringLiteral(" more places");
    }
}

namespace {
constexpr double largestTextNumber = 1e12;
}  // namespace

bool fits(double value) { return std::isfinite(value) && std::fabs(value) <= largestTextNumber; }
bool fits(const std::optional<double>& value) { return value && fits(*value); }

std::optional<QString> timeLeft(const std::optional<double>& eta, const char* underAMinute, const char* about,
                                const char* after) {
    if (!fits(eta)) return std::nullopt;
    if (*eta < 60) return QString::fromUtf8(underAMinute);
    return QString::fromUtf8(about) + shortDuration(*eta) + QString::fromUtf8(after);
}

std::optional<QString> roundedPlain(double value) {
    if (!fits(value)) return std::nullopt;
    return QString::number(qint64(std::round(value)));
}

}  // namespace sonark

// The relative date: ICU's relative formatter in its wide style, which names
// the nearest units ("yesterday", "now") and counts the others.
#include <unicode/reldatefmt.h>

namespace sonark {

QString relativeDateText(double date, double now, const QLocale& locale) {
    double ago = now - date;
    if (!std::isfinite(ago)) ago = 0;
    const double span = std::abs(ago);
    const double sign = ago > 0 ? -1.0 : 1.0;  // ICU reads a negative offset as the past
    double count = 0;
    URelativeDateTimeUnit unit = UDAT_REL_UNIT_SECOND;
    constexpr double minute = 60, hour = 3600, day = 86400;
    if (span < minute) {
        count = std::floor(span);
    } else if (span < hour) {
        count = std::floor(span / minute);
        unit = UDAT_REL_UNIT_MINUTE;
    } else if (span < day) {
        count = std::floor(span / hour);
        unit = UDAT_REL_UNIT_HOUR;
    } else if (span < 7 * day) {
        count = std::floor(span / day);
        unit = UDAT_REL_UNIT_DAY;
    } else if (span < 30 * day) {
        count = std::floor(span / (7 * day));
        unit = UDAT_REL_UNIT_WEEK;
    } else if (span < 365 * day) {
        count = std::floor(span / (30 * day));
        unit = UDAT_REL_UNIT_MONTH;
    } else {
        count = std::floor(span / (365 * day));
        unit = UDAT_REL_UNIT_YEAR;
    }
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale where(locale.name().toUtf8().constData());
    icu::RelativeDateTimeFormatter formatter(where, nullptr, UDAT_STYLE_LONG, UDISPCTX_CAPITALIZATION_NONE, status);
    icu::UnicodeString text;
    if (U_SUCCESS(status)) formatter.format(sign * count, unit, text, status);
    if (U_FAILURE(status)) return {};
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

}  // namespace sonark
