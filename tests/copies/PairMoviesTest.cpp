#include "copies/PairCompare.h"

#include "core/SignatureBlob.h"
#include "media/AudioReader.h"
#include "media/testing/DrawnMovies.h"
#include "media/testing/MusicSynth.h"
#include "recognition/WindowCutter.h"

#include "support/LibraryFixture.h"

#include <QFileInfo>

#include <algorithm>
#include <array>
#include <cstring>
#include <stdexcept>
#include <cmath>
#include <memory>

namespace sonark {
namespace {

using NearCopies::PairVerdict;
using NearCopies::Picture;
using NearCopies::Video;

// Slowly moving shapes at the scale the hashes see. Each term is a function
// of the column times a function of the row, so a frame costs two tables
// and a multiply-add a pixel.
struct MovingScene {
    double a1, a2, b1, b2;  // spatial frequencies across and down
    double p1, p2;          // phases
    double speed;           // how fast the shapes move (radians a second)

    // Draws the scene at `seconds` into the rectangle (x, y, w, h) of a luma
    // plane; the rest of the plane is black.
    void draw(double seconds, std::uint8_t* luma, int stride, int width, int height, int x, int y, int w,
              int h) const {
        for (int row = 0; row < height; ++row) std::memset(luma + std::ptrdiff_t(row) * stride, 16, std::size_t(width));
        std::vector<double> u1(static_cast<std::size_t>(w), 0.0), u2(static_cast<std::size_t>(w), 0.0);
        for (int c = 0; c < w; ++c) {
            const double u = (c + 0.5) / w;
            u1[std::size_t(c)] = std::sin(a1 * u + p1 + speed * seconds);
            u2[std::size_t(c)] = std::sin(a2 * u + 0.7 * speed * seconds);
        }
        for (int r = 0; r < h; ++r) {
            const double v = (r + 0.5) / h;
            const double v1 = std::cos(b1 * v + p2 - 0.6 * speed * seconds);
            const double v2 = std::sin(b2 * v + 1.3 * speed * seconds);
            std::uint8_t* line = luma + std::ptrdiff_t(y + r) * stride + x;
            for (int c = 0; c < w; ++c) {
                const double value = 126 + 70 * u1[std::size_t(c)] * v1 + 35 * u2[std::size_t(c)] * v2;
                line[c] = std::uint8_t(std::clamp(std::lround(value), 16L, 235L));
            }
        }
    }
};

const MovingScene footage{6.1, 9.7, 4.3, 5.3, 1.3, -0.4, 0.11};
const MovingScene otherFootage{4.7, 11.3, 6.9, 3.1, -2.2, 0.9, 0.13};

constexpr int framesPerSecond = 5;
constexpr double trim = 2.4;

struct Movie {
    QString file;
    double seconds = 0;
    QList<QByteArray> windows;
};

// The windows a scan stores for a movie: its sound read as the scan reads
// it, cut and signed.
QList<QByteArray> signedWindows(const QString& path) {
    AudioReader reader(path.toStdString(), 0, OutputSettings{});
    std::vector<float> sound;
    for (auto block = reader.next(); !block.empty(); block = reader.next())
        sound.insert(sound.end(), block.begin(), block.end());
    const double seconds = double(sound.size()) / test::kRate;
    WindowCutter cutter(seconds);
    cutter.append(sound);
    return cutter.finish(seconds).signatures;
}

// Writes a movie of `seconds` whose picture shows `scene` from `from` on,
// drawn into (x, y, w, h) of a width × height picture, with `sound`.
Movie writeMovie(const QString& path, double seconds, int width, int height, const MovingScene& scene, double from,
                 std::vector<float> sound, std::array<int, 4> where = {0, 0, 0, 0}) {
    if (where[2] == 0) where = {0, 0, width, height};
    test::MediaFixtures::MovieLayout layout;
    layout.width = width;
    layout.height = height;
    layout.rateNum = framesPerSecond;
    layout.gop = framesPerSecond;
    layout.seconds = seconds;
    layout.sound = test::Sound{std::move(sound), int(test::kRate), 1};
    const test::DrawLuma draw = [scene, from, where](int n, std::uint8_t* luma, int stride, int w, int h) {
        scene.draw(from + double(n) / framesPerSecond, luma, stride, w, h, where[0], where[1], where[2], where[3]);
    };
    test::writeDrawnVideo(path.toStdString(), layout, draw);
    return {path, seconds, signedWindows(path)};
}

// Four movies of one song, written once for the whole suite:
//   original  30 s, 960 × 540;
//   copy      a 640 × 360 re-encode of it that lost its first 2.4 s;
//   screen    the original shown in the middle of a 1170 × 2532 phone
//             screen, 31 s (the recording ran on after the video ended);
//   stranger  30 s of other footage under the same song.
struct Movies {
    test::TempDir dir;
    Movie original, copy, screen, stranger;

    Movies() {
        const std::vector<float> song = test::render(test::makeSong(52, 32));
        original = writeMovie(dir.file("original.mov"), 30, 960, 540, footage, 0, test::excerpt(song, 0, 30));
        copy = writeMovie(dir.file("copy.mov"), 30 - trim, 640, 360, footage, trim,
                          test::excerpt(song, trim, 30 - trim));
        // The 16:9 picture fitted to the screen's width, centred.
        const int band = 1170 * 9 / 16;
        screen = writeMovie(dir.file("screen.mov"), 31, 1170, 2532, footage, 0, test::excerpt(song, 0, 31),
                            {0, (2532 - band) / 2, 1170, band});
        stranger = writeMovie(dir.file("stranger.mov"), 30, 640, 360, otherFootage, 0, test::excerpt(song, 0, 30));
    }
};

class PairMovies : public test::LibraryTest {
protected:
    static void SetUpTestSuite() { movies = new Movies; }
    static void TearDownTestSuite() {
        delete movies;
        movies = nullptr;
    }

    PairMovies() { addSource("s1", "videos", 1, true, movies->dir.path()); }

    // The movie as the pass sees it, indexed with its windows (or with none).
    Video indexed(const QString& id, const Movie& movie, bool withWindows = true) {
        const QString name = QFileInfo(movie.file).fileName();
        const qint64 size = QFileInfo(movie.file).size();
        addVideo({.id = id, .relPath = name, .status = 1, .size = size, .scannedAt = 1.0,
                  .sigs = withWindows ? std::optional(encodeSignatures(movie.windows, 12, 6)) : std::nullopt});
        Video video;
        video.id = id;
        video.name = name;
        video.duration = movie.seconds;
        video.size = size;
        video.clip.videoID = id;
        video.clip.sourceID = QStringLiteral("s1");
        video.clip.sourcePath = movies->dir.path();
        video.clip.relPath = name;
        video.clip.fileName = name;
        video.clip.size = size;
        video.clip.duration = movie.seconds;
        return video;
    }

    static Movies* movies;
};

Movies* PairMovies::movies = nullptr;

TEST_F(PairMovies, JudgesCopiesBySoundAndPicture) {
    const Video original = indexed("v-original", movies->original);
    const Video copy = indexed("v-copy", movies->copy);
    const Video screen = indexed("v-screen", movies->screen);
    const Video stranger = indexed("v-stranger", movies->stranger);
    const auto frames = NearCopies::defaultFrameProvider();

    struct Case {
        const char* name;
        const Video& a;
        const Video& b;
        PairVerdict::Case verdict;
        double shift = 0;
        bool cropped = false;
        QString longer{};
    };
    const Case cases[] = {
        {"a trimmed re-encode", original, copy, PairVerdict::Case::copies, trim, false, "v-original"},
        {"the same, asked the other way round", copy, original, PairVerdict::Case::copies, trim, false, "v-original"},
        {"a screen recording of the copy", copy, screen, PairVerdict::Case::copies, trim, true, "v-screen"},
        {"a screen recording of the original", screen, original, PairVerdict::Case::copies, 0, true, "v-screen"},
        {"the same song under other footage", original, stranger, PairVerdict::Case::notCopies},
    };
    for (const Case& c : cases) {
        const PairVerdict v = NearCopies::comparePair(c.a, c.b, *index, frames);
        EXPECT_EQ(v.verdict, c.verdict) << c.name;
        if (c.verdict != PairVerdict::Case::copies) continue;
        EXPECT_NEAR(v.shift, c.shift, 0.05) << c.name;
        EXPECT_EQ(v.cropped, c.cropped) << c.name;
        EXPECT_EQ(v.longerID, c.longer) << c.name;
    }
}

TEST_F(PairMovies, UndecidedWithoutStoredWindows) {
    const Video original = indexed("v-original", movies->original);
    const Video unread = indexed("v-unread", movies->copy, false);
    Video unknown = original;
    unknown.id = QStringLiteral("v-not-indexed");
    int asked = 0;
    const NearCopies::FrameProvider counting = [&](const Video&, double, std::stop_token) {
        ++asked;
        return std::optional<Picture>();
    };
    const std::vector<std::pair<Video, Video>> pairs = {{original, unread}, {unread, original}, {original, unknown}};
    for (const auto& [a, b] : pairs)
        EXPECT_EQ(NearCopies::comparePair(a, b, *index, counting).verdict, PairVerdict::Case::undecided)
            << a.id.toStdString() << " " << b.id.toStdString();
    EXPECT_EQ(asked, 0);
}

TEST_F(PairMovies, NotCopiesWhenTheLengthsCannotExplainTheShift) {
    // The copy's sound lines up 2.4 s into the original; told that the two
    // are of one length, a shift of more than 3 s could not be a copy, but
    // 2.4 s still can.
    Video original = indexed("v-original", movies->original);
    Video copy = indexed("v-copy", movies->copy);
    const auto frames = NearCopies::defaultFrameProvider();
    copy.duration = original.duration;
    EXPECT_EQ(NearCopies::comparePair(original, copy, *index, frames).verdict, PairVerdict::Case::copies);

    // Without its first window (6 s) the copy's sound lines up 8.4 s in,
    // which 2 s of difference in length plus 3 s cannot explain.
    db().run("UPDATE videos SET sigs=? WHERE id=?",
             {encodeSignatures(movies->copy.windows.mid(1), 12, 6), QStringLiteral("v-copy")});
    copy.duration = original.duration - 2;
    EXPECT_EQ(NearCopies::comparePair(original, copy, *index, frames).verdict, PairVerdict::Case::notCopies);
}

// Frames as a test scripts them: the scene of each video at the time asked,
// with the times noted.
struct ScriptedFrames {
    std::shared_ptr<std::vector<std::pair<QString, double>>> asked =
        std::make_shared<std::vector<std::pair<QString, double>>>();
    std::function<std::optional<Picture>(const Video&, double)> answer;

    NearCopies::FrameProvider provider() const {
        return [asked = asked, answer = answer](const Video& video, double seconds, std::stop_token) {
            asked->emplace_back(video.id, seconds);
            return answer(video, seconds);
        };
    }
};

Picture sceneAt(const MovingScene& scene, double seconds) {
    Picture p;
    p.width = 160;
    p.height = 90;
    p.stride = 160;
    p.data.resize(160 * 90);
    scene.draw(seconds, p.data.data(), p.stride, p.width, p.height, 0, 0, p.width, p.height);
    return p;
}

TEST_F(PairMovies, AsksFramesInOrderAndCountsMissingOnes) {
    const Video original = indexed("v-original", movies->original);
    const Video copy = indexed("v-copy", movies->copy);

    // The shorter video first, then the longer at the same moment; a missing
    // frame of the shorter one skips the longer one's.
    ScriptedFrames frames;
    int calls = 0;
    frames.answer = [&](const Video& video, double seconds) -> std::optional<Picture> {
        ++calls;
        if (calls == 1) return std::nullopt;
        if (calls == 2) throw std::runtime_error("a provider that fails counts as a missing frame");
        return sceneAt(footage, video.id == "v-copy" ? seconds + trim : seconds);
    };
    const PairVerdict v = NearCopies::comparePair(original, copy, *index, frames.provider());
    ASSERT_EQ(frames.asked->size(), 4u);
    EXPECT_EQ((*frames.asked)[0].first, "v-copy");
    EXPECT_EQ((*frames.asked)[1].first, "v-copy");
    EXPECT_EQ((*frames.asked)[2].first, "v-copy");
    EXPECT_EQ((*frames.asked)[3].first, "v-original");
    // Three quarters of the copy's 27.6 s, and that plus the shift.
    EXPECT_NEAR((*frames.asked)[2].second, 0.75 * 27.6, 0.1);
    EXPECT_NEAR((*frames.asked)[3].second - (*frames.asked)[2].second, trim, 0.05);
    // Two frames were missing: one usable result is too few.
    EXPECT_EQ(v.verdict, PairVerdict::Case::undecided);
}

TEST_F(PairMovies, AStopLeavesThePairUndecided) {
    const Video original = indexed("v-original", movies->original);
    const Video copy = indexed("v-copy", movies->copy);
    std::stop_source stop;
    int asked = 0;
    const NearCopies::FrameProvider frames = [&](const Video& video, double seconds, std::stop_token) {
        if (++asked == 3) stop.request_stop();
        return std::optional(sceneAt(footage, video.id == "v-copy" ? seconds + trim : seconds));
    };
    EXPECT_EQ(NearCopies::comparePair(original, copy, *index, frames, stop.get_token()).verdict,
              PairVerdict::Case::undecided);
    EXPECT_EQ(asked, 3);

    // The same frames without the stop make copies.
    asked = 0;
    EXPECT_EQ(NearCopies::comparePair(original, copy, *index, frames).verdict, PairVerdict::Case::copies);
}

}  // namespace
}  // namespace sonark
