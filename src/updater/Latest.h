#pragma once

// One version-feed document: the build the site offers and what the package
// must be. Verification trusts a package only through these promises, so
// the package's size, SHA-256 and detached signature are all required.

#include <QByteArray>
#include <QString>

#include <optional>

namespace sonark {

struct Latest {
    QString version;    // "1.4" or "1.4.2"
    qint64 build = 0;   // 1 to 999,999
    QString url;        // where the package is served (the download checks it)
    qint64 size = 0;    // the package's length in bytes, 1 to 1,999,999,999
    QString sha256;     // 64 lower-case hexadecimal digits
    QString signature;  // the package's minisign signature file, whole

    bool operator==(const Latest&) const = default;

    // Reads the fields verification needs from a feed document; none when
    // one of them is missing or malformed. Unknown keys are ignored.
    static std::optional<Latest> read(const QByteArray& json);
};

}  // namespace sonark
