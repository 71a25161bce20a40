// Moments cut from movies FFmpeg writes (fast-start and index-last H.264 with
// B-frames, HEVC), read through a local byte source as a Dropbox video is
// read: the cut has the source's length but only about the fetched bytes on
// disk, and the decoder shows the source's own frames throughout the window
// (each frame's number is drawn into it) without complaining; a single
// picture's cut shows the keyframe the index reader names.
#include "CountingBytes.h"
#include "RemoteTestKit.h"

#include "core/FileNames.h"
#include "dropbox/moments/DropboxMomentCutter.h"
#include "dropbox/remote/FileBytes.h"
#include "media/VideoFrames.h"
#include "media/movie/MovieIndex.h"

#include "support/TempDir.h"

extern "C" {
#include <libavutil/log.h>
}

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace sonark::moment_fixture_test {
namespace {

using namespace test;
using Layout = MediaFixtures::MovieLayout;

// FFmpeg's error lines while one is alive.
class ErrorLines {
public:
    // The store is emptied first, so lines from an earlier fixture don't count against this one.
    // FFmpeg keeps one log callback for the whole process, so only one of these may be alive at a
    // time.
    ErrorLines() {
        lines() = {};
        av_log_set_callback(&ErrorLines::take);
    }
    ~ErrorLines() { av_log_set_callback(av_log_default_callback); }
    std::vector<std::string> taken() const {
        // The decoder may log from its own threads, so the list is copied under the lock.
        std::lock_guard guard(lock());
        return lines();
    }

private:
    static std::mutex& lock() {
        static std::mutex m;
        return m;
    }
    static std::vector<std::string>& lines() {
        static std::vector<std::string> l;
        return l;
    }
    static void take(void*, int level, const char* format, va_list args) {
        // FFmpeg's levels grow as messages matter less, so this keeps errors and everything graver
        // and drops warnings.
        if (level > AV_LOG_ERROR) return;
        // A longer message is cut to 511 characters and still ends in a null.
        char line[512];
        std::vsnprintf(line, sizeof line, format, args);
        std::lock_guard guard(lock());
        lines().push_back(line);
    }
};

// Gives the number drawn into the frame, -1 when there is no picture at that time, and -2 when the
// decoder threw, which is also recorded as a failure.
int frameNumberAt(VideoFrames& frames, double at) {
    VideoFrames::Grab grab;
    grab.at = at;
    std::optional<VideoFrames::Picture> p;
    try {
        p = frames.grab(grab);
    } catch (const std::exception& e) {
        ADD_FAILURE() << "at " << at << ": " << e.what();
        return -2;
    }
    if (!p) return -1;
    return MediaFixtures::barsNumber(p->data.data(), p->width, p->height, p->stride);
}

struct Fixture {
    const char* name;
    Layout layout;
};

std::vector<Fixture> fixtures() {
    Layout h264;
    h264.seconds = 30;
    h264.gop = 30;
    h264.bFrames = 2;
    h264.noise = true;
    h264.container = "mp4";
    h264.sound = MediaFixtures::tone(440, 30, 44100, 2);
    // The two H.264 movies differ only in where the index lies, so a difference between their
    // results comes from the layout.
    Layout fastStart = h264;
    fastStart.headerFirst = true;
    Layout hevc;
    hevc.codec = Layout::Codec::hevc10;
    hevc.seconds = 30;
    hevc.gop = 30;
    hevc.container = "mov";
    hevc.noise = true;
    return {{"fast-start.mp4", fastStart}, {"moov-last.mp4", h264}, {"hevc.mov", hevc}};
}

// Returns a copy of the moov's bytes. Without a moov the result is empty and header keeps the
// caller's value.
std::vector<std::uint8_t> moovOf(const QByteArray& file, std::int64_t& header) {
    const RemoteAudio::Bytes all(reinterpret_cast<const std::uint8_t*>(file.constData()), std::size_t(file.size()));
    const auto top = RemoteAudio::boxes(0, 0, all.size(), all);
    const RemoteAudio::Box* moov = RemoteAudio::firstBox(top, "moov");
    if (!moov) return {};
    header = moov->header;
    return {all.begin() + moov->start, all.begin() + moov->end()};
}

TEST(MomentFixture, CutsDecodeAsTheSource) {
    for (const Fixture& f : fixtures()) {
        SCOPED_TRACE(f.name);
        TempDir dir;
        const QString path = dir.file(QString::fromUtf8(f.name));
        MediaFixtures::writeVideo(path.toStdString(), f.layout);
        const auto source = dropbox::FileBytes::open(path);
        ASSERT_TRUE(source);
        dropbox::DropboxMomentCutter cutter(dir.file(QStringLiteral("Dropbox Moments")));

        const MomentCut cut = cutter.cut(*source, path, 8, std::nullopt, 21.3, 2.7, {});
        struct stat st {};
        ASSERT_EQ(::stat(fileSystemName(cut.file).constData(), &st), 0);
        EXPECT_EQ(st.st_size, source->length());
        // st_blocks counts units of 512 bytes, whatever the file system's own block size is.
        const qint64 disk = qint64(st.st_blocks) * 512;
        EXPECT_LT(disk, source->length() / 2) << "holes where nothing was fetched";
        // The 256 KiB allow for ranges that fill their first and last disk blocks only in part.
        // The lower bound that follows shows that the fetched bytes really are in the file.
        EXPECT_LE(disk, cut.bytesRead + 262'144);
        EXPECT_GE(disk, cut.bytesRead / 2);

        VideoFrames original(fileSystemName(path).toStdString());
        {
            // Made before the decoders, so that what they report on opening is caught too. The
            // block ends the capture before the single picture is looked at.
            const ErrorLines errors;
            VideoFrames moment(fileSystemName(cut.file).toStdString());
            EXPECT_EQ(frameNumberAt(moment, 21.3), frameNumberAt(original, 21.3));
            // Two new decoders walk the window from its start, after the pair above jumped
            // straight to the moment.
            VideoFrames from(fileSystemName(cut.file).toStdString());
            VideoFrames whole(fileSystemName(path).toStdString());
            int checked = 0;
            // The window is 21.3 - 2 = 19.3 s to 21.3 + 2.7 + 2 = 26.0 s; steps of a thirtieth of
            // a second make about 201 checks.
            for (double t = 19.3; t <= 26.0; t += 1.0 / 30, ++checked) {
                const int expected = frameNumberAt(whole, t);
                // Without this, -1 from both movies would pass as equal frames.
                ASSERT_GE(expected, 0) << t;
                ASSERT_EQ(frameNumberAt(from, t), expected) << t;
            }
            EXPECT_GT(checked, 190);
            // The message is built only when the check fails, and then the list has a first line.
            EXPECT_TRUE(errors.taken().empty()) << errors.taken().front();
        }

        // One picture: the keyframe at or before 21.3 s, where the index says.
        std::int64_t header = 8;
        const std::vector<std::uint8_t> moov = moovOf(fileBytes(path), header);
        const auto key = MovieIndex::keyframe(moov, header, source->length(), 21.3);
        ASSERT_TRUE(key);
        double frameTime = 21.3;
        const MomentCut picture = cutter.cutAt(*source, path, 1, std::nullopt, 21.3, frameTime, {});
        // The cutter must choose the same keyframe as the index reader, and frameTime, which went
        // in as 21.3, now holds its time.
        EXPECT_DOUBLE_EQ(frameTime, key->seconds);
        EXPECT_LE(frameTime, 21.3);
        VideoFrames still(fileSystemName(picture.file).toStdString());
        EXPECT_EQ(frameNumberAt(still, frameTime), frameNumberAt(original, frameTime));
        // Both cuts read the head and the index, so the difference is one keyframe against the
        // samples of almost seven seconds.
        EXPECT_LT(picture.bytesRead, cut.bytesRead);
    }
}

}  // namespace
}  // namespace sonark::moment_fixture_test
