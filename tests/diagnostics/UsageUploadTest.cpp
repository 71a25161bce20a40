/*
 * Checks the rules around an upload without any network. The endpoint and key are checked first,
 * then a batch of events is encoded and wrapped in a request, the status of the answer is mapped
 * to an outcome, and sent events are taken out of the queue by id. The events come from a shared
 * fixture and differ only in name and id, so a mismatch points at the rule under test.
 */
#include "diagnostics/UsageUpload.h"

#include "diagnostics/UsageEventFixture.h"
#include "foundation/SettingsStore.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <limits>

namespace sonark::usage {
namespace {

Event eventNamed(const QString& name, std::optional<QString> id) { return test::queuedUsageEvent(name, std::move(id)); }

TEST(UsageUploadRules, OnlyAnHttpsEventsEndpointIsUsed) {
    // A port is allowed, but the path has to match exactly, so even a trailing slash is refused. A
    // query, a fragment, credentials, plain http or a missing host is each enough to turn an
    // address down.
    const struct {
        const char* endpoint;
        bool usable;
    } cases[] = {
        {"https://usage.sonark.test/rest/v1/snk_events", true},
        {"https://usage.sonark.test:8443/rest/v1/snk_events", true},
        {"http://usage.sonark.test/rest/v1/snk_events", false},
        {"https://usage.sonark.test/rest/v1/snk_events/", false},
        {"https://usage.sonark.test/rest/v1/other", false},
        {"https://usage.sonark.test/rest/v1/snk_events?select=*", false},
        {"https://usage.sonark.test/rest/v1/snk_events#x", false},
        {"https://user:pw@usage.sonark.test/rest/v1/snk_events", false},
        {"https:///rest/v1/snk_events", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(eventsURL(QString::fromUtf8(c.endpoint)).has_value(), c.usable) << c.endpoint;
}

TEST(UsageUploadRules, AKeyThatCouldBreakAHeaderIsRefused) {
    EXPECT_EQ(publishableKey(QStringLiteral("sb_publishable_abc-DEF_123")), QStringLiteral("sb_publishable_abc-DEF_123"));
    // The key is put into two request headers, where a line break would start a header of its own.
    // Refusal shows as an empty result, not as a cleaned-up key.
    for (const char* bad : {"", "abc\r\nX-Evil: 1", "abc def", "abc;", "ключ"})
        EXPECT_TRUE(publishableKey(QString::fromUtf8(bad)).isEmpty()) << bad;
}

TEST(UsageUploadRules, SettingsOverrideTheBuiltValuesAndOnlyTextCounts) {
    MemorySettingsStore settings;
    EXPECT_EQ(UploadSite::from(settings), UploadSite::built());
    EXPECT_FALSE(UploadSite::built().usable()) << "the test build has no endpoint";
    settings.set(UploadSite::endpointKey, QStringLiteral("https://usage.sonark.test/rest/v1/snk_events"));
    settings.set(UploadSite::keyKey, QStringLiteral("sb_publishable_k"));
    const UploadSite site = UploadSite::from(settings);
    EXPECT_TRUE(site.usable());
    EXPECT_EQ(site.key, QStringLiteral("sb_publishable_k"));
    // The endpoint set above is still valid, so the site becomes unusable through the key alone: a
    // number is not taken as text.
    settings.set(UploadSite::keyKey, qint64(5));
    EXPECT_FALSE(UploadSite::from(settings).usable());
}

TEST(UsageUploadRules, TheRequestCarriesFourHeadersAndThePlainArray) {
    const QUrl url = *eventsURL(QStringLiteral("https://usage.sonark.test/rest/v1/snk_events"));
    const QList<Event> batch{eventNamed(QStringLiteral("app.open"), QStringLiteral("A")),
                             eventNamed(QStringLiteral("scan.finish"), QStringLiteral("B"))};
    const auto body = encodeBatch(batch);
    ASSERT_TRUE(body);
    const HttpRequest r = uploadRequest(url, QStringLiteral("sb_publishable_k"), *body);
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.url, "https://usage.sonark.test/rest/v1/snk_events");
    const std::vector<std::pair<std::string, std::string>> headers{
        {"apikey", "sb_publishable_k"},
        {"Authorization", "Bearer sb_publishable_k"},
        {"Content-Type", "application/json"},
        {"Prefer", "return=minimal"},
    };
    // Compares whole lists, so an extra header or another order fails as well.
    EXPECT_EQ(r.headers, headers);
    EXPECT_EQ(r.silenceLimit, 20.0);
    EXPECT_EQ(r.body.find('\n'), std::string::npos) << "no indentation";
    const QJsonArray sent = QJsonDocument::fromJson(QByteArray::fromStdString(r.body)).array();
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent[0].toObject().value(QStringLiteral("event_id")).toString(), QStringLiteral("A"));
    EXPECT_EQ(sent[1].toObject().value(QStringLiteral("name")).toString(), QStringLiteral("scan.finish"));
    // Reading the sent object back must give an equal event, which covers the fields not checked
    // by name above.
    EXPECT_EQ(Event::fromJson(sent[0]), batch[0]);
}

TEST(UsageUploadRules, ANumberJsonCannotCarrySpoilsTheBatch) {
    Event bad = eventNamed(QStringLiteral("x"), QStringLiteral("A"));
    // JSON has no form for NaN or infinity. One such value leaves the whole batch without a body,
    // even though the event before it is fine.
    bad.props.insert(QStringLiteral("v"), Value::decimal(std::numeric_limits<double>::quiet_NaN()));
    EXPECT_FALSE(encodeBatch({eventNamed(QStringLiteral("y"), QStringLiteral("B")), bad}));
    bad.props.insert(QStringLiteral("v"), Value::decimal(std::numeric_limits<double>::infinity()));
    EXPECT_FALSE(encodeBatch({bad}));
    // An empty list still encodes, so a missing body means a value that could not be written, not
    // a lack of events.
    EXPECT_TRUE(encodeBatch({}));
}

TEST(UsageUploadRules, SentEventsLeaveAndTheRestKeepTheirOrder) {
    // The second event has no id. It adds nothing to the set of ids and can never match a sent
    // one, so it stays in the queue.
    const QList<Event> queue{eventNamed(QStringLiteral("a"), QStringLiteral("1")), eventNamed(QStringLiteral("b"), std::nullopt),
                             eventNamed(QStringLiteral("c"), QStringLiteral("2")), eventNamed(QStringLiteral("d"), QStringLiteral("3"))};
    EXPECT_EQ(idsOf(queue), (QSet<QString>{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")}));
    // The id "9" is not in the queue and has no effect. Removing "1" and "3" leaves b and c in
    // their old order.
    const QList<Event> kept = withoutSent(queue, {QStringLiteral("1"), QStringLiteral("3"), QStringLiteral("9")});
    ASSERT_EQ(kept.size(), 2);
    EXPECT_EQ(kept[0].name, QStringLiteral("b"));
    EXPECT_EQ(kept[1].name, QStringLiteral("c"));
}

TEST(UsageUploadRules, OutcomeOfEachAnswer) {
    // 199 and 300 mark both edges of the accepted range. 409 counts as accepted although it is an
    // error status, and only 400, 401 and 403 are rejected here; other errors, and status 0, are
    // failed.
    const struct {
        int status;
        UploadOutcome outcome;
    } cases[] = {
        {200, UploadOutcome::accepted}, {201, UploadOutcome::accepted}, {299, UploadOutcome::accepted},
        {409, UploadOutcome::accepted}, {400, UploadOutcome::rejected}, {401, UploadOutcome::rejected},
        {403, UploadOutcome::rejected}, {0, UploadOutcome::failed},     {199, UploadOutcome::failed},
        {300, UploadOutcome::failed},   {404, UploadOutcome::failed},   {408, UploadOutcome::failed},
        {429, UploadOutcome::failed},   {500, UploadOutcome::failed},   {503, UploadOutcome::failed},
    };
    for (const auto& c : cases) EXPECT_EQ(outcomeOf(c.status), c.outcome) << c.status;
}

}  // namespace
}  // namespace sonark::usage
