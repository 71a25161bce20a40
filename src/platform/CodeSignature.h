#pragma once

// Signatures of the maker's releases: minisign-compatible Ed25519 signatures
// checked with OpenSSL's libcrypto. A signature file holds four lines: an
// untrusted comment, the signature (algorithm, key id, 64 bytes), a trusted
// comment, and the global signature over the signature and the trusted
// comment. "ED" signs the BLAKE2b-512 digest of the file, so a file of any
// size is read as a stream; "Ed" (the legacy form) signs the file's bytes and
// is accepted only for small files. The trusted comment of our releases is
// "sonark build=N version=V"; a signature whose comment names another build
// is not a signature of that build.
//
// Pure functions and file reads; any thread.

#include <QByteArray>
#include <QString>

#include <optional>

namespace sonark::CodeSignature {

struct PublicKey {
    QByteArray keyId;  // 8 bytes, as minisign writes them
    QByteArray key;    // 32 bytes of the Ed25519 public key

    bool operator==(const PublicKey&) const = default;
};

struct Signature {
    bool hashed = true;          // "ED": over the file's BLAKE2b-512; "Ed": over its bytes
    QByteArray keyId;            // 8 bytes
    QByteArray signature;        // 64 bytes
    QByteArray trustedComment;   // the text after "trusted comment: "
    QByteArray globalSignature;  // 64 bytes, over signature + trusted comment

    bool operator==(const Signature&) const = default;
};

// What the trusted comment of one of our signatures says.
struct Comment {
    qint64 build = 0;
    QString version;

    bool operator==(const Comment&) const = default;
};

// The largest file an "Ed" signature is checked over (it is read whole).
inline constexpr qint64 plainLimit = 16 * 1024 * 1024;
// Hashing reads files in chunks of this size.
inline constexpr qint64 chunkSize = 1024 * 1024;

// A public key: the whole key file (comment line, key line) or the key line
// alone (the base64 text that `minisign -P` takes). None for anything else.
std::optional<PublicKey> parsePublicKey(const QByteArray& text);

// A signature file's text; none unless it has the four lines, each well formed.
std::optional<Signature> parseSignature(const QByteArray& text);

// "sonark build=N version=V" (N a whole number above 0, V not empty).
std::optional<Comment> parseComment(const QByteArray& trustedComment);

// Whether `signature` is `key`'s over the file at `path`: the key ids match,
// the signature holds over the file and the global signature over the
// signature and its trusted comment. False when the file cannot be read, and
// for an "Ed" signature of a file above `plainLimit`.
bool verifyFile(const QString& path, const Signature& signature, const PublicKey& key);
// The same over bytes in memory.
bool verifyBytes(const QByteArray& data, const Signature& signature, const PublicKey& key);

// The SHA-256 of a file as 64 lower-case hexadecimal digits, read in chunks
// of `chunkSize`; none when it cannot be opened. A read error ends the
// reading: the digest of what was read is returned (and so cannot match).
std::optional<QString> sha256Hex(const QString& path);
// The same for a file already open for reading (from where it stands); none
// when a read fails.
std::optional<QString> sha256HexOfOpenFile(int fd);

// Whether the program installed in `folder` (the package's "Sonark" folder)
// is the maker's: "manifest.json" carries a good signature by `key` whose
// comment names the manifest's build and version, and "bin/sonark" has the
// SHA-256 the manifest lists for it.
bool verifyRunningProgram(const QString& folder, const PublicKey& key);

}  // namespace sonark::CodeSignature
