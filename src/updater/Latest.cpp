#include "updater/Latest.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <cmath>

namespace sonark {
namespace {

// A JSON number with a whole value, or a string of an optional sign and
// digits (spaces and tabs around it ignored).
std::optional<qint64> feedWholeNumber(const QJsonValue& v) {
    if (v.isDouble()) {
        const double d = v.toDouble();
        if (!std::isfinite(d) || d != std::floor(d) || std::fabs(d) > 9.0e15) return std::nullopt;
        return static_cast<qint64>(d);
    }
    if (!v.isString()) return std::nullopt;
    static const QRegularExpression digits(QStringLiteral("^[+-]?[0-9]{1,18}$"));
    const QString text = v.toString().trimmed();
    if (!digits.match(text).hasMatch()) return std::nullopt;
    return text.toLongLong();
}

}  // namespace

std::optional<Latest> Latest::read(const QByteArray& json) {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
    const QJsonObject o = doc.object();
    Latest latest;
    const auto build = feedWholeNumber(o.value(QLatin1String("build")));
    if (!build || *build < 1 || *build > 999999) return std::nullopt;
    latest.build = *build;
    static const QRegularExpression versionForm(QStringLiteral("^\\d+(\\.\\d+){1,2}$"));
    const QJsonValue version = o.value(QLatin1String("version"));
    if (!version.isString()) return std::nullopt;
    latest.version = version.toString().trimmed();
    if (!versionForm.match(latest.version).hasMatch()) return std::nullopt;
    const QJsonValue url = o.value(QLatin1String("url"));
    if (!url.isString()) return std::nullopt;
    latest.url = url.toString();
    const auto size = feedWholeNumber(o.value(QLatin1String("size")));
    if (!size || *size < 1 || *size > 1999999999) return std::nullopt;
    latest.size = *size;
    static const QRegularExpression hex(QStringLiteral("^[0-9a-fA-F]{64}$"));
    const QJsonValue sha = o.value(QLatin1String("sha256"));
    if (!sha.isString() || !hex.match(sha.toString()).hasMatch()) return std::nullopt;
    latest.sha256 = sha.toString().toLower();
    const QJsonValue signature = o.value(QLatin1String("signature"));
    if (!signature.isString() || signature.toString().isEmpty()) return std::nullopt;
    latest.signature = signature.toString();
    return latest;
}

}  // namespace sonark
