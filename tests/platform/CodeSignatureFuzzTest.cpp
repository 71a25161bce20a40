// The fuzz target's seeded twin: the readers of public keys, signature files
// and release manifests keep their promises on real files made at test time
// and on thousands of damaged copies of them.

#include "fuzz/CodeSignatureCheck.h"

#include "support/MinisignKeys.h"
#include "support/TempDir.h"

#include <QFile>

#include <gtest/gtest.h>

#include <random>

namespace sonark {
namespace {

// A null result from codeSignatureFault means that the bytes broke no promise; any other result is
// the text of the fault.
TEST(CodeSignatureFuzz, SeededDamagedInputs) {
    test::TempDir dir;
    const test::MinisignKeys keys(dir.path());
    const QString file = dir.file(QStringLiteral("manifest.json"));
    ReleaseManifest manifest;
    manifest.id = QStringLiteral("com.morvarecords.Sonark.mac");
    manifest.version = QStringLiteral("1.0");
    manifest.build = 4;
    manifest.glibc = QStringLiteral("2.36");
    manifest.files[QStringLiteral("bin/sonark")] = {QString(64, u'0'), 0755};
    manifest.files[QStringLiteral("lib/a.so")] = {QString(64, u'f'), 0644};
    {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(manifest.toJson());
    }
    const QByteArray seeds[] = {
        keys.publicText(),
        keys.publicLine(),
        keys.sign(file, QStringLiteral("sonark build=4 version=1.0")),
        keys.sign(file, QStringLiteral("sonark build=4 version=1.0"), true),
        manifest.toJson(),
    };
    // The undamaged seeds go first, so trouble with good input shows up here and not in some round
    // below.
    for (const QByteArray& seed : seeds) ASSERT_EQ(test::codeSignatureFault(seed), nullptr);

    // With a fixed seed mt19937 gives the same sequence everywhere, so a reported round can be
    // replayed as long as the seeds keep their lengths.
    std::mt19937 random(20261215);
    const auto byte = [&] { return char(random() % 256); };
    for (int round = 0; round < 4000; ++round) {
        QByteArray bytes;
        // One round in four, 1000 of the 4000, is pure noise of 0 to 399 bytes; the others stay
        // close to well-formed input.
        if (round % 4 == 0) {
            bytes.resize(random() % 400);
            for (char& c : bytes) c = byte();
        } else {
            bytes = seeds[random() % std::size(seeds)];
            const int edits = 1 + int(random() % 6);
            // A truncation at 0 empties the bytes, and the modulo by their size would then divide
            // by zero, so the edits stop there.
            for (int e = 0; e < edits && !bytes.isEmpty(); ++e) {
                const qsizetype at = random() % bytes.size();
                switch (random() % 4) {
                case 0: bytes[at] = byte(); break;
                // Ten characters that carry structure in paths, JSON and base64; an index of 0 to
                // 9 never reaches the terminating null.
                case 1: bytes.insert(at, "\n/.\":{}0A="[random() % 10]); break;
                case 2: bytes.remove(at, 1); break;
                default: bytes.truncate(at); break;
                }
            }
        }
        const char* fault = test::codeSignatureFault(bytes);
        ASSERT_EQ(fault, nullptr) << fault << " in round " << round;
    }
}

}  // namespace
}  // namespace sonark
