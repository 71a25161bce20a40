#pragma once

// Strict readers of the fields of the diagnostics JSON files. A required
// field reads as its value or fails (none); an optional one reads as absent
// when its key is missing or null, and fails when it holds another type.

#include "diagnostics/DiagnosticsFiles.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QStringList>

#include <cmath>
#include <optional>

namespace sonark::jsonFields {

// A field that was there and read, absent, or failed.
template <typename T>
struct Optional {
    bool ok = true;
    std::optional<T> value;
};

inline std::optional<QString> textField(const QJsonValue& v) {
    if (!v.isString()) return std::nullopt;
    return v.toString();
}

inline std::optional<bool> boolField(const QJsonValue& v) {
    if (!v.isBool()) return std::nullopt;
    return v.toBool();
}

inline std::optional<double> dateField(const QJsonValue& v) {
    if (!v.isString()) return std::nullopt;
    return diagnosticsFiles::readDate(v.toString());
}

// A whole number that fits a signed 64-bit integer.
inline std::optional<qint64> integerField(const QJsonValue& v) {
    if (!v.isDouble()) return std::nullopt;
    const QVariant raw = v.toVariant();
    if (raw.typeId() == QMetaType::LongLong) return raw.toLongLong();
    const double d = v.toDouble();
    if (!std::isfinite(d) || d != std::floor(d) || d < -9.2e18 || d > 9.2e18) return std::nullopt;
    return static_cast<qint64>(d);
}

// A number taken as an unsigned 64-bit integer: negative numbers and
// fractions fall to the integer below, at least 0; none for anything that is
// not a finite number.
inline std::optional<quint64> unsignedField(const QJsonValue& v) {
    if (!v.isDouble()) return std::nullopt;
    const QVariant raw = v.toVariant();
    if (raw.typeId() == QMetaType::LongLong) return raw.toLongLong() < 0 ? 0 : quint64(raw.toLongLong());
    const double d = v.toDouble();
    if (!std::isfinite(d)) return std::nullopt;
    if (d <= 0) return 0;
    if (d >= 18446744073709551615.0) return ~quint64(0);
    return static_cast<quint64>(d);
}

inline std::optional<QStringList> textListField(const QJsonValue& v) {
    if (!v.isArray()) return std::nullopt;
    QStringList out;
    for (const QJsonValue& item : v.toArray()) {
        if (!item.isString()) return std::nullopt;
        out.append(item.toString());
    }
    return out;
}

// A list whose every element is an object; none otherwise.
inline std::optional<QJsonArray> objectListField(const QJsonValue& v) {
    if (!v.isArray()) return std::nullopt;
    const QJsonArray list = v.toArray();
    for (const QJsonValue& item : list)
        if (!item.isObject()) return std::nullopt;
    return list;
}

template <typename Read>
auto optionalField(const QJsonObject& o, const QString& key, Read read) {
    using T = typename decltype(read(QJsonValue()))::value_type;
    Optional<T> out;
    const QJsonValue v = o.value(key);
    if (v.isUndefined() || v.isNull()) return out;
    out.value = read(v);
    out.ok = out.value.has_value();
    return out;
}

}  // namespace sonark::jsonFields
