#pragma once

// What may travel inside a usage event: short keys, whole numbers, decimals
// kept to two places, yes/no, and short code-like tokens that never look like
// a name, a path or a media file name. Pure; any thread.

#include <QHash>
#include <QJsonValue>
#include <QMap>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <optional>
#include <variant>

namespace sonark::usage {

// One property value: int, double, bool or token, in that order.
struct Value {
    struct Token {
        QString text;
        bool operator==(const Token&) const = default;
    };
    std::variant<qint64, double, bool, Token> value;

    static Value integer(qint64 v) { return {v}; }
    static Value decimal(double v) { return {v}; }
    static Value yesNo(bool v) { return {v}; }
    static Value token(QString text) { return {Token{std::move(text)}}; }

    bool operator==(const Value&) const = default;

    // A bare JSON value; a token is cut to its first 48 characters.
    QJsonValue toJson() const;
    // Tries a 64-bit integer, a float, a boolean and a string in that order;
    // anything else reads as the token "?".
    static Value fromJson(const QJsonValue& json);
    // The plain value: integer, double, bool or text.
    QVariant toVariant() const;
};

// Properties of one event, in key order.
using Props = QMap<QString, Value>;

inline constexpr int maxProps = 40;
inline constexpr int maxTokenLength = 48;

// 1 to 32 ASCII letters, digits, "_" or ".".
bool isKey(const QString& key);
// Not empty, at most 48 characters of letters, digits and "_.:+-", and not
// ending in a media file extension after its last ".".
bool isToken(const QString& text);
// One value as it may travel: bool, a signed integer (int or 64-bit), a
// finite float brought to two decimals (halves away from zero), a token;
// none for anything else (dates, lists, maps, other texts).
std::optional<Value> propValue(const QVariant& value);
// The keys that pass, in key order, each value converted; values that convert
// to nothing are dropped without counting towards the 40 kept.
Props cleanProps(const QVariantMap& props);
// Typed properties: keys and tokens checked, numbers kept as they are; over
// 40 entries the whole map goes through cleanProps.
Props filterValues(const Props& props);

// The JSON object of a property map, and back (none when it is not an object).
QJsonValue propsToJson(const Props& props);
std::optional<Props> propsFromJson(const QJsonValue& json);
// The fields of a journal line for a property map.
QVariantMap propsToFields(const Props& props);

}  // namespace sonark::usage
