/*
 * Turns the usage store's state and its event queue into compact JSON and back. Reading is all or
 * nothing: a required field that is missing or unreadable, or one bad list element, makes the
 * whole read give none, so no half-filled record comes out. The state and the queue leave each
 * list element to that element's own conversion. Absent optional values differ in form: the state
 * and its counted entries leave the key out, while events write null.
 */
#include "diagnostics/UsageRecords.h"

#include "diagnostics/AppIdentity.h"
#include "diagnostics/DiagnosticsFiles.h"
#include "diagnostics/JsonFields.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QUuid>

namespace sonark::usage {

namespace {

namespace jf = jsonFields;

// A default QJsonValue is null, which keeps the key in the object.
QJsonValue optionalText(const std::optional<QString>& v) { return v ? QJsonValue(*v) : QJsonValue(); }

}  // namespace

QJsonObject Counted::toJson() const {
    QJsonObject o{{QStringLiteral("id"), id},
                  {QStringLiteral("date"), diagnosticsFiles::dateText(date)},
                  {QStringLiteral("endedApp"), endedApp}};
    // An unknown pid or launch time leaves no key, which fromJson accepts because it reads both
    // through optionalField.
    if (pid) o.insert(QStringLiteral("pid"), *pid);
    if (launched) o.insert(QStringLiteral("launched"), diagnosticsFiles::dateText(*launched));
    return o;
}

std::optional<Counted> Counted::fromJson(const QJsonValue& json) {
    if (!json.isObject()) return std::nullopt;
    const QJsonObject o = json.toObject();
    const auto id = jf::textField(o.value(QStringLiteral("id")));
    const auto date = jf::dateField(o.value(QStringLiteral("date")));
    const auto ended = jf::boolField(o.value(QStringLiteral("endedApp")));
    const auto pid = jf::optionalField(o, QStringLiteral("pid"), jf::integerField);
    const auto launched = jf::optionalField(o, QStringLiteral("launched"), jf::dateField);
    // The ok flags tell an absent field from an unreadable one: without a pid the entry is still
    // read, with a pid that cannot be read it is refused.
    if (!id || !date || !ended || !pid.ok || !launched.ok) return std::nullopt;
    // Filled by position, so the order must follow the members of Counted; pid and launched
    // swapped could still compile.
    return Counted{*id, *date, pid.value, launched.value, *ended};
}

QByteArray State::toJson() const {
    QJsonArray list;
    for (const Counted& c : counted) list.append(c.toJson());
    QJsonObject o{{QStringLiteral("installID"), installID},
                  {QStringLiteral("seq"), seq},
                  {QStringLiteral("counted"), list}};
    if (lastOpen) o.insert(QStringLiteral("lastOpen"), diagnosticsFiles::dateText(*lastOpen));
    if (countingSince) o.insert(QStringLiteral("countingSince"), diagnosticsFiles::dateText(*countingSince));
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

std::optional<State> State::fromJson(const QByteArray& bytes) {
    const QJsonDocument doc = QJsonDocument::fromJson(bytes);
    // Empty or damaged bytes parse to a null document, which ends here as well.
    if (!doc.isObject()) return std::nullopt;
    const QJsonObject o = doc.object();
    const auto id = jf::textField(o.value(QStringLiteral("installID")));
    const auto seq = jf::integerField(o.value(QStringLiteral("seq")));
    const auto lastOpen = jf::optionalField(o, QStringLiteral("lastOpen"), jf::dateField);
    const auto since = jf::optionalField(o, QStringLiteral("countingSince"), jf::dateField);
    const QJsonValue list = o.value(QStringLiteral("counted"));
    // An empty "counted" array is fine, but a missing one is not.
    if (!id || !seq || !lastOpen.ok || !since.ok || !list.isArray()) return std::nullopt;
    // lastOpen and countingSince have the same type, so the compiler would not notice them
    // swapped.
    State s{*id, *seq, lastOpen.value, since.value, {}};
    for (const QJsonValue& item : list.toArray()) {
        auto c = Counted::fromJson(item);
        // One unreadable entry gives up the whole state, identifier and sequence number included.
        if (!c) return std::nullopt;
        s.counted.append(std::move(*c));
    }
    return s;
}

// The queue file and the upload body share this form, as encodeBatch goes through queueToJson.
// Renaming a key therefore changes both, and fromJson would no longer read queues saved under the
// old name.
QJsonObject Event::toJson() const {
    return QJsonObject{{QStringLiteral("install_id"), installID},
                       {QStringLiteral("event_id"), optionalText(eventID)},
                       {QStringLiteral("seq"), seq ? QJsonValue(*seq) : QJsonValue()},
                       {QStringLiteral("client_ts"), clientTS},
                       {QStringLiteral("name"), name},
                       {QStringLiteral("props"), propsToJson(props)},
                       {QStringLiteral("app_version"), appVersion},
                       {QStringLiteral("build"), build},
                       {QStringLiteral("ios"), ios},
                       {QStringLiteral("device"), device}};
}

std::optional<Event> Event::fromJson(const QJsonValue& json) {
    if (!json.isObject()) return std::nullopt;
    const QJsonObject o = json.toObject();
    Event e;
    const auto eventID = jf::optionalField(o, QStringLiteral("event_id"), jf::textField);
    const auto seq = jf::optionalField(o, QStringLiteral("seq"), jf::integerField);
    auto props = propsFromJson(o.value(QStringLiteral("props")));
    if (!eventID.ok || !seq.ok || !props) return std::nullopt;
    e.eventID = eventID.value;
    e.seq = seq.value;
    e.props = std::move(*props);
    // Pairs each required text key with the member it fills. The pointers lead into the local e,
    // so the table must not outlive it.
    const std::pair<const char*, QString*> texts[] = {
        {"install_id", &e.installID}, {"client_ts", &e.clientTS}, {"name", &e.name},  {"app_version", &e.appVersion},
        {"build", &e.build},          {"ios", &e.ios},            {"device", &e.device},
    };
    for (const auto& [key, field] : texts) {
        auto text = jf::textField(o.value(QLatin1String(key)));
        if (!text) return std::nullopt;
        *field = std::move(*text);
    }
    return e;
}

QByteArray queueToJson(const QList<Event>& events) {
    QJsonArray list;
    for (const Event& e : events) list.append(e.toJson());
    return QJsonDocument(list).toJson(QJsonDocument::Compact);
}

std::optional<QList<Event>> queueFromJson(const QByteArray& bytes) {
    const QJsonDocument doc = QJsonDocument::fromJson(bytes);
    // An empty array is a valid, empty queue; empty or damaged bytes give none, so the two cases
    // stay distinct.
    if (!doc.isArray()) return std::nullopt;
    QList<Event> events;
    for (const QJsonValue& item : doc.array()) {
        auto e = Event::fromJson(item);
        if (!e) return std::nullopt;
        events.append(std::move(*e));
    }
    return events;
}

// Qt writes the hexadecimal digits in lower case, hence the conversion.
QString newIdentifier() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(); }

Stamps Stamps::current() {
    // Four texts filled by position: a change to the member order of Stamps would mix them up
    // without an error.
    return Stamps{sonark::appVersion(), QStringLiteral("linux-") + sonark::appBuild(), sonark::systemName(),
                  sonark::machineModel()};
}

}  // namespace sonark::usage
