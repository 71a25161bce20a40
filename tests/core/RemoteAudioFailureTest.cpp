/*
 * Builds remote-audio failures through their factories and checks the text and code that each
 * reports, then checks which of them compare equal. Factories such as corrupt, http and deferred
 * carry a payload, while `of` wraps a bare case. The wording and the codes are compared exactly,
 * so changing either one means changing the table here.
 */
#include "core/RemoteAudioFailure.h"

#include <gtest/gtest.h>

#include <string>

namespace sonark {
namespace {

using RA = RemoteAudio::Failure;

TEST(RemoteAudioFailure, EveryCaseHasItsTextAndCode) {
    struct Case {
        RA failure;
        std::string text;
        std::string code;
    };
    // The megabyte figure divides by 1,000,000 and drops the rest: 999'999 gives 0 and 536'870'912
    // gives 536, where rounding would give 1 and 537. An http code carries its status number, so
    // 416 and 404 stay distinguishable by code alone. An empty offline message stays empty, with
    // no default put in its place.
    const Case cases[] = {
        {RA::unsupported(QStringLiteral("compressed index")), "unsupported (compressed index)", "unsupported"},
        {RA::corrupt(QStringLiteral("stsc")), "damaged file (stsc)", "corrupt"},
        {RA::tooBig(999'999), "sound too long (0 MB)", "tooBig"},
        {RA::tooBig(536'870'912), "sound too long (536 MB)", "tooBig"},
        {RA::offline(QStringLiteral("This computer is offline.")), "This computer is offline.", "offline"},
        {RA::offline(QString()), "", "offline"},
        {RA::http(416), "HTTP 416", "http416"},
        {RA::http(404), "HTTP 404", "http404"},
        {RA::deferred(1), "saved for the end of the scan (1 requests)", "deferred"},
        {RA::deferred(12), "saved for the end of the scan (12 requests)", "deferred"},
        {RA::of(RA::Case::notMovie), "not a video file Sonark can read", "notMovie"},
        {RA::of(RA::Case::fragmented), "streaming-format video", "fragmented"},
        {RA::of(RA::Case::noAudio), "no sound", "noAudio"},
        {RA::of(RA::Case::rangeIgnored), "server sent the whole file", "rangeIgnored"},
        {RA::of(RA::Case::tooInterleaved), "sound can't be read on its own", "tooInterleaved"},
        {RA::of(RA::Case::truncated), "download cut short", "truncated"},
        {RA::of(RA::Case::sizeChanged), "the file changed while it was being read", "sizeChanged"},
        {RA::of(RA::Case::multiRangeUnsupported), "server can't send several pieces at once", "multiRange"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.failure.userText(), c.text);
        EXPECT_EQ(std::string(c.failure.what()), c.text);
        EXPECT_EQ(c.failure.code(), c.code);
    }
}

TEST(RemoteAudioFailure, EqualWhenCaseAndPayloadAreEqual) {
    const QString a = QStringLiteral("a");
    EXPECT_EQ(RA::corrupt(a), RA::corrupt(a));
    EXPECT_NE(RA::corrupt(a), RA::corrupt(QStringLiteral("b")));
    EXPECT_NE(RA::corrupt(a), RA::unsupported(a));
    EXPECT_EQ(RA::http(416), RA::http(416));
    EXPECT_NE(RA::http(416), RA::http(404));
    // Both hold the number 1, so the case itself has to take part in the comparison, not just the
    // payload.
    EXPECT_NE(RA::tooBig(1), RA::deferred(1));
    EXPECT_EQ(RA::of(RA::Case::noAudio), RA::of(RA::Case::noAudio));
    EXPECT_NE(RA::of(RA::Case::noAudio), RA::of(RA::Case::truncated));
}

}  // namespace
}  // namespace sonark
