#include "dropbox/client/DropboxAnswers.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cmath>

namespace sonark::dropbox {

QString errorText(const QByteArray& body) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) return {};
    const QJsonObject o = document.object();
    for (const char* key : {"error_summary", "error_description", "error"}) {
        const QJsonValue v = o.value(QLatin1String(key));
        if (v.isString()) return v.toString();
    }
    return {};
}

DropboxFailure conflictFailure(const QString& summary) {
    using K = DropboxFailure::Kind;
    if (summary.startsWith(QLatin1String("reset"))) return DropboxFailure(K::reset);
    if (summary.contains(QLatin1String("shared_link_not_found"))) return DropboxFailure(K::linkGone);
    if (summary.contains(QLatin1String("shared_link_access_denied"))) return DropboxFailure(K::linkDenied);
    if (summary.contains(QLatin1String("unsupported_link_type")) ||
        summary.contains(QLatin1String("unsupported_parameter_field")))
        return DropboxFailure(K::linkUnsupported);
    if (summary.contains(QLatin1String("shared_link_is_directory"))) return DropboxFailure(K::badResponse);
    if (summary.contains(QLatin1String("not_found"))) return DropboxFailure(K::notFound);
    return DropboxFailure::http(409, summary);
}

bool isTransient(const NetworkFailure& failure) { return failure.isPassing(); }

// Digits with an optional fraction ("7", "1.5", ".5", "2."); none for
// anything else, signs and exponents included.
std::optional<double> decimalSeconds(const QString& text) {
    const QString t = text.trimmed();
    if (t.isEmpty() || t.size() > 32) return std::nullopt;
    int digits = 0;
    int points = 0;
    for (const QChar c : t) {
        if (c >= u'0' && c <= u'9')
            ++digits;
        else if (c == u'.')
            ++points;
        else
            return std::nullopt;
    }
    if (digits == 0 || points > 1) return std::nullopt;
    bool ok = false;
    const double value = t.toDouble(&ok);
    if (!ok || !std::isfinite(value)) return std::nullopt;
    return value;
}

double retryDelay(int attempt, const std::optional<QString>& retryAfter, const std::vector<double>& waits,
                  double cap) {
    const double server = retryAfter ? decimalSeconds(*retryAfter).value_or(0) : 0;
    double base = 0;
    if (!waits.empty()) base = waits[std::size_t(std::clamp(attempt, 0, int(waits.size()) - 1))];
    return std::max(0.0, std::min(std::max(server, base), cap));
}

}  // namespace sonark::dropbox
