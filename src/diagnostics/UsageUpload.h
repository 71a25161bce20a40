#pragma once

// The upload of queued usage events: where they go, the one request that
// carries a batch, and what each answer means for the batch. Pure; any thread.
//
// The endpoint and its publishable key are build values (SONARK_USAGE_ENDPOINT,
// SONARK_USAGE_KEY), each the default of a setting ("usage.endpoint",
// "usage.key"). Without a usable endpoint and key nothing is ever sent: events
// are still recorded and queued.

#include "diagnostics/UsageRecords.h"
#include "foundation/SettingsStore.h"
#include "platform/http/HttpTransport.h"

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>
#include <QUrl>

#include <optional>

namespace sonark::usage {

inline constexpr const char* eventsPath = "/rest/v1/snk_events";
// Events in one upload at most, oldest first.
inline constexpr int uploadBatchSize = 100;
// Seconds without a byte after which an upload counts as failed.
inline constexpr double uploadSilence = 20;

struct UploadSite {
    static inline const QString endpointKey = QStringLiteral("usage.endpoint");
    static inline const QString keyKey = QStringLiteral("usage.key");

    std::optional<QUrl> eventsURL;  // none: this build sends nothing
    QString key;                    // the service's publishable key

    bool operator==(const UploadSite&) const = default;
    bool usable() const { return eventsURL.has_value() && !key.isEmpty(); }

    // The values compiled into this build.
    static UploadSite built();
    // The settings, each falling back to the built value when it is not text.
    static UploadSite from(const SettingsStore& settings);
};

// The endpoint when `endpoint` is an https URL with a host whose path is
// exactly the events path, with no user, query or fragment; none otherwise.
std::optional<QUrl> eventsURL(const QString& endpoint);
// The key when it is letters, digits, "-" and "_" only (it goes into two
// header lines); empty otherwise.
QString publishableKey(const QString& key);

// The POST of one encoded batch, with its four headers.
HttpRequest uploadRequest(const QUrl& url, const QString& key, const QByteArray& body);

// A batch as the body of an upload: a plain JSON array, oldest first. None when
// an event holds a number JSON cannot carry (not finite).
std::optional<QByteArray> encodeBatch(const QList<Event>& events);

// The ids of the events that have one.
QSet<QString> idsOf(const QList<Event>& events);
// `events` without those whose id is in `ids`, the others in their order.
QList<Event> withoutSent(const QList<Event>& events, const QSet<QString>& ids);

enum class UploadOutcome {
    accepted,  // 2xx and 409: the batch leaves the queue
    rejected,  // 400, 401, 403: repeating cannot cure it; the batch is dropped
    failed,    // anything else, or no HTTP answer (0): kept for later
};
UploadOutcome outcomeOf(int status);

}  // namespace sonark::usage
