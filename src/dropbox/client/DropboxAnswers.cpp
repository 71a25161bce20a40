/*
 * Turns Dropbox's error bodies, statuses and Retry-After texts into failures and waiting times.
 * The functions keep no state, so the callers' retry loops count their own attempts and pass them
 * in. A text that cannot be read gives an empty or missing value instead of an exception.
 */
#include "dropbox/client/DropboxAnswers.h"

#include "platform/http/ScanSession.h"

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
    // The order matters: "shared_link_not_found" also contains "not_found", so the general test
    // has to come last or a dead link would be reported as a missing file.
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
bool isBusyAnswer(int status) { return status == 429 || (status >= 500 && status <= 599); }

std::optional<double> decimalSeconds(const QString& text) {
    const std::optional<double> seconds = retryAfterSeconds(text.trimmed().toStdString());
    // A wait cannot be negative: "-5" says nothing usable.
    if (!seconds || std::signbit(*seconds)) return std::nullopt;
    return seconds;
}

// With waits {1, 2, 4} and cap 8, attempt 5 is clamped to index 2 and gives 4; a Retry-After of
// "6" raises that to 6, and one of "30" is cut to 8. The cap therefore also limits what the server
// asks for.
double retryDelay(int attempt, const std::optional<QString>& retryAfter, const std::vector<double>& waits,
                  double cap) {
    const double server = retryAfter ? decimalSeconds(*retryAfter).value_or(0) : 0;
    double base = 0;
    if (!waits.empty()) base = waits[std::size_t(std::clamp(attempt, 0, int(waits.size()) - 1))];
    return std::max(0.0, std::min(std::max(server, base), cap));
}

}  // namespace sonark::dropbox
