/*
 * Parses minisign-style keys and signatures and verifies files or bytes against them with
 * OpenSSL's Ed25519. Verification first settles the envelope, meaning the key id and the signature
 * over the trusted comment, and only then the content, either directly or through its BLAKE2b-512
 * digest. verifyRunningProgram builds a chain on this: the signature vouches for the manifest
 * bytes, and the manifest's SHA-256 vouches for the program file. A failure at any step comes back
 * as false or none.
 */
#include "platform/CodeSignature.h"

#include "platform/ReleaseManifest.h"

#include <QFile>
#include <QList>
#include <QRegularExpression>

#include <openssl/evp.h>

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace sonark::CodeSignature {
namespace {

constexpr qint64 maxSignatureText = 16 * 1024;

QByteArray strictBase64(const QByteArray& text) {
    // One bad character makes the whole result empty. The callers compare the decoded size with an
    // exact length, so they reject that without a separate test.
    auto decoded = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
    return decoded ? *decoded : QByteArray();
}

// The lines of a small text file, a trailing "\r" dropped from each and the
// empty line after the last line break left out.
QList<QByteArray> signatureLines(const QByteArray& text) {
    QList<QByteArray> lines = text.split('\n');
    // Only one empty line is dropped: "a\r\nb\r\n" gives "a" and "b", while "a\n\n" still gives
    // "a" and an empty line, which counts against the callers' exact line totals.
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    for (QByteArray& line : lines)
        if (line.endsWith('\r')) line.chop(1);
    return lines;
}

// Owns the descriptor and accepts -1 from a failed open. It must not be copied, as each copy would
// close the same descriptor.
struct FileCloser {
    int fd;
    ~FileCloser() {
        if (fd >= 0) ::close(fd);
    }
};

// Feeds the open file `fd` to `md` in chunks; none on a failure of the
// digest or, with `strict`, when a read fails part-way.
std::optional<QByteArray> digestOpenFile(int fd, const EVP_MD* md, bool strict) {
    // Taking a negative descriptor here lets digestFile pass on the result of open untested.
    // Reading starts at the descriptor's current offset and does not rewind it.
    if (fd < 0 || md == nullptr) return std::nullopt;
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!ctx || EVP_DigestInit_ex(ctx.get(), md, nullptr) != 1) return std::nullopt;
    QByteArray buffer(chunkSize, Qt::Uninitialized);
    for (;;) {
        const ssize_t got = ::read(fd, buffer.data(), static_cast<size_t>(buffer.size()));
        // A signal interrupted the read before any data came; that is not an error, so the read is
        // repeated.
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 && strict) return std::nullopt;
        if (got <= 0) break;
        if (EVP_DigestUpdate(ctx.get(), buffer.constData(), static_cast<size_t>(got)) != 1) return std::nullopt;
    }
    QByteArray out(EVP_MD_size(md), Qt::Uninitialized);
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &length) != 1) return std::nullopt;
    out.resize(static_cast<qsizetype>(length));
    return out;
}

std::optional<QByteArray> digestFile(const QString& path, const EVP_MD* md, bool strict) {
    const FileCloser file{::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC)};
    return digestOpenFile(file.fd, md, strict);
}

bool ed25519Verify(const QByteArray& message, const QByteArray& signature, const QByteArray& key) {
    // The sizes are checked first because OpenSSL gets raw pointers: an Ed25519 signature is 64
    // bytes and a public key 32.
    if (signature.size() != 64 || key.size() != 32) return false;
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(key.constData()),
                                    static_cast<size_t>(key.size())),
        EVP_PKEY_free);
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    // No digest is named because Ed25519 does its own hashing, which is also why the whole message
    // goes to a single EVP_DigestVerify call instead of being fed in pieces.
    if (!pkey || !ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) return false;
    return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.constData()),
                            static_cast<size_t>(signature.size()),
                            reinterpret_cast<const unsigned char*>(message.constData()),
                            static_cast<size_t>(message.size())) == 1;
}

// The key id and the global signature: what holds whatever was signed.
bool signatureEnvelopeHolds(const Signature& signature, const PublicKey& key) {
    // The global signature covers the 64 signature bytes followed by the trusted comment, so a
    // comment cannot be changed or moved to another signature without failing here.
    return signature.keyId == key.keyId &&
           ed25519Verify(signature.signature + signature.trustedComment, signature.globalSignature, key.key);
}

std::optional<QByteArray> readSmallFile(const QString& path, qint64 limit) {
    const FileCloser file{::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC)};
    struct stat status {};
    // The status comes from the open descriptor, not the path, so it describes the very file that
    // is read below. A size equal to the limit is accepted.
    if (file.fd < 0 || ::fstat(file.fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size > limit)
        return std::nullopt;
    QByteArray data;
    char chunk[65536];
    for (;;) {
        const ssize_t got = ::read(file.fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return std::nullopt;
        if (got == 0) break;
        data.append(chunk, got);
        // Checked again while reading, since the file can grow after fstat reported its size.
        if (data.size() > limit) return std::nullopt;
    }
    return data;
}

}  // namespace

std::optional<PublicKey> parsePublicKey(const QByteArray& text) {
    if (text.size() > maxSignatureText) return std::nullopt;
    QList<QByteArray> lines = signatureLines(text.trimmed());
    // The comment line is optional, so a key may be given as the bare base64 line alone.
    if (lines.size() == 2 && lines.first().startsWith("untrusted comment: ")) lines.removeFirst();
    if (lines.size() != 1) return std::nullopt;
    const QByteArray raw = strictBase64(lines.first().trimmed());
    // The 42 bytes are a 2-byte algorithm tag, an 8-byte key id and a 32-byte key, which gives the
    // offsets 2 and 10 below.
    if (raw.size() != 42 || !raw.startsWith("Ed")) return std::nullopt;
    return PublicKey{raw.mid(2, 8), raw.mid(10, 32)};
}

std::optional<Signature> parseSignature(const QByteArray& text) {
    if (text.size() > maxSignatureText) return std::nullopt;
    const QList<QByteArray> lines = signatureLines(text);
    // The order is fixed: untrusted comment, signature, trusted comment, global signature. An
    // extra blank line at the end makes five lines and is refused.
    if (lines.size() != 4 || !lines[0].startsWith("untrusted comment: ") || !lines[2].startsWith("trusted comment: "))
        return std::nullopt;
    const QByteArray raw = strictBase64(lines[1]);
    const QByteArray global = strictBase64(lines[3]);
    // 74 is the 2-byte tag, the 8-byte key id and the 64-byte signature; the global signature
    // stands alone as 64 bytes.
    if (raw.size() != 74 || global.size() != 64) return std::nullopt;
    Signature s;
    // The tags differ only in case: "ED" means the BLAKE2b-512 digest was signed, "Ed" the content
    // itself.
    if (raw.startsWith("ED"))
        s.hashed = true;
    else if (raw.startsWith("Ed"))
        s.hashed = false;
    else
        return std::nullopt;
    s.keyId = raw.mid(2, 8);
    s.signature = raw.mid(10, 64);
    // The prefix is cut off because the global signature covers only the text after it.
    s.trustedComment = lines[2].mid(static_cast<qsizetype>(qstrlen("trusted comment: ")));
    s.globalSignature = global;
    return s;
}

std::optional<Comment> parseComment(const QByteArray& trustedComment) {
    // "sonark build=120 version=2.3.0" gives build 120 and version "2.3.0". Nine digits at most
    // keep the number far inside qint64, and a version containing a space does not match.
    static const QRegularExpression form(QStringLiteral("^sonark build=([0-9]{1,9}) version=(\\S+)$"));
    const auto match = form.match(QString::fromUtf8(trustedComment));
    if (!match.hasMatch()) return std::nullopt;
    const qint64 build = match.captured(1).toLongLong();
    // The pattern lets zeros such as "0" or "000" through, so they are refused here.
    if (build <= 0) return std::nullopt;
    return Comment{build, match.captured(2)};
}

bool verifyFile(const QString& path, const Signature& signature, const PublicKey& key) {
    if (!signatureEnvelopeHolds(signature, key)) return false;
    if (signature.hashed) {
        // The digest is built in chunks, so a hashed signature puts no limit on the file's size. A
        // read error gives none rather than the digest of a part.
        const auto digest = digestFile(path, EVP_blake2b512(), true);
        return digest && ed25519Verify(*digest, signature.signature, key.key);
    }
    // A plain signature needs the whole content in memory at once, hence the limit; verifyBytes
    // applies the same one.
    const auto data = readSmallFile(path, plainLimit);
    return data && ed25519Verify(*data, signature.signature, key.key);
}

bool verifyBytes(const QByteArray& data, const Signature& signature, const PublicKey& key) {
    if (!signatureEnvelopeHolds(signature, key)) return false;
    if (!signature.hashed)
        return data.size() <= plainLimit && ed25519Verify(data, signature.signature, key.key);
    QByteArray digest(64, Qt::Uninitialized);
    unsigned int length = 0;
    if (EVP_Digest(data.constData(), static_cast<size_t>(data.size()), reinterpret_cast<unsigned char*>(digest.data()),
                   &length, EVP_blake2b512(), nullptr) != 1 ||
        length != 64)
        return false;
    return ed25519Verify(digest, signature.signature, key.key);
}

std::optional<QString> sha256Hex(const QString& path) {
    const auto digest = digestFile(path, EVP_sha256(), false);
    if (!digest) return std::nullopt;
    // toHex writes lower-case digits, and verifyRunningProgram compares this text exactly with the
    // manifest's.
    return QString::fromLatin1(digest->toHex());
}

std::optional<QString> sha256HexOfOpenFile(int fd) {
    // The descriptor stays open and belongs to the caller; after a full read its offset is at the
    // end of the file.
    const auto digest = digestOpenFile(fd, EVP_sha256(), true);
    if (!digest) return std::nullopt;
    return QString::fromLatin1(digest->toHex());
}

bool verifyRunningProgram(const QString& folder, const PublicKey& key) {
    const auto manifestBytes = readSmallFile(folder + QStringLiteral("/manifest.json"), ReleaseManifest::maxBytes);
    const auto signatureText = readSmallFile(folder + QStringLiteral("/manifest.json.minisig"), maxSignatureText);
    if (!manifestBytes || !signatureText) return false;
    const auto signature = parseSignature(*signatureText);
    // The signature is verified before the manifest is parsed, and the same bytes in memory serve
    // both steps, so a file changed in between has no effect.
    if (!signature || !verifyBytes(*manifestBytes, *signature, key)) return false;
    const auto manifest = ReleaseManifest::parse(*manifestBytes);
    const auto comment = parseComment(signature->trustedComment);
    // The signed comment and the manifest must name the same build and version: a comment for
    // build 120 beside a manifest for 119 fails.
    if (!manifest || !comment || comment->build != manifest->build || comment->version != manifest->version)
        return false;
    const auto program = manifest->files.find(QStringLiteral("bin/sonark"));
    // A manifest without an entry for the program is a failure, even when its signature holds.
    if (program == manifest->files.end()) return false;
    const auto digest = sha256Hex(folder + QStringLiteral("/bin/sonark"));
    return digest && *digest == program->second.sha256;
}

}  // namespace sonark::CodeSignature
