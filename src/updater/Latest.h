#pragma once

// One version-feed document: the build the site offers and what the package
// must be, and the rules that read, keep and judge it. Verification trusts a
// package only through these promises, so the package's size, SHA-256 and
// detached signature are all required.

#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

namespace sonark {

struct Latest {
    QString version;    // "1.4" or "1.4.2", trimmed
    qint64 build = 0;   // 1 to 999,999
    QString url;        // where the package is served; always an allowed address
    QString notes;      // trimmed, at most 200 characters (may be empty)
    qint64 size = 0;    // the package's length in bytes, 1 to 1,999,999,999
    QString sha256;     // 64 lower-case hexadecimal digits
    QString signature;  // the package's minisign signature file, whole (at most 1 KiB)
    // The lowest GNU C library the build runs on ("2.36"), trimmed.
    std::optional<QString> minimumSystemVersion;

    bool operator==(const Latest&) const = default;

    // Reads a feed answer: none when anything in it is wrong (see the rules
    // below); unknown keys are ignored. `allowed` are the package addresses a
    // feed may name.
    static std::optional<Latest> parse(const QByteArray& json, const QList<QUrl>& allowed);

    // The stored form (the same keys; no minimum left out when there is none)
    // and its reading back.
    QByteArray encode() const;
    static std::optional<Latest> decode(const QByteArray& json);
};

namespace updates {

// The outcome of one check; the raw value is the case's name.
enum class Outcome { newer, same, older, needsNewerSystem, malformed, unavailable, offline };
QString toText(Outcome outcome);
std::optional<Outcome> outcomeFromText(const QString& text);

// A C library version as (major, minor, patch).
struct SystemVersion {
    int major = 0;
    int minor = 0;
    int patch = 0;
    auto operator<=>(const SystemVersion&) const = default;
};

// The running C library's version.
SystemVersion runningSystem();

// A JSON number that is not a Boolean and has a whole value, or a string of
// an optional sign and decimal digits (spaces and tabs around it trimmed).
std::optional<qint64> wholeNumber(const QJsonValue& value);
// One to three dot-separated groups of digits; missing groups are 0 and a
// group too large for an integer counts as 0.
std::optional<SystemVersion> parseSystemVersion(const QString& text);
// False for a user, password, query or fragment; otherwise whether the
// address is exactly one of `allowed`.
bool isAllowed(const QUrl& url, const QList<QUrl>& allowed);
// The same for an address as written (a different case of the host is refused).
bool isAllowed(const QString& address, const QList<QUrl>& allowed);
// At most `limit` user-perceived characters: the text up to a sentence end
// when one lies past a quarter of the limit, else cut at a space with "…".
QString shortenNotes(const QString& text, int limit);
// The outcome of a valid document for the running build and C library.
Outcome decide(const Latest& latest, qint64 current, const SystemVersion& system);

inline constexpr int notesLimit = 200;
inline constexpr int signatureLimit = 1024;

}  // namespace updates
}  // namespace sonark
