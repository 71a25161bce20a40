// The sound-only movies of movies written by FFmpeg's muxers, planned through
// the file byte source as a remote movie is and built from the fetched
// ranges: the media layer's reader decodes from each exactly the samples it
// decodes from the source's chosen sound track.
#include "dropbox/remote/FileBytes.h"
#include "dropbox/remote/RemoteAudio.h"
#include "media/Audio.h"
#include "media/AudioReader.h"
#include "media/movie/SoundMovie.h"
#include "media/testing/MediaFixtures.h"
#include "RemoteTestKit.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <vector>

namespace sonark::sound_movie_fixture_test {

using test::MediaFixtures;
using Layout = MediaFixtures::MovieLayout;
namespace RA = RemoteAudio;

// The samples of audio track `track` as recognition reads them (16 kHz mono).
std::vector<float> decoded(const std::string& path, int track) {
    AudioReader reader(path, track, Audio::outputSettings());
    std::vector<float> out;
    for (std::span<const float> block = reader.next(); !block.empty(); block = reader.next())
        out.insert(out.end(), block.begin(), block.end());
    EXPECT_EQ(reader.status(), AudioReader::Status::completed) << path;
    return out;
}

// The movie of `source` built as a single read builds it: planned through the
// byte source, its merged ranges fetched, the movie written from them.
std::int64_t buildMovie(const QString& source, const std::string& movie) {
    const auto bytes = dropbox::FileBytes::open(source);
    const RA::Prepared plan = RA::prepare(*bytes, 536'870'912, {});
    const std::vector<RA::Range> ranges = RA::merged(plan.ranges(), 32'768);
    std::vector<ByteRange> asked;
    for (const RA::Range& r : ranges) asked.push_back({r.lower, r.length()});
    const std::vector<QByteArray> bodies = bytes->readRanges(asked, {});
    std::vector<RA::Bytes> views;
    for (const QByteArray& b : bodies) views.emplace_back(reinterpret_cast<const std::uint8_t*>(b.constData()), b.size());
    const std::int64_t length = RA::soundMovie(plan, ranges, views, movie);
    EXPECT_EQ(length, RA::soundMovieLayout(plan).length);
    EXPECT_EQ(length, RA::soundMovieLayout(plan).firstChunk + plan.audioBytes);
    return length;
}

TEST(SoundMovieFixture, DecodesAsTheSourcesChosenTrack) {
    test::TempDir dir;
    const auto tone = MediaFixtures::tone(440, 1.5, 44100, 2);
    const auto higher = MediaFixtures::tone(880, 1.5, 48000, 1);
    auto layout = [&](auto change) {
        Layout m;
        m.seconds = 1.5;
        m.gop = 10;
        m.sound = tone;
        change(m);
        return m;
    };
    struct Case {
        const char* what;
        Layout movie;
        int track;  // the source's audio track the movie must hold
        double hz;
    };
    const Case cases[] = {
        {"mp4, moov last", layout([](Layout& m) { m.container = "mp4"; }), 0, 440},
        {"mp4, faststart", layout([](Layout& m) {
             m.container = "mp4";
             m.headerFirst = true;
         }),
         0, 440},
        {"mov, 16-bit PCM sowt", layout([](Layout& m) { m.soundCodec = Layout::SoundCodec::pcmLittle; }), 0, 440},
        {"25 fps heavy picture woven with AAC", layout([](Layout& m) {
             m.rateNum = 25;
             m.width = 320;
             m.height = 240;
             m.noise = true;
             m.seconds = 3;
             m.sound = MediaFixtures::tone(440, 3, 48000, 2);
         }),
         0, 440},
        {"two sound tracks, the first disabled", layout([&](Layout& m) {
             m.soundEnabled = false;
             m.moreSounds = {{higher, true}};
         }),
         1, 880},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString source =
            dir.file(QStringLiteral("source%1.%2").arg(n).arg(QString::fromStdString(c.movie.container)));
        const std::string movie = dir.file(QStringLiteral("sound%1.mov").arg(n++)).toStdString();
        MediaFixtures::writeVideo(source.toStdString(), c.movie);
        try {
            const std::int64_t length = buildMovie(source, movie);
            EXPECT_EQ(MediaFixtures::fileSize(movie), length);
            EXPECT_LT(length, MediaFixtures::fileSize(source.toStdString()));
            const std::vector<float> expected = decoded(source.toStdString(), c.track);
            const std::vector<float> got = decoded(movie, 0);
            ASSERT_GT(expected.size(), 16'000u);
            EXPECT_TRUE(got == expected) << got.size() << " samples against " << expected.size();
            EXPECT_NEAR(MediaFixtures::zeroCrossingHz(std::span<const float>(got).subspan(4'000, 12'000), 16000), c.hz,
                        2);
        } catch (const Failure& e) {
            ADD_FAILURE() << e.what();
        }
    }
}

}  // namespace sonark::sound_movie_fixture_test
