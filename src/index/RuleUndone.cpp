/*
 * Turns the record of an undone folder rule into compact JSON and back. Reading is all or nothing:
 * small readers each check one JSON value and give none on a wrong type, readArray passes the
 * first failure up, and fromJSON then drops the whole record. A key written by toJSON must keep
 * the same name and type in the matching reader, or stored records stop loading.
 */
#include "index/RuleUndone.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <cmath>
#include <type_traits>

namespace sonark {

namespace {

// A JSON number that holds a whole value within qint64.
std::optional<qint64> wholeNumber(const QJsonValue& value) {
    if (!value.isDouble()) return std::nullopt;
    const double d = value.toDouble();
    constexpr double limit = 9223372036854775808.0;  // 2^63
    // 2^63 itself is refused because qint64 ends one below it, while -2^63 fits. Casting a double
    // outside the range is undefined, so this test must come before the cast. 3.0 gives 3; 3.5
    // gives none.
    if (!std::isfinite(d) || d != std::trunc(d) || d >= limit || d < -limit) return std::nullopt;
    return static_cast<qint64>(d);
}

std::optional<double> number(const QJsonValue& value) {
    if (!value.isDouble()) return std::nullopt;
    return value.toDouble();
}

std::optional<QString> string(const QJsonValue& value) {
    if (!value.isString()) return std::nullopt;
    return value.toString();
}

std::optional<RuleUndone::Row> readRow(const QJsonValue& value) {
    if (!value.isObject()) return std::nullopt;
    const QJsonObject o = value.toObject();
    const auto id = string(o.value(QLatin1String("id")));
    const auto name = string(o.value(QLatin1String("name")));
    const auto artist = string(o.value(QLatin1String("artist")));
    const auto catNo = string(o.value(QLatin1String("catNo")));
    const auto folder = string(o.value(QLatin1String("folder")));
    const auto updatedAt = number(o.value(QLatin1String("updatedAt")));
    // A missing key reads as Undefined, which is neither string nor number, so absence and a wrong
    // type end here alike. Empty strings pass.
    if (!id || !name || !artist || !catNo || !folder || !updatedAt) return std::nullopt;
    // Filled by position: the order must follow the fields of Row, and swapped strings would still
    // compile.
    RuleUndone::Row row{*id, *name, *artist, *catNo, std::nullopt, *folder, *updatedAt};
    const QJsonValue date = o.value(QLatin1String("date"));
    // Only an absent key means no date; a null or a text there rejects the row, and with it the
    // whole record.
    if (!date.isUndefined()) {
        row.date = number(date);
        if (!row.date) return std::nullopt;
    }
    return row;
}

std::optional<RuleUndone::Forgot> readForgot(const QJsonValue& value) {
    if (!value.isObject()) return std::nullopt;
    const QJsonObject o = value.toObject();
    const auto key = string(o.value(QLatin1String("key")));
    const auto releaseID = string(o.value(QLatin1String("releaseID")));
    const auto at = number(o.value(QLatin1String("at")));
    if (!key || !releaseID || !at) return std::nullopt;
    return RuleUndone::Forgot{*key, *releaseID, *at};
}

// Each element read by the reader; none when the value is not an array or any
// element cannot be read.
template <class Reader>
auto readArray(const QJsonValue& value, Reader reader)
    -> std::optional<QList<typename std::invoke_result_t<Reader, const QJsonValue&>::value_type>> {
    if (!value.isArray()) return std::nullopt;
    QList<typename std::invoke_result_t<Reader, const QJsonValue&>::value_type> list;
    for (const QJsonValue& element : value.toArray()) {
        auto item = reader(element);
        // One bad element discards the elements already read, so a caller never gets a shortened
        // list.
        if (!item) return std::nullopt;
        list.append(std::move(*item));
    }
    return list;
}

}  // namespace

QByteArray RuleUndone::toJSON() const {
    QJsonObject o;
    o.insert(QLatin1String("releases"), releases);
    o.insert(QLatin1String("tracks"), tracks);
    o.insert(QLatin1String("folders"), QJsonArray::fromStringList(folders));
    // An engaged but empty list is written as [] and reads back engaged, so it stays distinct from
    // none.
    if (forgotten) {
        QJsonArray list;
        for (const Forgot& f : *forgotten)
            list.append(QJsonObject{{QLatin1String("key"), f.key},
                                    {QLatin1String("releaseID"), f.releaseID},
                                    {QLatin1String("at"), f.at}});
        o.insert(QLatin1String("forgotten"), list);
    }
    if (rows) {
        QJsonArray list;
        for (const Row& r : *rows) {
            QJsonObject row{{QLatin1String("id"), r.id},         {QLatin1String("name"), r.name},
                            {QLatin1String("artist"), r.artist}, {QLatin1String("catNo"), r.catNo},
                            {QLatin1String("folder"), r.folder}, {QLatin1String("updatedAt"), r.updatedAt}};
            if (r.date) row.insert(QLatin1String("date"), *r.date);
            list.append(row);
        }
        o.insert(QLatin1String("rows"), list);
    }
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

std::optional<RuleUndone> RuleUndone::fromJSON(const QByteArray& json) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    // Empty input is a parse error, and a top-level array parses but is refused here.
    if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
    const QJsonObject o = document.object();
    const auto releases = wholeNumber(o.value(QLatin1String("releases")));
    const auto tracks = wholeNumber(o.value(QLatin1String("tracks")));
    // Required, unlike the two lists below: an empty array is accepted, a missing key is not.
    const auto folders = readArray(o.value(QLatin1String("folders")), string);
    if (!releases || !tracks || !folders) return std::nullopt;
    RuleUndone record;
    record.releases = *releases;
    record.tracks = *tracks;
    record.folders = *folders;
    const QJsonValue forgotten = o.value(QLatin1String("forgotten"));
    if (!forgotten.isUndefined()) {
        record.forgotten = readArray(forgotten, readForgot);
        // A none from readArray would look like an absent list, so failure on a present key must
        // be caught here.
        if (!record.forgotten) return std::nullopt;
    }
    const QJsonValue rows = o.value(QLatin1String("rows"));
    if (!rows.isUndefined()) {
        record.rows = readArray(rows, readRow);
        if (!record.rows) return std::nullopt;
    }
    return record;
}

}  // namespace sonark
