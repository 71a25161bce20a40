/*
 * Feeds FFmpeg error numbers through the mapping into MediaError and checks what callers read from
 * the result: the code, whether a network cause is seen, and whether the failure counts as
 * lasting. A second test pins the short journal text of errors built directly. The cases share no
 * state and need no media file.
 */
#include "media/Audio.h"
#include "media/FfmpegSupport.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace sonark {
namespace {

// How FFmpeg's errors land in our taxonomy decides whether a video is tried
// again or marked unreadable, so the mapping is checked case by case.
TEST(ErrorMapping, FfmpegErrorsKeepTheDistinctionsCallersDraw) {
    struct Case {
        const char* what;
        int averror;
        MediaCode code;
        bool networkCause;
        bool lasting;
    };
    // Temporary trouble, such as a stop, a lost device or a full disk, must come out as not
    // lasting; here bad data, a missing file and a missing decoder do count as lasting.
    const Case cases[] = {
        {"stop flag", AVERROR_EXIT, MediaCode::interrupted, false, false},
        {"interrupted call", AVERROR(EINTR), MediaCode::interrupted, false, false},
        {"device I/O error", AVERROR(EIO), MediaCode::sourceLost, false, false},
        {"device gone", AVERROR(ENODEV), MediaCode::sourceLost, false, false},
        {"network share timed out", AVERROR(ETIMEDOUT), MediaCode::sourceLost, true, false},
        {"stale NFS handle", AVERROR(ESTALE), MediaCode::sourceLost, true, false},
        {"connection reset", AVERROR(ECONNRESET), MediaCode::sourceLost, true, false},
        {"out of memory", AVERROR(ENOMEM), MediaCode::outOfMemory, false, false},
        {"disk full", AVERROR(ENOSPC), MediaCode::diskFull, false, false},
        {"bad data", AVERROR_INVALIDDATA, MediaCode::decodeFailed, false, true},
        {"no such file", AVERROR(ENOENT), MediaCode::decodeFailed, false, true},
        {"no decoder", AVERROR_DECODER_NOT_FOUND, MediaCode::noDecoder, false, true},
    };
    for (const auto& c : cases) {
        // The same decodeFailed argument goes in for each row, so a row expecting another code
        // shows that the error number decided.
        const MediaError e = ff::toMediaError(c.averror, MediaCode::decodeFailed, "Could not read.");
        EXPECT_TRUE(e.is(c.code)) << c.what << ": " << e.why();
        EXPECT_EQ(Audio::hasNetworkCause(&e), c.networkCause) << c.what;
        EXPECT_EQ(Audio::isLastingDecodeFailure(e), c.lasting) << c.what;
        EXPECT_FALSE(e.userText().empty()) << c.what;
        EXPECT_EQ(e.code(), e.why()) << c.what;
    }
}

TEST(ErrorMapping, TheJournalFormIsDomainDotCode) {
    // The number is the enum's value, so renumbering truncated or endedIncomplete changes journal
    // text and fails here.
    EXPECT_EQ(MediaError(MediaCode::truncated, "x").why(), "Media.14");
    EXPECT_EQ(MediaError::audio(AudioCode::endedIncomplete).why(), "Audio.2");
    EXPECT_TRUE(MediaError::audio(AudioCode::didNotStart).userText().empty());
    // errno values differ between platforms, so the expected text is built from the constant.
    EXPECT_EQ(MediaError(MediaDomain::network, ETIMEDOUT, "x").why(), "Network." + std::to_string(ETIMEDOUT));
    EXPECT_EQ(MediaError(MediaDomain::system, ENOENT, "x").why(), "POSIX." + std::to_string(ENOENT));
}

}  // namespace
}  // namespace sonark
