#include "releases/ParseReleaseDate.h"

#include "core/Naming.h"

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QTimeZone>

namespace sonark {

namespace parse_release_date {

QString trimmedOfSpacesAndTabs(const QString& text) {
    qsizetype start = 0, end = text.size();
    while (start < end && (text[start] == u' ' || text[start] == u'\t')) ++start;
    while (end > start && (text[end - 1] == u' ' || text[end - 1] == u'\t')) --end;
    return text.mid(start, end - start);
}

// Noon of `day` in the local zone. A clock change can skip noon, or the whole
// day (a zone that moved across the date line): then the first minute after
// noon that exists. Minutes suffice: every zone's offsets are whole minutes.
std::optional<double> noonOf(const QDate& day) {
    const QDateTime start(day, QTime(12, 0, 0), Qt::LocalTime);
    if (start.isValid() && start.date() == day && start.time() == QTime(12, 0, 0))
        return double(start.toSecsSinceEpoch());
    // At most two days ahead: no zone skips more.
    const QDateTime wanted(day, QTime(12, 0, 0), Qt::UTC);
    for (int minute = 1; minute <= 48 * 60; ++minute) {
        const QDateTime wall = wanted.addSecs(qint64(minute) * 60);
        const QDateTime local(wall.date(), wall.time(), Qt::LocalTime);
        if (local.isValid() && local.date() == wall.date() && local.time() == wall.time())
            return double(local.toSecsSinceEpoch());
    }
    return std::nullopt;
}

}  // namespace parse_release_date

std::optional<double> parseReleaseDate(const QString& text) {
    const QString trimmed = parse_release_date::trimmedOfSpacesAndTabs(text);
    if (trimmed.isEmpty()) return std::nullopt;
    if (const auto day = Naming::readDay(trimmed)) return parse_release_date::noonOf(*day);
    // The C locale's month names are English ones whatever the user's language.
    const QLocale c = QLocale::c();
    for (const QString& format : {QStringLiteral("d MMM yyyy"), QStringLiteral("d MMMM yyyy"), QStringLiteral("yyyy-MM-dd")}) {
        const QDate day = c.toDate(trimmed, format);
        if (day.isValid()) return parse_release_date::noonOf(day);
    }
    return std::nullopt;
}

}  // namespace sonark
