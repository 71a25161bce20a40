#pragma once

// What the readers of signature files, public keys and release manifests
// promise whatever the bytes: shared by the seeded GoogleTest and the
// libFuzzer target.

#include "platform/CodeSignature.h"
#include "platform/ReleaseManifest.h"

#include <QByteArray>
#include <QRegularExpression>

namespace sonark::test {

// Empty when every reader keeps its promises on `bytes`, else what broke.
inline const char* codeSignatureFault(const QByteArray& bytes) {
    if (const auto key = CodeSignature::parsePublicKey(bytes)) {
        if (key->keyId.size() != 8 || key->key.size() != 32) return "a key of the wrong size";
    }
    if (const auto s = CodeSignature::parseSignature(bytes)) {
        if (s->keyId.size() != 8 || s->signature.size() != 64 || s->globalSignature.size() != 64)
            return "a signature of the wrong size";
        if (s->trustedComment.contains('\n') || s->trustedComment.contains('\r')) return "a line end in the comment";
        // Nobody can sign with a key made of the signature's own bytes.
        const CodeSignature::PublicKey key{s->keyId, s->signature.left(32)};
        if (CodeSignature::verifyBytes(bytes, *s, key)) return "a made-up signature verified";
        if (const auto c = CodeSignature::parseComment(s->trustedComment))
            if (c->build <= 0 || c->version.isEmpty()) return "a comment without build or version";
    }
    if (const auto m = ReleaseManifest::parse(bytes)) {
        static const QRegularExpression hex(QStringLiteral("^[0-9a-f]{64}$"));
        if (m->id.isEmpty() || m->version.isEmpty() || m->build <= 0) return "a manifest without its identity";
        for (const auto& [path, file] : m->files) {
            if (!isContainedRelativePath(path)) return "a path that leaves the folder";
            if (!hex.match(file.sha256).hasMatch()) return "a digest that is not 64 lower-case hex digits";
            if (file.mode < 0 || file.mode > 0777) return "a mode with more than permission bits";
        }
        if (ReleaseManifest::parse(m->toJson()) != m) return "a manifest that does not read back";
    }
    return nullptr;
}

}  // namespace sonark::test
