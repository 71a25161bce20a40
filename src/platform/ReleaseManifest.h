#pragma once

// The manifest of a release package, "manifest.json" beside the program:
// which program it is (id, version, build, the C library it was built
// against) and every file it holds with its SHA-256 and mode. Signed as a
// whole ("manifest.json.minisig"), it is what makes each file of an
// installed or unpacked program checkable.
//
// {"id": "...", "version": "1.2.0", "build": 812, "glibc": "2.36",
//  "files": {"bin/sonark": {"sha256": "<64 hex>", "mode": "0755"}, ...}}

#include <QByteArray>
#include <QString>

#include <map>
#include <optional>

namespace sonark {

struct ReleaseManifest {
    struct File {
        QString sha256;  // 64 lower-case hexadecimal digits
        int mode = 0;    // permission bits, never setuid or setgid

        bool operator==(const File&) const = default;
    };

    QString id;
    QString version;
    qint64 build = 0;
    QString glibc;
    // Relative paths with "/" between components: no "..", no "." and no
    // empty component, never absolute.
    std::map<QString, File> files;

    bool operator==(const ReleaseManifest&) const = default;

    // The largest manifest read.
    static constexpr qint64 maxBytes = 4 * 1024 * 1024;

    // None unless every field is there and well formed.
    static std::optional<ReleaseManifest> parse(const QByteArray& json);
    // The JSON text of a manifest (keys sorted, modes as four octal digits).
    QByteArray toJson() const;
};

// Whether `path` is a relative path that stays inside the folder it is
// taken in: components separated by single "/", none empty, "." or "..".
bool isContainedRelativePath(const QString& path);

}  // namespace sonark
