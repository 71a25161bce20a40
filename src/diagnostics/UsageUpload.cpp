/*
 * Prepares uploads of usage events and judges the answers, without sending anything itself. An
 * UploadSite holds the checked address and key, encodeBatch makes the body and uploadRequest joins
 * the three. After an answer, outcomeOf sorts the status, and idsOf with withoutSent can take a
 * batch out of a queue by event id, leaving events added meanwhile.
 */
#include "diagnostics/UsageUpload.h"

#include <QRegularExpression>

#include <cmath>
#include <variant>

namespace sonark::usage {

namespace {

// JSON has no numbers for infinity or NaN; only properties held as double can carry them.
bool finiteProps(const Props& props) {
    for (auto it = props.cbegin(); it != props.cend(); ++it)
        if (const auto* d = std::get_if<double>(&it.value().value); d && !std::isfinite(*d)) return false;
    return true;
}

QString textSetting(const SettingsStore& settings, const QString& key, const QString& fallback) {
    const auto v = settings.value(key);
    // A setting of another type counts as unset, but a stored empty text still replaces the
    // fallback.
    if (v && std::holds_alternative<QString>(*v)) return std::get<QString>(*v);
    return fallback;
}

QString builtEndpoint() {
#ifdef SONARK_USAGE_ENDPOINT
    return QStringLiteral(SONARK_USAGE_ENDPOINT);
#else
    return {};
#endif
}

QString builtKey() {
#ifdef SONARK_USAGE_KEY
    return QStringLiteral(SONARK_USAGE_KEY);
#else
    return {};
#endif
}

}  // namespace

UploadSite UploadSite::built() { return UploadSite{usage::eventsURL(builtEndpoint()), publishableKey(builtKey())}; }

UploadSite UploadSite::from(const SettingsStore& settings) {
    return UploadSite{usage::eventsURL(textSetting(settings, endpointKey, builtEndpoint())),
                      publishableKey(textSetting(settings, keyKey, builtKey()))};
}

std::optional<QUrl> eventsURL(const QString& endpoint) {
    const QUrl url(endpoint, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty()) return std::nullopt;
    if (!url.userInfo().isEmpty() || url.hasQuery() || url.hasFragment()) return std::nullopt;
    // The path must match exactly, so even an added trailing slash gives none.
    if (url.path() != QLatin1String(eventsPath)) return std::nullopt;
    return url;
}

QString publishableKey(const QString& key) {
    static const QRegularExpression allowed(QStringLiteral("^[A-Za-z0-9_-]+$"));
    return allowed.match(key).hasMatch() ? key : QString();
}

HttpRequest uploadRequest(const QUrl& url, const QString& key, const QByteArray& body) {
    HttpRequest request;
    request.method = "POST";
    request.url = url.toString(QUrl::FullyEncoded).toStdString();
    const std::string k = key.toStdString();
    request.headers = {
        {"apikey", k},
        {"Authorization", "Bearer " + k},
        {"Content-Type", "application/json"},
        {"Prefer", "return=minimal"},
    };
    request.body = body.toStdString();
    request.silenceLimit = uploadSilence;
    // The answer is minimal: a little text at most.
    request.bodyCap = 64 * 1024;
    return request;
}

std::optional<QByteArray> encodeBatch(const QList<Event>& events) {
    for (const Event& e : events)
        if (!finiteProps(e.props)) return std::nullopt;
    return queueToJson(events);
}

QSet<QString> idsOf(const QList<Event>& events) {
    QSet<QString> ids;
    for (const Event& e : events)
        if (e.eventID) ids.insert(*e.eventID);
    return ids;
}

// An event without an id cannot be matched to a sent one, so it stays.
QList<Event> withoutSent(const QList<Event>& events, const QSet<QString>& ids) {
    QList<Event> kept;
    kept.reserve(events.size());
    for (const Event& e : events)
        if (!e.eventID || !ids.contains(*e.eventID)) kept.append(e);
    return kept;
}

UploadOutcome outcomeOf(int status) {
    // A conflict, 409, counts as accepted like any 2xx answer.
    if ((status >= 200 && status <= 299) || status == 409) return UploadOutcome::accepted;
    if (status == 400 || status == 401 || status == 403) return UploadOutcome::rejected;
    // Everything else lands here, such as 404, 429 or 503.
    return UploadOutcome::failed;
}

}  // namespace sonark::usage
