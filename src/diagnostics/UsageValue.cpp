/*
 * Turns loose property values into the typed, checked form a usage event may carry, and moves that
 * form to and from JSON and journal fields. Raw maps enter through cleanProps, which checks each
 * key and converts each value with propValue. Maps that are already typed go through filterValues,
 * which falls back on cleanProps when there are too many entries. The conversions themselves check
 * neither keys nor tokens. No state is shared between calls.
 */
#include "diagnostics/UsageValue.h"

#include "diagnostics/Redaction.h"

#include <QJsonObject>

#include <cmath>

namespace sonark::usage {

namespace {

bool keyCharacter(QChar c) {
    const char16_t u = c.unicode();
    return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '_' || u == '.';
}

bool tokenCharacter(QChar c) {
    const char16_t u = c.unicode();
    return keyCharacter(c) || u == ':' || u == '+' || u == '-';
}

// Works in hundredths: 0.125 becomes 12.5, rounds to 13 and gives 0.13, and -0.125 gives -0.13.
// NaN and infinities are turned away first because JSON has no form for them.
std::optional<Value> decimalValue(double d) {
    if (!std::isfinite(d)) return std::nullopt;
    // std::round takes halves away from zero.
    return Value::decimal(std::round(d * 100) / 100);
}

}  // namespace

QJsonValue Value::toJson() const {
    if (auto* i = std::get_if<qint64>(&value)) return QJsonValue(*i);
    if (auto* d = std::get_if<double>(&value)) return QJsonValue(*d);
    if (auto* b = std::get_if<bool>(&value)) return QJsonValue(*b);
    // Token is the one alternative left here, so std::get cannot throw. The cut matters because
    // Value::token takes text of any length; toVariant returns the same text whole.
    return QJsonValue(std::get<Token>(value).text.left(maxTokenLength));
}

Value Value::fromJson(const QJsonValue& json) {
    if (json.isDouble()) {
        const QVariant raw = json.toVariant();
        // The stored type decides, not the size of the number: 7 held as an integer stays exact
        // instead of passing through a double, while 2.5 goes on to decimal.
        if (raw.typeId() == QMetaType::LongLong) return integer(raw.toLongLong());
        return decimal(json.toDouble());
    }
    if (json.isBool()) return yesNo(json.toBool());
    if (json.isString()) return token(json.toString());
    return token(QStringLiteral("?"));
}

QVariant Value::toVariant() const {
    if (auto* i = std::get_if<qint64>(&value)) return QVariant::fromValue(*i);
    if (auto* d = std::get_if<double>(&value)) return QVariant(*d);
    if (auto* b = std::get_if<bool>(&value)) return QVariant(*b);
    return QVariant(std::get<Token>(value).text);
}

bool isKey(const QString& key) {
    if (key.isEmpty() || key.size() > 32) return false;
    for (QChar c : key)
        if (!keyCharacter(c)) return false;
    return true;
}

bool isToken(const QString& text) {
    if (text.isEmpty() || text.size() > maxTokenLength) return false;
    for (QChar c : text)
        if (!tokenCharacter(c)) return false;
    const qsizetype dot = text.lastIndexOf(u'.');
    if (dot < 0) return true;
    // The extension is compared in lower case, so "clip.MP4" is looked up as "mp4". Text without a
    // dot has already passed.
    return !mediaFileExtensions().contains(text.mid(dot + 1).toLower());
}

std::optional<Value> propValue(const QVariant& value) {
    // The exact type is matched without conversion, so an unsigned integer ends in the default
    // case and is dropped. Text that fails isToken is refused whole, not shortened.
    switch (value.typeId()) {
    case QMetaType::Bool:
        return Value::yesNo(value.toBool());
    case QMetaType::Int:
    case QMetaType::LongLong:
        return Value::integer(value.toLongLong());
    case QMetaType::Double:
        return decimalValue(value.toDouble());
    case QMetaType::Float:
        return decimalValue(static_cast<double>(value.toFloat()));
    case QMetaType::QString: {
        QString text = value.toString();
        if (!isToken(text)) return std::nullopt;
        return Value::token(std::move(text));
    }
    default:
        return std::nullopt;
    }
}

Props cleanProps(const QVariantMap& props) {
    Props out;
    // QVariantMap walks its keys in ascending order already.
    for (auto it = props.cbegin(); it != props.cend() && out.size() < maxProps; ++it) {
        if (!isKey(it.key())) continue;
        if (auto v = propValue(it.value())) out.insert(it.key(), *v);
    }
    return out;
}

Props filterValues(const Props& props) {
    Props kept;
    for (auto it = props.cbegin(); it != props.cend(); ++it) {
        if (!isKey(it.key())) continue;
        if (auto* t = std::get_if<Value::Token>(&it.value().value); t && !isToken(t->text)) continue;
        kept.insert(it.key(), it.value());
    }
    if (kept.size() <= maxProps) return kept;
    // The detour through cleanProps also applies its number rules: 1.234 stays as it is in a map
    // of 40 entries but becomes 1.23 in one of 41, and a decimal that is not finite is dropped,
    // leaving its place to a later key.
    return cleanProps(propsToFields(kept));
}

QJsonValue propsToJson(const Props& props) {
    QJsonObject o;
    for (auto it = props.cbegin(); it != props.cend(); ++it) o.insert(it.key(), it.value().toJson());
    return o;
}

std::optional<Props> propsFromJson(const QJsonValue& json) {
    if (!json.isObject()) return std::nullopt;
    Props out;
    const QJsonObject o = json.toObject();
    for (auto it = o.begin(); it != o.end(); ++it) out.insert(it.key(), Value::fromJson(it.value()));
    return out;
}

QVariantMap propsToFields(const Props& props) {
    QVariantMap out;
    for (auto it = props.cbegin(); it != props.cend(); ++it) out.insert(it.key(), it.value().toVariant());
    return out;
}

}  // namespace sonark::usage
