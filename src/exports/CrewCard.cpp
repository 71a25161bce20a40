/*
 * Converts refs and songs to JSON objects and back, and refuses a missing or mistyped value
 * instead of filling in a default. The typed readers all go through required(), so a bad field
 * ends in a CodingError that names its key. Song::decode passes the same user info to each of its
 * refs, which lets them draw on one byte budget in the order of the array.
 */
#include "exports/CrewCard.h"

#include <QJsonArray>

#include <cmath>
#include <limits>

namespace sonark {

namespace {

QJsonValue required(const QJsonObject& object, const QString& key) {
    const QJsonValue value = object.value(key);
    // An explicit JSON null is treated like an absent key.
    if (value.isUndefined() || value.isNull()) throw CrewCard::CodingError(key);
    return value;
}

QString textField(const QJsonObject& object, const QString& key) {
    const QJsonValue value = required(object, key);
    if (!value.isString()) throw CrewCard::CodingError(key);
    return value.toString();
}

double number(const QJsonObject& object, const QString& key) {
    const QJsonValue value = required(object, key);
    if (!value.isDouble()) throw CrewCard::CodingError(key);
    return value.toDouble();
}

// A 32-bit float; a number beyond its range does not fit, as in the
// platform's coders.
float single(const QJsonObject& object, const QString& key) {
    const double value = number(object, key);
    // The range is tested on the double, before narrowing: 1e39 is a valid double but above the
    // largest float (about 3.4e38), so it throws.
    if (!std::isfinite(value) || std::abs(value) > double(std::numeric_limits<float>::max()))
        throw CrewCard::CodingError(key);
    return float(value);
}

// A whole number; a fraction or a number beyond 64 bits is the wrong type.
qint64 integer(const QJsonObject& object, const QString& key) {
    const double value = number(object, key);
    // The bound of 9.0e15 lies just under 2^53 (about 9.007e15), up to which a double holds whole
    // numbers exactly, so the cast below loses nothing. 3.5 fails the trunc test.
    if (!std::isfinite(value) || std::trunc(value) != value || std::abs(value) > 9.0e15) throw CrewCard::CodingError(key);
    return qint64(value);
}

}  // namespace

const QString& CrewCard::tailBytesKey() {
    static const QString key = QStringLiteral("sonark.cardTailBytes");
    return key;
}

CrewCard::CodingError::CodingError(const QString& key)
    : Failure(("The card's \"" + key + "\" is missing or not of its type.").toStdString(), "cardCoding") {}

CrewCard::FormatError::FormatError(Case c, quint8 version)
    : Failure(text(c).toStdString(), "cardFormat"), case_(c), version_(version) {}

QString CrewCard::FormatError::text(Case c) {
    switch (c) {
    case Case::newerFormat: return QStringLiteral("This card was made with a newer Sonark. Update the app to open it.");
    case Case::notACard: return QStringLiteral("This isn't an Sonark card.");
    case Case::truncated: return QStringLiteral("This card is damaged. Ask for it again.");
    case Case::sealedFile:
        return QStringLiteral("This card file is encrypted. Open the card from its link or its QR instead.");
    }
    return {};
}

// Widening a float to double is exact, so decode gets equal numbers back. An empty signature is
// written as 0 bytes, a count that decode refuses.
QJsonObject CrewCard::Ref::encode() const {
    return {{QStringLiteral("family"), family},
            {QStringLiteral("rate"), double(rate)},
            {QStringLiteral("pitch"), double(pitch)},
            {QStringLiteral("bytes"), qint64(signature.size())}};
}

CrewCard::Ref CrewCard::Ref::decode(const QJsonObject& object, const UserInfo& info) {
    Ref ref;
    // Any string passes here, an unknown family name included.
    ref.family = textField(object, QStringLiteral("family"));
    ref.rate = single(object, QStringLiteral("rate"));
    ref.pitch = single(object, QStringLiteral("pitch"));
    const qint64 bytes = integer(object, QStringLiteral("bytes"));
    if (bytes < 1) throw FormatError(FormatError::Case::truncated);
    const auto found = info.constFind(tailBytesKey());
    // This form of any_cast gives null when the entry holds another type, so such an entry counts
    // as no budget. The user info is const, but the counter behind the shared pointer is not,
    // which is how a ref can lower it.
    const std::shared_ptr<ByteBudget>* budget =
        found == info.cend() ? nullptr : std::any_cast<std::shared_ptr<ByteBudget>>(&*found);
    if (budget && *budget) {
        // With 100 left, a ref of 60 leaves 40 and a following ref of 50 throws. The count is
        // checked before the buffer below is allocated, so a huge claim costs no memory.
        if (bytes > (*budget)->left) throw FormatError(FormatError::Case::truncated);
        (*budget)->left -= bytes;
    } else if (bytes > maxRefBytes) {
        throw FormatError(FormatError::Case::truncated);
    }
    ref.signature = QByteArray(qsizetype(bytes), '\0');
    return ref;
}

QJsonObject CrewCard::Song::encode() const {
    QJsonArray coded;
    for (const Ref& ref : refs) coded.append(ref.encode());
    return {{QStringLiteral("label"), label}, {QStringLiteral("hidden"), hidden}, {QStringLiteral("refs"), coded}};
}

// An empty "refs" array gives a song without refs. When one ref fails the whole song fails, but
// what earlier refs took from the budget stays taken.
CrewCard::Song CrewCard::Song::decode(const QJsonObject& object, const UserInfo& info) {
    Song song;
    song.label = textField(object, QStringLiteral("label"));
    const QJsonValue hidden = required(object, QStringLiteral("hidden"));
    if (!hidden.isBool()) throw CodingError(QStringLiteral("hidden"));
    song.hidden = hidden.toBool();
    const QJsonValue refs = required(object, QStringLiteral("refs"));
    if (!refs.isArray()) throw CodingError(QStringLiteral("refs"));
    for (const QJsonValue& ref : refs.toArray()) {
        if (!ref.isObject()) throw CodingError(QStringLiteral("refs"));
        song.refs.append(Ref::decode(ref.toObject(), info));
    }
    return song;
}

QString CrewCard::toText(Kind kind) {
    switch (kind) {
    case Kind::crew: return QStringLiteral("crew");
    case Kind::wanted: return QStringLiteral("wanted");
    case Kind::night: return QStringLiteral("night");
    }
    return QStringLiteral("crew");
}

// The match is exact and case-sensitive: "Crew" throws, unlike toText, which falls back to "crew"
// for a value outside the enum.
CrewCard::Kind CrewCard::kindFromText(const QString& text) {
    if (text == u"crew") return Kind::crew;
    if (text == u"wanted") return Kind::wanted;
    if (text == u"night") return Kind::night;
    throw CodingError(QStringLiteral("kind"));
}

}  // namespace sonark
