// The movie index reader's failures as a moment's: each case becomes the
// moment failure with its payload, text and code; the box readers' own
// failures stay the remote reader's.
#include "core/DropboxMomentFailure.h"
#include "dropbox/remote/RemoteAudio.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace sonark::moment_failure_test {
namespace {

using Moment = DropboxMoment::Failure;

// The text and code are left empty where no moment failure is expected, and are not looked at
// then.
struct MomentCase {
    MovieFailure from;
    std::optional<Moment> expected;  // none: a remote reader's failure
    std::string text;
    std::string code;
};

TEST(MomentFailure, EachIndexFailureBecomesTheMomentsWithItsText) {
    // Damage to the file, that is corrupt and truncated, stays a remote reader's failure; the
    // other four kinds become the moment's, payload included. The size is cut down to whole
    // millions and not rounded: 1,500,999,999 bytes still read as 1500 MB.
    const std::vector<MomentCase> cases = {
        {MovieFailure::unsupported("stts"), Moment::unsupported("stts"),
         "Sonark can't cut this video from Dropbox (stts). Download it to cut it.", "unsupported"},
        {MovieFailure::unsupported("compressed index"), Moment::unsupported("compressed index"),
         "Sonark can't cut this video from Dropbox (compressed index). Download it to cut it.", "unsupported"},
        {MovieFailure::tooBig(1'500'999'999), Moment::tooBig(1'500'999'999),
         "This moment is 1500 MB in Dropbox, too much to fetch. Download the video to cut it.", "tooBig"},
        {MovieFailure::fragmented(), Moment::fragmented(),
         "This video is in a streaming format: its moment can't be cut from Dropbox. Download it to cut it.",
         "fragmented"},
        {MovieFailure::notMovie(), Moment::notMovie(), "This isn't a video Sonark can cut from Dropbox.", "notMovie"},
        {MovieFailure::corrupt("read past end"), std::nullopt, "", ""},
        {MovieFailure::corrupt("box trak size"), std::nullopt, "", ""},
        {MovieFailure::truncated(), std::nullopt, "", ""},
    };
    for (const MomentCase& c : cases) {
        SCOPED_TRACE(c.from.what());
        try {
            // toMoment hands back an exception pointer, so throwing it is the way to learn which
            // of the two types it holds. A third type would match neither catch and fail the test.
            std::rethrow_exception(RemoteAudio::toMoment(c.from));
        } catch (const Moment& m) {
            // Checked before the dereference below: a remote failure that wrongly became a
            // moment's stops here with its text.
            ASSERT_TRUE(c.expected.has_value()) << m.what();
            EXPECT_EQ(m, *c.expected);
            EXPECT_EQ(m.userText(), c.text);
            EXPECT_EQ(m.code(), c.code);
        } catch (const RemoteAudio::Failure& f) {
            EXPECT_FALSE(c.expected.has_value()) << f.what();
            EXPECT_EQ(f, RemoteAudio::toRemote(c.from));
        }
    }
}

TEST(MomentFailure, PayloadsTellFailuresApart) {
    EXPECT_EQ(Moment::unsupported("stss"), Moment::unsupported("stss"));
    // The same case with another payload is another failure, so a test that compares failures also
    // checks the box name or the size.
    EXPECT_FALSE(Moment::unsupported("stss") == Moment::unsupported("stsz"));
    EXPECT_FALSE(Moment::tooBig(1) == Moment::tooBig(2));
    // For a case with no payload, building it from the bare case equals the named function.
    EXPECT_EQ(Moment(Moment::Case::notMovie), Moment::notMovie());
}

}  // namespace
}  // namespace sonark::moment_failure_test
