// A movie write killed halfway: a child process (this test program again)
// writes a movie into its data folder's "Dropbox Audio" and stops after half
// its bytes; it is killed there with SIGKILL. Nothing may then be found under
// the movie's name, and the next trim, in another process over that folder,
// removes the dead write's part file however young it is.
#include "dropbox/remote/DropboxAudio.h"
#include "RemoteTestKit.h"
#include "support/SelfChild.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <cstdio>
#include <unistd.h>

namespace sonark::killed_write_test {

namespace Audio = dropbox::DropboxAudio;
namespace RA = RemoteAudio;

constexpr char kChildVariable[] = "SONARK_KILLED_WRITE_CHILD";
constexpr std::uint32_t kChunks = 64;
constexpr std::uint32_t kChunkBytes = 65'536;  // 4 MiB of sound: well past the writer's 1 MiB buffer

// A plan of 64 chunks of 64 KiB, spread over a file of 16 MiB.
RA::Prepared bigPlan() {
    test::HandMoov::Trak trak;
    trak.sampleSize = kChunkBytes;
    trak.sizes.clear();
    trak.sampleCount = kChunks;
    trak.stsc = {{1, 1}};
    std::vector<std::uint64_t> offsets;
    for (std::uint32_t i = 0; i < kChunks; ++i) offsets.push_back(4096 + std::uint64_t{i} * 4 * kChunkBytes);
    trak.stco = offsets;
    return RA::planFromMoov(16 << 20, test::ftypBox(), test::HandMoov::moov({test::HandMoov::trak(trak)}), 8, 1 << 29);
}

// The child: writes the movie, says where, and waits at half its chunks.
TEST(KilledWrite, ChildWritesUntilKilled) {
    if (qEnvironmentVariableIsEmpty(kChildVariable)) GTEST_SKIP() << "the child of KilledWrite.NoMovieAndTheTrimTakesThePart";
    const RA::Prepared plan = bigPlan();
    const std::vector<std::uint8_t> body(kChunkBytes, 0x5a);
    const QString movie = Audio::newMovie();
    Audio::writeMovieFromCutter(
        plan,
        [&](std::size_t i) {
            if (i == kChunks / 2) {
                std::printf("half %s\n", movie.toUtf8().constData());
                std::fflush(stdout);
                for (;;) ::pause();
            }
            return std::optional<RA::Bytes>(body);
        },
        movie);
    ADD_FAILURE() << "not stopped";
}

TEST(KilledWrite, NoMovieAndTheTrimTakesThePart) {
    test::SelfChild self(QStringLiteral("KilledWrite.ChildWritesUntilKilled"),
                         {{QString::fromLatin1(kChildVariable), QStringLiteral("1")}});
    QProcess& child = self.process;
    ASSERT_TRUE(child.waitForStarted(30'000));
    QByteArray said;
    const auto line = [&] { return said.indexOf("half "); };
    while ((line() < 0 || said.indexOf('\n', line()) < 0) && child.waitForReadyRead(60'000))
        said += child.readAllStandardOutput();
    const int at = line();
    ASSERT_GE(at, 0) << said.toStdString();
    QString movie = QString::fromUtf8(said.mid(at + 5, said.indexOf('\n', at) - at - 5));
    QString part = movie + QStringLiteral(".part");
    ASSERT_GE(QFileInfo(part).size(), 1 << 20) << "half the movie is on the disk";
    child.kill();  // SIGKILL
    ASSERT_TRUE(child.waitForFinished(30'000));
    EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);

    // The child's data folder is its own (the test runs' folders are named by
    // process): its "Dropbox Audio" becomes this process's, as the same data
    // folder would be seen by the next run of the program.
    const QString childFolder = QFileInfo(movie).absolutePath();
    ASSERT_NE(childFolder, Audio::folder());
    QDir(Audio::folder()).removeRecursively();
    ASSERT_TRUE(QDir().rename(childFolder, Audio::folder()));
    const QString childBase = QFileInfo(childFolder).absolutePath();
    if (QFileInfo(childBase).fileName().startsWith(QStringLiteral("Sonark-tests-")) &&
        !Audio::folder().startsWith(childBase + u'/'))
        QDir(childBase).removeRecursively();
    movie = Audio::folder() + u'/' + QFileInfo(movie).fileName();
    part = movie + QStringLiteral(".part");

    EXPECT_FALSE(QFile::exists(movie));
    EXPECT_TRUE(QFile::exists(part));
    const qint64 size = QFileInfo(part).size();
    EXPECT_EQ(Audio::trimMovies(Audio::kMaxBytes, double(QDateTime::currentMSecsSinceEpoch()) / 1000.0), size);
    EXPECT_FALSE(QFile::exists(part));
    EXPECT_FALSE(QFile::exists(movie));
}

}  // namespace sonark::killed_write_test
