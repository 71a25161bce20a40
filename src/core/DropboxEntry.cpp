/*
 * Converts Dropbox items between three shapes: the listing JSON Dropbox sends, the entry in
 * memory, and the program's own JSON. parse is lenient and puts defaults where a listing lacks
 * something, while fromJson refuses the whole entry on the first key it can't read. Dates are
 * seconds since 1970 in memory and since 2001 in the program's own JSON, so toJson and fromJson
 * shift them in opposite directions.
 */
#include "core/DropboxEntry.h"

#include <QDate>
#include <QDateTime>
#include <QJsonValue>
#include <QTime>

#include <algorithm>
#include <cmath>

namespace sonark {

namespace {

// A date of 978307260 is written as 60. A date without a value writes no key, which takeEntryDate
// reads back as no date.
void putEntryDate(QJsonObject& object, const char* key, const std::optional<double>& seconds) {
    if (seconds && std::isfinite(*seconds)) object.insert(QLatin1String(key), *seconds - seconds1970To2001);
}

// A date key: absent or null → no date; a number → the date; else unreadable.
bool takeEntryDate(const QJsonObject& object, const char* key, std::optional<double>& into) {
    const QJsonValue value = object.value(QLatin1String(key));
    // Success without touching the target: in a fresh entry the date stays without a value.
    if (value.isUndefined() || value.isNull()) return true;
    if (!value.isDouble()) return false;
    into = value.toDouble() + seconds1970To2001;
    return true;
}

// A missing key yields an undefined value, which fails the type test just as a number or null
// does. The target is written only on success.
bool takeEntryText(const QJsonObject& object, const char* key, QString& into) {
    const QJsonValue value = object.value(QLatin1String(key));
    if (!value.isString()) return false;
    into = value.toString();
    return true;
}

bool takeEntryFlag(const QJsonObject& object, const char* key, bool& into) {
    const QJsonValue value = object.value(QLatin1String(key));
    if (!value.isBool()) return false;
    into = value.toBool();
    return true;
}

}  // namespace

QJsonObject DropboxEntry::toJson() const {
    // These keys must match the ones fromJson asks for, because it refuses an entry that lacks any
    // of them; only the two dates may be absent.
    QJsonObject object{
        {QStringLiteral("isFolder"), isFolder},       {QStringLiteral("isDeleted"), isDeleted},
        {QStringLiteral("id"), id},                   {QStringLiteral("name"), name},
        {QStringLiteral("pathLower"), pathLower},     {QStringLiteral("pathDisplay"), pathDisplay},
        {QStringLiteral("size"), size},               {QStringLiteral("rev"), rev},
        {QStringLiteral("contentHash"), contentHash},
    };
    putEntryDate(object, "modified", modified);
    putEntryDate(object, "serverModified", serverModified);
    return object;
}

std::optional<DropboxEntry> DropboxEntry::fromJson(const QJsonObject& object) {
    DropboxEntry e;
    const QJsonValue size = object.value(QStringLiteral("size"));
    if (!size.isDouble()) return std::nullopt;
    // The double serves only to test the range and wholeness: 12.0 passes, 12.5 is refused. The
    // range test is negated so that NaN, which fails every comparison, is refused too.
    const double whole = size.toDouble();
    // Only a whole number inside the 64-bit range: a cast of anything else is undefined.
    if (!(whole >= -9.2e18 && whole <= 9.2e18) || std::trunc(whole) != whole) return std::nullopt;
    // Taken from the JSON value rather than the double, which can't hold every integer above 2^53.
    e.size = size.toInteger(static_cast<qint64>(whole));
    // The chain stops at the first key that fails, leaving the entry half filled; it is then
    // dropped, never returned.
    const bool read = takeEntryFlag(object, "isFolder", e.isFolder) && takeEntryFlag(object, "isDeleted", e.isDeleted) &&
                      takeEntryText(object, "id", e.id) && takeEntryText(object, "name", e.name) &&
                      takeEntryText(object, "pathLower", e.pathLower) &&
                      takeEntryText(object, "pathDisplay", e.pathDisplay) && takeEntryText(object, "rev", e.rev) &&
                      takeEntryText(object, "contentHash", e.contentHash) &&
                      takeEntryDate(object, "modified", e.modified) &&
                      takeEntryDate(object, "serverModified", e.serverModified);
    if (!read) return std::nullopt;
    return e;
}

namespace {

QString entryText(const QJsonObject& object, const char* key) {
    const QJsonValue value = object.value(QLatin1String(key));
    return value.isString() ? value.toString() : QString();
}

// The digits at [from, from + count) of `text` as a number; -1 when any is not
// an ASCII digit.
int entryDigits(const QString& text, qsizetype from, qsizetype count) {
    // The caller makes sure the positions exist. At most four digits are asked for here, so the
    // number can't overflow.
    int n = 0;
    for (qsizetype i = from; i < from + count; ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9') return -1;
        n = n * 10 + int(c - u'0');
    }
    return n;
}

}  // namespace

// Takes the text apart by fixed positions, reads the clock time as if it were UTC, then subtracts
// the offset. "2024-05-01T10:00:00+02:00" has an offset of 7200 s and gives 08:00:00 UTC,
// 1714550400.
std::optional<double> DropboxEntry::readDate(const QString& text) {
    // YYYY-MM-DDTHH:MM:SS then "Z" or ±HH:MM; nothing else.
    if (text.size() != 20 && text.size() != 25) return std::nullopt;
    // The length test above must come first: positions 0 to 19 exist in both forms, 20 to 24 only
    // in the longer one.
    const auto at = [&](qsizetype i, char16_t c) { return text[i].unicode() == c; };
    if (!at(4, u'-') || !at(7, u'-') || !(at(10, u'T') || at(10, u't')) || !at(13, u':') || !at(16, u':'))
        return std::nullopt;
    const int year = entryDigits(text, 0, 4), month = entryDigits(text, 5, 2), day = entryDigits(text, 8, 2);
    const int hour = entryDigits(text, 11, 2), minute = entryDigits(text, 14, 2), second = entryDigits(text, 17, 2);
    if (year < 0 || month < 0 || day < 0 || hour < 0 || minute < 0 || second < 0) return std::nullopt;
    int offset = 0;
    if (text.size() == 20) {
        if (!at(19, u'Z') && !at(19, u'z')) return std::nullopt;
    } else {
        const bool plus = at(19, u'+');
        if ((!plus && !at(19, u'-')) || !at(22, u':')) return std::nullopt;
        const int oh = entryDigits(text, 20, 2), om = entryDigits(text, 23, 2);
        if (oh < 0 || om < 0 || oh > 23 || om > 59) return std::nullopt;
        // Seconds ahead of UTC, negative for a minus sign: "-05:30" gives -19800, and subtracting
        // that at the end moves the time later.
        offset = (oh * 60 + om) * 60 * (plus ? 1 : -1);
    }
    // The digits alone don't make a date: 2023-02-29 passes the checks above and is refused by
    // isValid below, as is hour 24.
    const QDate date(year, month, day);
    // A leap second reads as the last second of its minute.
    const QTime time(hour, minute, std::min(second, 59));
    if (!date.isValid() || !time.isValid() || second > 60) return std::nullopt;
    const QDateTime utc(date, time, Qt::UTC);
    return double(utc.toSecsSinceEpoch() - offset);
}

qint64 DropboxEntry::wholeNumber(const QJsonValue& value) {
    if (!value.isDouble()) return 0;
    // Truncation goes toward zero, so 12.9 becomes 12 and -2.7 becomes -2.
    const double whole = std::trunc(value.toDouble());
    // Only inside the 64-bit range: a cast of anything else is undefined.
    if (!(whole >= -9223372036854775808.0 && whole < 9223372036854775808.0)) return 0;
    // A whole number comes back exactly from the JSON value; one with a fraction can't, so the
    // truncated double passed as the default is returned.
    return value.toInteger(static_cast<qint64>(whole));
}

DropboxEntry DropboxEntry::parse(const QJsonObject& object) {
    DropboxEntry e;
    const QString tag = entryText(object, ".tag");
    // Any other tag, a file's included, leaves both flags false.
    e.isFolder = tag == u"folder";
    e.isDeleted = tag == u"deleted";
    e.pathLower = entryText(object, "path_lower");
    e.serverModified = readDate(entryText(object, "server_modified"));
    // The camera's time when Dropbox has it, else the upload's.
    e.modified = readDate(entryText(object, "client_modified"));
    // Needs serverModified read first. When neither text is a readable date, both stay without a
    // value.
    if (!e.modified) e.modified = e.serverModified;
    e.id = entryText(object, "id");
    e.name = entryText(object, "name");
    const QJsonValue display = object.value(QLatin1String("path_display"));
    // Falls back only when the key is missing or not a text; an empty text is kept. pathLower must
    // already be set.
    e.pathDisplay = display.isString() ? display.toString() : e.pathLower;
    e.size = wholeNumber(object.value(QLatin1String("size")));
    e.rev = entryText(object, "rev");
    e.contentHash = entryText(object, "content_hash");
    return e;
}

}  // namespace sonark
