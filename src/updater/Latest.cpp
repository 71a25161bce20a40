/*
 * Turns a version feed's JSON into a checked Latest, writes and reads its stored form, and judges
 * what it means for a running build. Feed answers and stored copies pass through one reader that
 * stops at the first broken rule, so a caller gets a complete value or none; just the feed path
 * compares the address with the allowed list. The helpers in updates check numbers, versions,
 * addresses and notes for that reader. decide then weighs a finished Latest against a build number
 * and a system version, the kind runningSystem returns.
 */
#include "updater/Latest.h"

#include "core/Text.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gnu/libc-version.h>

#include <cmath>

namespace sonark {
namespace {

const QString& spacesAndTabs() {
    static const QString chars = QStringLiteral(" \t");
    return chars;
}

bool matchesForm(const QString& text, const Regex& form) { return form.matchesWhole(text); }

// The reading shared by a feed answer and the stored copy; the stored copy
// was checked when it arrived, so its address is only required to be one.
std::optional<Latest> readLatest(const QByteArray& json, const QList<QUrl>* allowed) {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
    const QJsonObject o = doc.object();
    Latest latest;

    const auto build = updates::wholeNumber(o.value(QLatin1String("build")));
    // wholeNumber also takes a string, so "42" and 42 both give build 42; encode writes it back as
    // a number.
    if (!build || *build < 1 || *build > 999999) return std::nullopt;
    latest.build = *build;

    static const Regex versionForm(u"\\d+(\\.\\d+){1,2}");
    const QJsonValue version = o.value(QLatin1String("version"));
    if (!version.isString()) return std::nullopt;
    latest.version = text::trimmedOf(version.toString(), spacesAndTabs());
    if (!matchesForm(latest.version, versionForm)) return std::nullopt;

    const QJsonValue url = o.value(QLatin1String("url"));
    if (!url.isString()) return std::nullopt;
    latest.url = url.toString();
    // The address is kept as written, without trimming. Strict parsing refuses malformed text that
    // QUrl's tolerant mode would repair, and a relative address names no host to fetch from.
    const QUrl parsed(latest.url, QUrl::StrictMode);
    if (!parsed.isValid() || parsed.isRelative()) return std::nullopt;
    if (allowed && !updates::isAllowed(latest.url, *allowed)) return std::nullopt;

    const QJsonValue notes = o.value(QLatin1String("notes"));
    // Notes are the one lenient field: a missing or non-text value becomes empty notes instead of
    // refusing the document. Stored notes already fit the limit, so reading them back does not
    // shorten them again.
    latest.notes = updates::shortenNotes(notes.isString() ? notes.toString().trimmed() : QString(), updates::notesLimit);

    const auto size = updates::wholeNumber(o.value(QLatin1String("size")));
    if (!size || *size < 1 || *size > 1999999999) return std::nullopt;
    latest.size = *size;

    static const Regex hex(u"[0-9a-fA-F]{64}");
    const QJsonValue sha = o.value(QLatin1String("sha256"));
    if (!sha.isString() || !matchesForm(sha.toString(), hex)) return std::nullopt;
    // Either case is accepted, but one is kept, so equal digests also compare equal as text.
    latest.sha256 = sha.toString().toLower();

    const QJsonValue signature = o.value(QLatin1String("signature"));
    // The limit counts UTF-8 bytes, not QString's UTF-16 units, so text outside ASCII uses it up
    // faster.
    if (!signature.isString() || signature.toString().isEmpty() ||
        signature.toString().toUtf8().size() > updates::signatureLimit)
        return std::nullopt;
    latest.signature = signature.toString();

    const QJsonValue minimum = o.value(QLatin1String("minimumSystemVersion"));
    // A missing key and an explicit null both mean no minimum. A value that is present but
    // malformed refuses the whole document, so a requirement is not dropped silently.
    if (!minimum.isUndefined() && !minimum.isNull()) {
        if (!minimum.isString()) return std::nullopt;
        const QString trimmed = text::trimmedOf(minimum.toString(), spacesAndTabs());
        if (!updates::parseSystemVersion(trimmed)) return std::nullopt;
        latest.minimumSystemVersion = trimmed;
    }
    return latest;
}

}  // namespace

std::optional<Latest> Latest::parse(const QByteArray& json, const QList<QUrl>& allowed) {
    return readLatest(json, &allowed);
}

std::optional<Latest> Latest::decode(const QByteArray& json) { return readLatest(json, nullptr); }

QByteArray Latest::encode() const {
    QJsonObject o{{QStringLiteral("version"), version}, {QStringLiteral("build"), build},
                  {QStringLiteral("url"), url},         {QStringLiteral("notes"), notes},
                  {QStringLiteral("size"), size},       {QStringLiteral("sha256"), sha256},
                  {QStringLiteral("signature"), signature}};
    if (minimumSystemVersion) o.insert(QStringLiteral("minimumSystemVersion"), *minimumSystemVersion);
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

namespace updates {

QString toText(Outcome outcome) {
    switch (outcome) {
    case Outcome::newer: return QStringLiteral("newer");
    case Outcome::same: return QStringLiteral("same");
    case Outcome::older: return QStringLiteral("older");
    case Outcome::needsNewerSystem: return QStringLiteral("needsNewerSystem");
    case Outcome::malformed: return QStringLiteral("malformed");
    case Outcome::unavailable: return QStringLiteral("unavailable");
    case Outcome::offline: return QStringLiteral("offline");
    }
    return QStringLiteral("offline");
}

std::optional<Outcome> outcomeFromText(const QString& text) {
    // Searches through toText, so the two directions cannot disagree. A new Outcome must be added
    // to this list too, or its text will not read back.
    for (Outcome o : {Outcome::newer, Outcome::same, Outcome::older, Outcome::needsNewerSystem, Outcome::malformed,
                      Outcome::unavailable, Outcome::offline})
        if (toText(o) == text) return o;
    return std::nullopt;
}

SystemVersion runningSystem() {
    // A version that does not parse becomes 0.0.0, which is below every minimum except zero
    // itself, so decide then answers needsNewerSystem for a newer build that has one.
    return parseSystemVersion(QString::fromLatin1(gnu_get_libc_version())).value_or(SystemVersion{});
}

std::optional<qint64> wholeNumber(const QJsonValue& value) {
    if (value.isDouble()) {
        // An integer the parser kept exactly comes back as itself.
        const qint64 exact = value.toInteger(0);
        const double d = value.toDouble();
        // toInteger gives 0 both for a real zero and for a number it cannot convert; the double
        // tells them apart. For 2.5, exact is 0 and d is 2.5, so the next check runs and refuses
        // it because its floor is 2.
        if (exact != 0 || d == 0) return exact;
        // The bounds lie just inside the range of qint64, about 9.22e18, so the cast below cannot
        // overflow.
        if (!std::isfinite(d) || d != std::floor(d) || d < -9.2e18 || d > 9.2e18) return std::nullopt;
        return static_cast<qint64>(d);
    }
    if (!value.isString()) return std::nullopt;
    return text::parseDecimal(text::trimmedOf(value.toString(), spacesAndTabs()));
}

std::optional<SystemVersion> parseSystemVersion(const QString& text) {
    static const Regex form(u"\\d+(\\.\\d+){0,2}");
    if (!form.matchesWhole(text)) return std::nullopt;
    const QStringList groups = text.split(u'.');
    // The form allows at most three groups, which keeps the loop inside this array. "2.36" fills
    // it as 2, 36, 0.
    int parts[3] = {0, 0, 0};
    for (int i = 0; i < groups.size(); ++i) {
        bool ok = false;
        const int n = groups[i].toInt(&ok);
        parts[i] = ok ? n : 0;
    }
    return SystemVersion{parts[0], parts[1], parts[2]};
}

bool isAllowed(const QUrl& url, const QList<QUrl>& allowed) {
    if (!url.isValid() || !url.userName().isEmpty() || !url.password().isEmpty() || url.hasQuery() ||
        url.hasFragment())
        return false;
    // Both sides are compared fully encoded, so different spellings of the same escaped characters
    // do not cause a mismatch here.
    const QString address = url.toString(QUrl::FullyEncoded);
    for (const QUrl& a : allowed)
        if (a.toString(QUrl::FullyEncoded) == address) return true;
    return false;
}

bool isAllowed(const QString& address, const QList<QUrl>& allowed) {
    const QUrl url(address, QUrl::StrictMode);
    if (!isAllowed(url, allowed)) return false;
    // QUrl lowers a host's case; the address itself must be the allowed text.
    for (const QUrl& a : allowed)
        if (a.toString(QUrl::FullyEncoded) == address) return true;
    return false;
}

QString shortenNotes(const QString& textIn, int limit) {
    if (text::characterCount(textIn) <= limit) return textIn;
    const QString head = text::leftCharacters(textIn, limit);
    // The mark must be followed by white space within the head, so the point in "1.4" does not end
    // a sentence, nor does a mark that is the head's last character.
    static const Regex sentenceEnd(u"[.!?](?=\\s)");
    const QList<Regex::Match> ends = sentenceEnd.allMatches(head);
    if (!ends.isEmpty()) {
        const QString upToMark = head.left(ends.last().end);
        // With a limit of 200, a sentence ending at character 51 is kept and one ending at 50 is
        // not, as too little would remain. Looking at the last mark is enough, since earlier ones
        // give shorter text.
        if (text::characterCount(upToMark) > limit / 4) return upToMark;
    }
    // One character is left free for the "…", so the result stays within the limit. Text without a
    // space is cut inside the word.
    QString cut = text::leftCharacters(textIn, limit - 1);
    const qsizetype space = cut.lastIndexOf(u' ');
    if (space >= 0) cut = cut.left(space);
    return text::trimmedOf(cut, u" ,;:") + QChar(0x2026);
}

Outcome decide(const Latest& latest, qint64 current, const SystemVersion& system) {
    // A build number of zero or less cannot be compared, so no update is offered.
    if (current <= 0) return Outcome::same;
    if (current < latest.build) {
        if (!latest.minimumSystemVersion) return Outcome::newer;
        const auto minimum = parseSystemVersion(*latest.minimumSystemVersion);
        if (!minimum) return Outcome::newer;
        // Versions compare by major, then minor, then patch: a 2.31 system with a 2.36 minimum
        // gives needsNewerSystem. The minimum matters just when the offered build is newer.
        return system >= *minimum ? Outcome::newer : Outcome::needsNewerSystem;
    }
    return current > latest.build ? Outcome::older : Outcome::same;
}

}  // namespace updates
}  // namespace sonark
