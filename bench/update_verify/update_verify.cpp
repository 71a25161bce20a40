// The checks of a downloaded update on a 150 MB package (incompressible
// contents, so the package is as large as what it unpacks to): each step
// of the verification alone, in the order it runs, and the whole of it.
#include "updater/PackageFixture.h"
#include "updater/PackageUnpacker.h"
#include "updater/UpdateVerifier.h"

#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace sonark {
namespace {

constexpr int partCount = 6;
// Six parts of 25 MiB make 157,286,400 bytes. The size must stay a multiple of 8, because the
// parts are filled in whole 64-bit words.
constexpr qsizetype partBytes = 25 * 1024 * 1024;

struct Fixture {
    // Declared first so that it is destroyed last: the maker and the package work inside this
    // folder, which is deleted with it.
    QTemporaryDir dir;
    test::Program program;
    std::unique_ptr<test::PackageMaker> maker;
    QString package;
    Latest latest;
    UpdatePolicy policy;

    Fixture() {
        maker = std::make_unique<test::PackageMaker>(dir.path());
        // A fixed seed gives the same contents on every run, so figures can be compared.
        std::mt19937_64 random(150);
        for (int i = 0; i < partCount; ++i) {
            // Left unfilled because the loop below writes every byte.
            QByteArray part(partBytes, Qt::Uninitialized);
            auto* words = reinterpret_cast<quint64*>(part.data());
            for (qsizetype w = 0; w < partBytes / 8; ++w) words[w] = random();
            program.files[QStringLiteral("lib/part%1.so").arg(i)] = {part, 0644};
        }
        package = dir.path() + QStringLiteral("/Sonark-linux-x86_64.tar.xz");
        test::writePackage(package, maker->members(program), 0);
        // Comes after the package is written, since the size and signature in it have to describe
        // that very file.
        latest = maker->feed(package, program.build, program.version);
        UpdatePolicy::Facts facts;
        facts.dataFolder = dir.path() + QStringLiteral("/data");
        facts.ownID = program.id;
        // The policy trusts the key the maker signs with; with another key the signature
        // benchmarks would time a refusal.
        facts.site.publicKey = maker->publicKey();
        policy = UpdatePolicy::make(facts);
    }
};

Fixture& fixture() {
    // Built on the first call and then shared, so the costly package is made once. Each benchmark
    // calls this before its loop, which keeps the building out of the timing, and must leave the
    // package unchanged for the next.
    static Fixture f;
    return f;
}

void setBytes(benchmark::State& state) {
    // Needs the final iteration count, so it is called after the loop. Three iterations count as
    // three times the package size.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * fixture().latest.size);
    state.counters["packageMB"] = static_cast<double>(fixture().latest.size) / 1e6;
}

void BM_sizeCheck(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        struct stat status {};
        benchmark::DoNotOptimize(::stat(QFile::encodeName(f.package).constData(), &status));
    }
}
// No fixed iteration count, unlike the others: one stat is so short that the library has to choose
// how many to run.
BENCHMARK(BM_sizeCheck);

void BM_sha256(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) benchmark::DoNotOptimize(UpdateVerifier::sha256Hex(f.package));
    setBytes(state);
}
BENCHMARK(BM_sha256)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_packageSignature(benchmark::State& state) {
    Fixture& f = fixture();
    // Key and signature are parsed once, ahead of the loop, so only the check of the file is
    // timed. Both are dereferenced unchecked, which relies on the fixture's own values parsing.
    const auto key = *CodeSignature::parsePublicKey(f.policy.publicKey.toLatin1());
    const auto signature = *CodeSignature::parseSignature(f.latest.signature.toUtf8());
    for (auto _ : state)
        if (!CodeSignature::verifyFile(f.package, signature, key)) state.SkipWithError("signature refused");
    setBytes(state);
}
BENCHMARK(BM_packageSignature)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_unpack(benchmark::State& state) {
    Fixture& f = fixture();
    const QString into = f.dir.path() + QStringLiteral("/unpack");
    for (auto _ : state) {
        state.PauseTiming();
        // Each round unpacks into a new, empty folder; clearing the last round's files is not
        // timed.
        QDir(into).removeRecursively();
        QDir().mkpath(into);
        const int fd = ::open(QFile::encodeName(into).constData(), O_RDONLY | O_DIRECTORY);
        state.ResumeTiming();
        if (PackageUnpacker::unpack(f.package, fd) != PackageUnpacker::Outcome::unpacked)
            state.SkipWithError("unpacking refused");
        // The descriptor is opened and closed here, outside the timing, once per round.
        state.PauseTiming();
        ::close(fd);
        state.ResumeTiming();
    }
    QDir(into).removeRecursively();
    setBytes(state);
}
BENCHMARK(BM_unpack)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_verifyAndStage(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        // The whole check runs on every round with nothing paused, so its time can be set against
        // the sum of the single steps above.
        const auto result = UpdateVerifier::verifyAndStage(f.package, f.latest, 1, f.policy);
        if (!result.ok()) state.SkipWithError("verification failed");
    }
    setBytes(state);
}
BENCHMARK(BM_verifyAndStage)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace sonark
