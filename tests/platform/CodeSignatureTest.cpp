/*
 * Checks signature verification from end to end: a test key pair signs files in a temporary
 * directory, the resulting texts are parsed, and the parsed values are verified against the files,
 * against bytes in memory or against an installed folder. The refusal tests mostly start from a
 * good value and change one part of it, so that the refusal can be laid to that part. Tests on the
 * fixture each get their own directory and keys, and the order of writing, signing and verifying
 * matters, because a signature covers the bytes that were on disk when it was made.
 */
#include "platform/CodeSignature.h"
#include "platform/ReleaseManifest.h"

#include "support/MinisignKeys.h"
#include "support/TempDir.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace sonark {
namespace {

namespace cs = CodeSignature;
using test::MinisignKeys;
using test::TempDir;

// The file is closed when the helper returns, so the bytes are on hand for signing and reading.
// ASSERT needs a void function, and a failure ends only this helper, not the test that called it.
void putSignedBytes(const QString& path, const QByteArray& data) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(data), data.size());
}

// An unreadable file gives the same empty result as an empty one.
QByteArray signedBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The members depend on each other in the order of declaration: the keys are made inside the
// directory, and the key is parsed from their public text. Reordering them would use a member
// before it is built.
class CodeSignatureTest : public ::testing::Test {
protected:
    TempDir dir;
    MinisignKeys keys{dir.path()};
    cs::PublicKey key = *cs::parsePublicKey(keys.publicText());
};

// Both kinds minisign makes verify, over a file and over the same bytes.
TEST_F(CodeSignatureTest, HashedAndPlainSignaturesVerify) {
    const QString file = dir.file(QStringLiteral("package"));
    // The length is 3 MiB plus 20 bytes with a distinct tail, so a reader that stops early or
    // drops the last partial block sees other data. It must stay within plainLimit, or the legacy
    // round would be refused.
    putSignedBytes(file, QByteArray(3 * 1024 * 1024 + 17, 'x') + "end");
    for (const bool legacy : {false, true}) {
        SCOPED_TRACE(legacy ? "Ed" : "ED");
        const auto signature = cs::parseSignature(keys.sign(file, QStringLiteral("sonark build=7 version=1.2.3"), legacy));
        ASSERT_TRUE(signature);
        EXPECT_EQ(signature->hashed, !legacy);
        EXPECT_EQ(signature->trustedComment, "sonark build=7 version=1.2.3");
        EXPECT_TRUE(cs::verifyFile(file, *signature, key));
        EXPECT_TRUE(cs::verifyBytes(signedBytes(file), *signature, key));
        EXPECT_EQ(cs::parseComment(signature->trustedComment), (cs::Comment{7, QStringLiteral("1.2.3")}));
    }
}

// What must not verify: another key, a changed byte, a broken global
// signature, a changed trusted comment, a missing file.
TEST_F(CodeSignatureTest, RefusesWhatWasNotSigned) {
    const QString file = dir.file(QStringLiteral("package"));
    putSignedBytes(file, "the package bytes");
    const QByteArray text = keys.sign(file, QStringLiteral("sonark build=7 version=1.2"));
    // This value stays untouched; the cases below alter copies of it, the key or the file.
    const auto good = *cs::parseSignature(text);

    const MinisignKeys other(dir.path(), QStringLiteral("other"));
    EXPECT_FALSE(cs::verifyFile(file, good, *cs::parsePublicKey(other.publicText())));

    // The other key with our key's id: the id matches, the signature not.
    cs::PublicKey sameId = *cs::parsePublicKey(other.publicText());
    sameId.keyId = key.keyId;
    EXPECT_FALSE(cs::verifyFile(file, good, sameId));

    cs::Signature brokenGlobal = good;
    // Flipping one bit keeps the length, and the signature over the file is still good, so the
    // refusal has to come from the global signature.
    brokenGlobal.globalSignature[5] = static_cast<char>(brokenGlobal.globalSignature[5] ^ 1);
    EXPECT_FALSE(cs::verifyFile(file, brokenGlobal, key));

    cs::Signature otherComment = good;
    // The global signature covers the trusted comment, so a build number raised from 7 to 8 no
    // longer matches it.
    otherComment.trustedComment = "sonark build=8 version=1.2";
    EXPECT_FALSE(cs::verifyFile(file, otherComment, key));

    cs::Signature brokenSignature = good;
    brokenSignature.signature[0] = static_cast<char>(brokenSignature.signature[0] ^ 0x80);
    EXPECT_FALSE(cs::verifyFile(file, brokenSignature, key));

    // The new text has the same 17 bytes in length, so only the content can give it away. This
    // step comes after the others because they need the original file.
    putSignedBytes(file, "the package bytez");
    EXPECT_FALSE(cs::verifyFile(file, good, key));
    EXPECT_FALSE(cs::verifyFile(dir.file(QStringLiteral("missing")), good, key));
}

// The bytes-signing form reads the file whole: above its limit it is refused
// even when the signature is good.
TEST_F(CodeSignatureTest, PlainSignatureOfALargeFileIsRefused) {
    const QString file = dir.file(QStringLiteral("large"));
    // One byte over the limit. The signature text doesn't show the size of the file, so parsing
    // still succeeds below and the refusal is left to verifyFile.
    putSignedBytes(file, QByteArray(cs::plainLimit + 1, 'a'));
    const auto signature = cs::parseSignature(keys.sign(file, QStringLiteral("sonark build=1 version=1.0"), true));
    ASSERT_TRUE(signature);
    EXPECT_FALSE(cs::verifyFile(file, *signature, key));
}

TEST_F(CodeSignatureTest, PublicKeyAsFileOrLine) {
    EXPECT_EQ(cs::parsePublicKey(keys.publicText()), key);
    EXPECT_EQ(cs::parsePublicKey(keys.publicLine()), key);
    EXPECT_EQ(key.keyId.size(), 8);
    EXPECT_EQ(key.key.size(), 32);
    const QByteArray line = keys.publicLine();
    // Four base64 characters hold three bytes, so cutting or adding four leaves valid base64 with
    // a wrong decoded length. The asterisk keeps the length but is outside the alphabet;
    // QByteArray's default decoding would skip it silently.
    for (const QByteArray& bad : {QByteArray(), QByteArray("untrusted comment: x\n"), line.left(line.size() - 4),
                                  line + "AAAA", QByteArray("untrusted comment: x\n") + line + "\n" + line,
                                  line.left(10) + "*" + line.mid(11)})
        EXPECT_FALSE(cs::parsePublicKey(bad)) << bad.toStdString();
    // A signature line is not a key.
    const QString file = dir.file(QStringLiteral("f"));
    putSignedBytes(file, "x");
    // Element 1 is the signature line, below the untrusted comment. It decodes to 74 bytes (2
    // algorithm, 8 key id, 64 signature), where a public key has 42.
    EXPECT_FALSE(cs::parsePublicKey(keys.sign(file, QStringLiteral("c")).split('\n')[1]));
}

TEST_F(CodeSignatureTest, MalformedSignatureTexts) {
    const QString file = dir.file(QStringLiteral("f"));
    putSignedBytes(file, "x");
    const QList<QByteArray> lines = keys.sign(file, QStringLiteral("sonark build=1 version=1.0")).split('\n');
    // The cases index up to lines[3]. A final newline also yields an empty fifth element, which
    // mid(0, 4) drops.
    ASSERT_GE(lines.size(), 4);
    const auto join = [](QList<QByteArray> parts) { return parts.join('\n') + '\n'; };
    // The rejoined text must parse before the cases mean anything; otherwise they could fail
    // because of join itself.
    ASSERT_TRUE(cs::parseSignature(join(lines.mid(0, 4))));
    // Windows line ends are read too.
    EXPECT_TRUE(cs::parseSignature(join(lines.mid(0, 4)).replace("\n", "\r\n")));

    // The decoded line starts with two algorithm letters. Changing the second keeps the length and
    // the base64 valid, so only the algorithm is wrong.
    QByteArray otherAlgorithm = QByteArray::fromBase64(lines[1]);
    otherAlgorithm[1] = 'X';
    const struct {
        const char* what;
        QList<QByteArray> parts;
    } cases[] = {
        {"three lines", lines.mid(0, 3)},
        {"no untrusted comment", {"comment: x", lines[1], lines[2], lines[3]}},
        {"no trusted comment", {lines[0], lines[1], "comment: x", lines[3]}},
        {"short signature", {lines[0], lines[1].left(40), lines[2], lines[3]}},
        {"bad base64", {lines[0], QByteArray(lines[1]).replace(3, 1, "!"), lines[2], lines[3]}},
        {"short global signature", {lines[0], lines[1], lines[2], lines[3].left(20)}},
        {"other algorithm", {lines[0], otherAlgorithm.toBase64(), lines[2], lines[3]}},
        {"a fifth line", {lines[0], lines[1], lines[2], lines[3], "more"}},
    };
    // The shortened lines are cut at multiples of four, 40 and 20 characters, so they still
    // decode, to 30 and 15 bytes, and are refused for their length.
    for (const auto& c : cases) EXPECT_FALSE(cs::parseSignature(join(c.parts))) << c.what;
    EXPECT_FALSE(cs::parseSignature(QByteArray(20000, 'a')));
}

// The whole text has to match, with nothing missing or left over. The ten-digit build 1234567890
// would still fit a signed 32-bit integer, so its refusal shows a tighter limit than overflow.
TEST(CodeSignatureComment, Forms) {
    const struct {
        QByteArray text;
        std::optional<cs::Comment> expected;
    } cases[] = {
        {"sonark build=812 version=1.4.0", cs::Comment{812, QStringLiteral("1.4.0")}},
        {"sonark build=0 version=1.0", std::nullopt},
        {"sonark build=12", std::nullopt},
        {"sonark build=x version=1.0", std::nullopt},
        {"sonark build=12 version=", std::nullopt},
        {"sonark build=12 version=1.0 extra", std::nullopt},
        {"timestamp:1700000000\tfile:Sonark.tar.xz", std::nullopt},
        {"other build=12 version=1.0", std::nullopt},
        {"sonark build=1234567890 version=1.0", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(cs::parseComment(c.text), c.expected) << c.text.toStdString();
}

TEST(CodeSignatureDigest, Sha256OfAFile) {
    TempDir dir;
    putSignedBytes(dir.file(QStringLiteral("abc")), "abc");
    // The well-known SHA-256 test value for these three bytes, in lowercase hex.
    EXPECT_EQ(cs::sha256Hex(dir.file(QStringLiteral("abc"))),
              QStringLiteral("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
    // A file that can't be read gives no value, not the digest of empty input.
    EXPECT_FALSE(cs::sha256Hex(dir.file(QStringLiteral("missing"))));
    // Spans several chunks.
    putSignedBytes(dir.file(QStringLiteral("big")), QByteArray(2 * cs::chunkSize + 5, 'q'));
    EXPECT_EQ(cs::sha256Hex(dir.file(QStringLiteral("big")))->size(), 64);
}

// The installed program: the signed manifest and bin/sonark's digest.
TEST_F(CodeSignatureTest, RunningProgramIsTheMakers) {
    const QString folder = dir.file(QStringLiteral("Sonark"));
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/bin")));
    putSignedBytes(folder + QStringLiteral("/bin/sonark"), "#!/bin/sh\necho sonark\n");
    ReleaseManifest manifest;
    manifest.id = QStringLiteral("com.morvarecords.Sonark.mac");
    manifest.version = QStringLiteral("1.2.0");
    manifest.build = 812;
    manifest.glibc = QStringLiteral("2.36");
    // The digest is taken from the file on disk, so the program must be written before the
    // manifest, and the manifest before it is signed. The map key is the path relative to the
    // folder.
    manifest.files[QStringLiteral("bin/sonark")] = {*cs::sha256Hex(folder + QStringLiteral("/bin/sonark")), 0755};
    const QString manifestFile = folder + QStringLiteral("/manifest.json");
    putSignedBytes(manifestFile, manifest.toJson());
    // The returned text is not needed: verifyRunningProgram is given only the folder and the key,
    // and finds the signature that signing leaves on disk.
    keys.sign(manifestFile, QStringLiteral("sonark build=812 version=1.2.0"));
    EXPECT_TRUE(cs::verifyRunningProgram(folder, key));

    const MinisignKeys other(dir.path(), QStringLiteral("other"));
    EXPECT_FALSE(cs::verifyRunningProgram(folder, *cs::parsePublicKey(other.publicText())));

    // A comment that names another build is not this manifest's signature.
    keys.sign(manifestFile, QStringLiteral("sonark build=813 version=1.2.0"));
    EXPECT_FALSE(cs::verifyRunningProgram(folder, key));
    // Signing with the right build again restores the good state, so the refusals below come from
    // the program file alone.
    keys.sign(manifestFile, QStringLiteral("sonark build=812 version=1.2.0"));

    // The manifest and its signature are still good here; just the digest of the program no longer
    // agrees.
    putSignedBytes(folder + QStringLiteral("/bin/sonark"), "#!/bin/sh\necho changed\n");
    EXPECT_FALSE(cs::verifyRunningProgram(folder, key));
    QFile::remove(folder + QStringLiteral("/bin/sonark"));
    EXPECT_FALSE(cs::verifyRunningProgram(folder, key));
}

TEST(ReleaseManifestParse, ReadsWhatItWritesAndRefusesTheRest) {
    ReleaseManifest m;
    m.id = QStringLiteral("id");
    m.version = QStringLiteral("1.0");
    m.build = 3;
    m.glibc = QStringLiteral("2.36");
    m.files[QStringLiteral("bin/sonark")] = {QString(64, u'a'), 0755};
    m.files[QStringLiteral("lib/libx.so.1")] = {QString(64, u'b'), 0644};
    EXPECT_EQ(ReleaseManifest::parse(m.toJson()), m);

    const QByteArray sha = "\"" + QByteArray(64, 'a') + "\"";
    // The build is inserted as raw JSON, so a case can pass a fraction or a quoted string as well
    // as a number.
    const auto with = [&](const QByteArray& files, const QByteArray& build = "3") {
        return "{\"id\":\"id\",\"version\":\"1.0\",\"build\":" + build + ",\"glibc\":\"2.36\",\"files\":{" + files + "}}";
    };
    // A mode without the leading zero is accepted, and the template itself is shown to parse.
    EXPECT_TRUE(ReleaseManifest::parse(with("\"a/b\":{\"sha256\":" + sha + ",\"mode\":\"644\"}")));
    // Paths must be relative and plain, without "..", "." or empty parts. Mode 4755 carries a bit
    // beyond the 0777 permissions, and 493 is 0755 in decimal, refused as a number because the
    // mode has to be a string of octal digits.
    const QByteArray bad[] = {
        with("\"../x\":{\"sha256\":" + sha + ",\"mode\":\"0644\"}"),
        with("\"/etc/x\":{\"sha256\":" + sha + ",\"mode\":\"0644\"}"),
        with("\"a//b\":{\"sha256\":" + sha + ",\"mode\":\"0644\"}"),
        with("\"./a\":{\"sha256\":" + sha + ",\"mode\":\"0644\"}"),
        with("\"a\":{\"sha256\":" + sha + ",\"mode\":\"4755\"}"),
        with("\"a\":{\"sha256\":" + sha + ",\"mode\":493}"),
        with("\"a\":{\"sha256\":\"abc\",\"mode\":\"0644\"}"),
        with("\"a\":{\"mode\":\"0644\"}"),
        with("", "3.5"),
        with("", "\"3\""),
        with("", "0"),
        "[]",
        "{\"id\":\"id\"}",
        "not json",
    };
    for (const QByteArray& text : bad) EXPECT_FALSE(ReleaseManifest::parse(text)) << text.toStdString();
}

}  // namespace
}  // namespace sonark
