// sonark-tool movie-index run as a user runs it, in a process of its own: on
// a movie written by the test it prints the numbers the index reader gives in
// this process, as text and as JSON; a file that is no movie is a problem
// (exit 4) and a bad argument is bad use (exit 1).
#include "media/movie/MovieIndex.h"
#include "media/testing/MediaFixtures.h"
#include "media/testing/IndexMoov.h"

#include "ToolRun.h"
#include "support/TempDir.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace sonark::movie_index_tool_test {
namespace {

namespace MI = MovieIndex;
using Range = RemoteAudio::Range;

using test::ToolRun;

// Runs the tool with the arguments as given, so callers put "movie-index" first themselves. The
// main test works out its expected values in this process from the same file and compares them
// with the tool's text and JSON, which means that both sides must be asked for the same times.
ToolRun tool(const QStringList& args) { return test::runTool(args); }

// Writes a range as the tool's text form does, with the upper end left out: 100 to 250 becomes
// "[100, 250)" and covers 150 bytes. The spacing and brackets matter, since the result is searched
// for in the output.
QString rangeText(const Range& r) { return QStringLiteral("[%1, %2)").arg(r.lower).arg(r.upper); }

// Reads a range from a JSON array of two numbers. A missing key gives an empty array, whose
// elements read as 0, so it comes out as the range 0 to 0 and not as an error.
Range rangeOf(const QJsonValue& v) {
    const QJsonArray a = v.toArray();
    return {a.at(0).toInteger(), a.at(1).toInteger()};
}

TEST(MovieIndexTool, PrintsWhatTheReaderGives) {
    test::TempDir dir;
    const std::string path = dir.file(QStringLiteral("movie.mov")).toStdString();
    test::MediaFixtures::MovieLayout layout;
    layout.seconds = 6;
    // With B-frames the order of samples in the file differs from the order in which they are
    // shown, so the keyframe and range answers can't come from simply counting samples in file
    // order.
    layout.bFrames = 2;
    layout.sound = test::MediaFixtures::tone(440, 6);
    test::MediaFixtures::writeVideo(path, layout);

    // The library's answers in this process, from the moov at the file's end.
    std::ifstream in(path, std::ios::binary);
    const std::vector<std::uint8_t> all{std::istreambuf_iterator<char>(in), {}};
    const auto top = RemoteAudio::boxes(0, 0, static_cast<std::int64_t>(all.size()), all);
    const RemoteAudio::Box* box = RemoteAudio::firstBox(top, "moov");
    // Needed before the next lines, which follow the pointer to cut the moov out of the file.
    ASSERT_NE(box, nullptr);
    // The copy starts at the box's first byte, header included, which is why box->header goes
    // along with it in the calls below.
    const std::vector<std::uint8_t> moov(all.begin() + box->start, all.begin() + box->end());
    // The length of the whole file, not of the moov: chunk offsets in a movie's index count from
    // the start of the file.
    const auto length = static_cast<std::int64_t>(all.size());
    const auto key = MI::keyframe(moov, box->header, length, 2.5);
    ASSERT_TRUE(key.has_value());
    // The same span is asked for twice, by sample and then by chunk run, with only the flag
    // changed. The times 1 and 3 here and 2.5 above must stay equal to --from, --to and --at in
    // the arguments below, or the two sides answer different questions.
    const auto perSample = MI::sampleRanges(moov, box->header, length, false, 1, 3);
    const auto perChunk = MI::sampleRanges(moov, box->header, length, true, 1, 3);
    const auto times = MI::chunkTimes(moov, box->header);
    const QStringList args = {QStringLiteral("movie-index"), QString::fromStdString(path), QStringLiteral("--at"),
                              QStringLiteral("2.5"), QStringLiteral("--from"), QStringLiteral("1"),
                              QStringLiteral("--to"), QStringLiteral("3")};

    const ToolRun text = tool(args);
    ASSERT_EQ(text.code, 0) << text.err.toStdString();
    const std::string out = text.out.toStdString();
    EXPECT_TRUE(text.out.contains(QStringLiteral("duration: %1 s\n")
                                      .arg(QString::number(MI::duration(moov, box->header), 'f', 6))))
        << out;
    EXPECT_TRUE(text.out.contains(QStringLiteral("keyframe at 2.500000 s: %1 (%2 bytes), shown at %3 s\n")
                                      .arg(rangeText(key->range))
                                      .arg(key->range.length())
                                      .arg(QString::number(key->seconds, 'f', 6))))
        << out;
    // The label before the count and the word after it pin the whole number: "per sample: 60
    // ranges" isn't found in "per sample: 160 ranges".
    EXPECT_TRUE(text.out.contains(QStringLiteral("per sample: %1 ranges, ").arg(perSample.size()))) << out;
    EXPECT_TRUE(text.out.contains(QStringLiteral("first %1, last %2\n")
                                      .arg(rangeText(perSample.front()), rangeText(perSample.back()))))
        << out;
    EXPECT_TRUE(text.out.contains(QStringLiteral("per chunk run: %1 ranges, ").arg(perChunk.size()))) << out;
    EXPECT_TRUE(text.out.contains(QStringLiteral("chunk times: %1\n").arg(times.offsets.size()))) << out;

    // Appends to a copy, so the JSON run asks exactly what the text run asked.
    const ToolRun json = tool(QStringList(args) << QStringLiteral("--json"));
    ASSERT_EQ(json.code, 0) << json.err.toStdString();
    QJsonParseError error;
    const QJsonObject object = QJsonDocument::fromJson(json.out.toUtf8(), &error).object();
    // A failed parse gives an empty object, whose values would read as zeros, so the parse error
    // is checked before any value is.
    ASSERT_EQ(error.error, QJsonParseError::NoError) << json.out.toStdString();
    // Compared without a tolerance: the JSON number must carry enough digits to read back as the
    // same double, while the text form is rounded to six decimals.
    EXPECT_EQ(object.value(QStringLiteral("duration")).toDouble(), MI::duration(moov, box->header));
    const QJsonObject k = object.value(QStringLiteral("keyframe")).toObject();
    EXPECT_EQ(rangeOf(k.value(QStringLiteral("range"))), key->range);
    EXPECT_EQ(k.value(QStringLiteral("seconds")).toDouble(), key->seconds);
    const QJsonObject s = object.value(QStringLiteral("perSample")).toObject();
    EXPECT_EQ(s.value(QStringLiteral("count")).toInteger(), qint64(perSample.size()));
    EXPECT_EQ(rangeOf(s.value(QStringLiteral("first"))), perSample.front());
    EXPECT_EQ(rangeOf(s.value(QStringLiteral("last"))), perSample.back());
    // The JSON gives one total for the chunk runs, so the lengths of the reader's ranges are added
    // up to match it.
    std::int64_t bytes = 0;
    for (const Range& r : perChunk) bytes += r.length();
    const QJsonObject c = object.value(QStringLiteral("perChunk")).toObject();
    EXPECT_EQ(c.value(QStringLiteral("count")).toInteger(), qint64(perChunk.size()));
    EXPECT_EQ(c.value(QStringLiteral("bytes")).toInteger(), bytes);
    EXPECT_EQ(object.value(QStringLiteral("chunkTimes")).toInteger(), qint64(times.offsets.size()));
}

TEST(MovieIndexTool, ProblemsAndBadUse) {
    test::TempDir dir;
    // The name ends in .mov although the content is text, so the refusal has to come from what the
    // file holds.
    const QString text = dir.file(QStringLiteral("notes.mov"));
    test::MediaFixtures::writeText(text.toStdString(), "These are notes, not a movie.\n");
    ToolRun run = tool({QStringLiteral("movie-index"), text});
    EXPECT_EQ(run.code, 4);
    EXPECT_EQ(run.err, QStringLiteral("problem: This isn't a video Sonark can cut from Dropbox.\n"));

    // A movie whose index has a short sample size table: the reader's reason.
    test::IndexTrak trak;
    // The time table covers two samples of 600 units and two sizes are given, but the count says
    // three, so the sizes run out before the third sample.
    trak.stts = {{2, 600}};
    trak.sizes = {10, 10};
    trak.sampleCount = 3;
    trak.stco = std::vector<std::uint64_t>{0};
    test::IndexMovie movie;
    movie.traks = {trak};
    const std::vector<std::uint8_t> moov = test::indexMoov(movie);
    const QString broken = dir.file(QStringLiteral("broken.mov"));
    QFile file(broken);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(reinterpret_cast<const char*>(moov.data()), static_cast<qint64>(moov.size()));
    // Closing writes out what QFile still buffers. The tool is another process and would otherwise
    // find the file short or empty.
    file.close();
    run = tool({QStringLiteral("movie-index"), broken});
    EXPECT_EQ(run.code, 4);
    // The table's name, stsz, is part of the message, so the reader's reason has to reach the user
    // unchanged.
    EXPECT_EQ(run.err, QStringLiteral("problem: Sonark can't cut this video from Dropbox (stsz). Download it to cut it.\n"));

    // The rows lack a file, give --from without --to, give a time that is no number, and end
    // before they start (3 to 1). Those with a file use the broken movie, which alone exits 4, so
    // a 1 shows that bad use is reported ahead of the file's problem.
    for (const QStringList& args : {QStringList{QStringLiteral("movie-index")},
                                    QStringList{QStringLiteral("movie-index"), broken, QStringLiteral("--from"),
                                                QStringLiteral("1")},
                                    QStringList{QStringLiteral("movie-index"), broken, QStringLiteral("--at"),
                                                QStringLiteral("soon")},
                                    QStringList{QStringLiteral("movie-index"), broken, QStringLiteral("--from"),
                                                QStringLiteral("3"), QStringLiteral("--to"), QStringLiteral("1")}}) {
        SCOPED_TRACE(args.join(u' ').toStdString());
        run = tool(args);
        EXPECT_EQ(run.code, 1);
        EXPECT_TRUE(run.err.startsWith(QStringLiteral("usage: sonark-tool movie-index"))) << run.err.toStdString();
    }
    run = tool({QStringLiteral("movie-index"), QStringLiteral("--help")});
    EXPECT_EQ(run.code, 0);
    EXPECT_TRUE(run.out.contains(QStringLiteral("movie-index FILE"))) << run.out.toStdString();
}

}  // namespace
}  // namespace sonark::movie_index_tool_test
