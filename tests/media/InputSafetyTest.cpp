/*
 * Checks what opening an input may cause besides reading that input. Playlists disguised as media
 * files must be refused by three entry points, while an inotify watch on a local file and a
 * loopback listener record whether anything they name was touched. The other tests check that
 * ordinary containers still open, that a false length field does not cost memory, and that a path
 * resembling a protocol is taken as a file name. Files live in a TempDir made by each test.
 */
#include "media/Audio.h"
#include "media/AudioReader.h"
#include "media/MediaFile.h"
#include "media/testing/MediaFixtures.h"
#include "support/TempDir.h"
#include "WavBytes.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <functional>

namespace sonark {
namespace {

using test::le16;
using test::le32;
using test::MediaFixtures;

// A local listening socket standing in for a web server: it counts who came.
class Listener {
public:
    Listener() {
        // Non-blocking, so that accept in anyoneCame returns at once with -1 when nobody has
        // connected.
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        // The port in addr is still 0, so bind lets the kernel choose a free one and getsockname
        // reads back which. After listen the kernel completes connections by itself and queues
        // them, so a visit is recorded even though nobody is accepting at that moment.
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), len) != 0 || ::listen(fd_, 4) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
            throw std::runtime_error("no local socket");
        port_ = ntohs(addr.sin_port);
    }
    ~Listener() { ::close(fd_); }
    int port() const { return port_; }
    bool anyoneCame() const {
        // Takes one waiting connection out of the queue, so each call answers for a visit not yet
        // counted.
        const int c = ::accept(fd_, nullptr, nullptr);
        if (c >= 0) ::close(c);
        return c >= 0;
    }

private:
    int fd_ = -1;
    int port_ = 0;
};

// Watches one file for being opened.
class OpenWatch {
public:
    explicit OpenWatch(const std::string& path) {
        fd_ = ::inotify_init1(IN_NONBLOCK);
        // Events are gathered from this call on, so the watch has to be made after the test has
        // written the file itself.
        if (fd_ < 0 || ::inotify_add_watch(fd_, path.c_str(), IN_OPEN | IN_ACCESS) < 0)
            throw std::runtime_error("no inotify");
    }
    ~OpenWatch() { ::close(fd_); }
    bool opened() const {
        // The kernel fills the buffer with inotify_event records, hence the alignment. With no
        // event waiting, the non-blocking read returns -1 and the answer is false; events that
        // were read are used up.
        alignas(inotify_event) char buf[4096];
        return ::read(fd_, buf, sizeof buf) > 0;
    }

private:
    int fd_ = -1;
};

// The playlist text is a function because the target's path and the listener's port are known only
// once the test runs.
struct Refusal {
    const char* name;
    const char* file;
    std::function<std::string(const std::string& local, int port)> text;
};

class RefusedInputs : public ::testing::TestWithParam<Refusal> {};

TEST_P(RefusedInputs, AreRefusedWithoutOpeningWhatTheyName) {
    const Refusal r = GetParam();
    test::TempDir dir;
    const std::string local = dir.file("target.wav").toStdString();
    MediaFixtures::writeAudio(local, MediaFixtures::tone(440, 1, 16000), MediaFixtures::Kind::wav);
    Listener server;
    const std::string path = dir.file(QString::fromUtf8(r.file)).toStdString();
    MediaFixtures::writeText(path, r.text(local, server.port()));
    OpenWatch watch(local);

    // Each use must refuse by itself. The reader is only constructed, so its refusal has to come
    // from the constructor, before any samples are asked for.
    const std::function<void()> uses[] = {
        [&] { MediaFile::open(path); },
        [&] { Audio::decode(path, std::nullopt); },
        [&] { AudioReader(path, 0, Audio::outputSettings()); },
    };
    for (const auto& use : uses) {
        try {
            use();
            ADD_FAILURE() << r.name << " was opened";
        } catch (const MediaError& e) {
            // The code must be refused, not a general decode failure, and it must count as lasting
            // so that the same file is not tried again.
            EXPECT_TRUE(e.is(MediaCode::refused)) << r.name << ": " << e.why() << " " << e.userText();
            EXPECT_TRUE(Audio::isLastingDecodeFailure(e));
        }
    }
    // Asked after all three uses, so one touch by any of them fails the case, though the message
    // does not tell which.
    EXPECT_FALSE(watch.opened()) << r.name << " opened the local file it names";
    EXPECT_FALSE(server.anyoneCame()) << r.name << " reached for the address it names";
}

INSTANTIATE_TEST_SUITE_P(
    Playlists, RefusedInputs,
    ::testing::Values(
        Refusal{"hls", "clip.mp4",
                [](const std::string& local, int port) {
                    // The file is called clip.mp4 while its content is a playlist, so judging by
                    // the extension alone would let it through. It names the local file first and
                    // the listener second.
                    return "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:10\n#EXTINF:1.0,\n" + local +
                           "\n#EXTINF:1.0,\nhttp://127.0.0.1:" + std::to_string(port) +
                           "/remote.ts\n#EXT-X-ENDLIST\n";
                }},
        Refusal{"hlsFileUrl", "clip.m4a",
                [](const std::string& local, int port) {
                    return "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:1.0,\nfile://" + local +
                           "\n#EXTINF:1.0,\nhttp://127.0.0.1:" + std::to_string(port) + "/x.aac\n#EXT-X-ENDLIST\n";
                }},
        Refusal{"concat", "clip.mp4",
                [](const std::string& local, int port) {
                    return "ffconcat version 1.0\nfile '" + local + "'\nfile 'http://127.0.0.1:" +
                           std::to_string(port) + "/remote.wav'\n";
                }},
        Refusal{"concatHttpFirst", "track.wav",
                [](const std::string& local, int port) {
                    // The address comes before the local file here, so a reader that gives up
                    // after the first entry would be noticed by the listener instead of the watch.
                    return "ffconcat version 1.0\nfile 'http://127.0.0.1:" + std::to_string(port) +
                           "/remote.wav'\nfile '" + local + "'\n";
                }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(InputSafety, EveryFixtureKindIsOnTheAllowList) {
    test::TempDir dir;
    // The counterpart to the refusals: limiting the accepted formats must not shut out these
    // containers. A new kind has to be added here by hand to be covered.
    const std::pair<const char*, MediaFixtures::Kind> kinds[] = {
        {"a.wav", MediaFixtures::Kind::wav},   {"a.aiff", MediaFixtures::Kind::aiff},
        {"a.flac", MediaFixtures::Kind::flac}, {"a.mp3", MediaFixtures::Kind::mp3},
        {"a.ogg", MediaFixtures::Kind::ogg},   {"a.opus", MediaFixtures::Kind::opus},
        {"a.m4a", MediaFixtures::Kind::m4a},
    };
    for (const auto& [name, kind] : kinds) {
        const std::string path = dir.file(QString::fromUtf8(name)).toStdString();
        MediaFixtures::writeAudio(path, MediaFixtures::tone(440, 0.5, 48000), kind);
        EXPECT_NO_THROW(MediaFile::open(path)) << name;
    }
}

// The most memory the process has held so far, in kB.
long peakKilobytes() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    // Linux gives this in kilobytes. It is a high-water mark that does not fall when memory is
    // freed, so a short-lived allocation still shows afterwards.
    return usage.ru_maxrss;
}

// A damaged WAV file's INFO tag claims 1.4 GB in a file of 3 kB: a demuxer
// that allocated (and cleared) what the field claims before reading it held
// that much memory for each such file.
TEST(InputSafety, ASizeFieldClaimingGigabytesIsNotAllocated) {
    // A valid format chunk: PCM, one channel, 16000 Hz, 32000 bytes a second, 2 bytes a frame, 16
    // bits.
    std::string body = "WAVEfmt " + le32(16) + le16(1) + le16(1) + le32(16000) + le32(32000) + le16(2) + le16(16);
    // The tag's text is 14 bytes with its terminator, but its size field says 0x58000000, which is
    // 1408 MiB. The LIST chunk around it claims nearly 4 GiB.
    body += "LIST" + le32(0xFFFFFFFEu) + "INFOISFT" + le32(0x58000000u) + "Lavf59.27.100" + '\0';
    body += "data" + le32(3200) + std::string(3200, '\0');
    const std::string bytes = "RIFF" + le32(std::uint32_t(body.size())) + body;

    test::TempDir dir;
    const std::string path = dir.file("damaged.wav").toStdString();
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before it is opened below.
    std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    const long before = peakKilobytes();
    try {
        MediaFile::open(path);
    } catch (const MediaError&) {
        // Refusing the file is as good as reading what it holds.
    }
    // The limit is 256 MiB in kilobytes: far above what a file of about 3 kB needs, far below the
    // 1408 MiB claimed.
    EXPECT_LT(peakKilobytes() - before, 256 * 1024);
}

TEST(InputSafety, APathThatLooksLikeAProtocolIsAPlainFileName) {
    test::TempDir dir;
    const std::string local = dir.file("x.wav").toStdString();
    MediaFixtures::writeAudio(local, MediaFixtures::tone(440, 0.5, 16000), MediaFixtures::Kind::wav);
    // The WAV file inside the first and third path exists, so following the prefix could lead to
    // real sound. Taken literally, none of the three names a file, which is why cannotOpen is
    // expected and not refused.
    const std::vector<std::string> paths{"concat:" + local + "|" + local, "http://127.0.0.1:9/x.wav",
                                         "subfile:" + local};
    for (const std::string& path : paths) {
        try {
            MediaFile::open(path);
            ADD_FAILURE() << path << " opened";
        } catch (const MediaError& e) {
            EXPECT_TRUE(e.is(MediaCode::cannotOpen)) << path << ": " << e.why();
        }
    }
}

}  // namespace
}  // namespace sonark
