/*
 * Checks the sentence dropboxPlayText shows when a clip can't be played, chosen from the clip's
 * source kind and the captured exception. Each row wraps an exception in a std::exception_ptr,
 * puts the source kind on an otherwise default Clip and compares the whole text. Some expected
 * texts are built from DropboxFailure::userTextOf, so they follow its wording.
 */
#include "core/DropboxPlayText.h"

#include "core/DropboxFailure.h"
#include "core/DropboxMomentFailure.h"
#include "core/NetworkFailure.h"
#include "core/RemoteAudioFailure.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace sonark {
namespace {

TEST(DropboxPlayText, OneSentencePerKindOfFailure) {
    using K = DropboxFailure::Kind;
    using Kind = SourceRow::Kind;
    // The expected texts take the host from the same constant as the code, so they would follow a
    // wrong value; the check at the end of the test pins the value itself.
    const QString site = QString::fromLatin1(dropboxSiteHost);
    const QString notHere = QStringLiteral("The file isn't on this computer right now. Is its drive plugged in?");
    const QString unreachable = QStringLiteral("Dropbox can't be reached right now. Check the connection.");
    struct Case {
        const char* what;
        Kind kind;
        // A std::exception_ptr lets one table hold unrelated exception types, and also null for a
        // clip that failed without an error.
        std::exception_ptr error;
        QString text;
    };
    // The same failure can read differently by source: notFound from a link says the video has
    // left the link, but from a folder it becomes the general sentence with the reason appended.
    // An HTTP 404 on a link isn't taken for notFound and gets the general form as well. Network
    // and reader failures share one sentence about the connection.
    const std::vector<Case> cases = {
        {"signed out", Kind::dropbox, std::make_exception_ptr(DropboxFailure(K::notConnected)),
         QStringLiteral("This clip is in Dropbox, and Dropbox signed out. Reconnect it in Footage → Dropbox to watch it.")},
        {"a link's own failure", Kind::dropboxLink, std::make_exception_ptr(DropboxFailure(K::linkGone)),
         DropboxFailure::userTextOf(K::linkGone)},
        {"locked", Kind::dropbox, std::make_exception_ptr(DropboxFailure(K::locked)), DropboxFailure::userTextOf(K::locked)},
        {"gone from a link", Kind::dropboxLink, std::make_exception_ptr(DropboxFailure(K::notFound)),
         QStringLiteral("This video isn't in the link any more.")},
        {"gone from a folder", Kind::dropbox, std::make_exception_ptr(DropboxFailure(K::notFound)),
         QStringLiteral("Dropbox couldn't play it: ") + DropboxFailure::userTextOf(K::notFound)},
        {"http 404", Kind::dropboxLink, std::make_exception_ptr(DropboxFailure::http(404)),
         QStringLiteral("Dropbox couldn't play it: ") + DropboxFailure::userTextOf(K::http, 404)},
        {"http 503", Kind::dropbox, std::make_exception_ptr(DropboxFailure::http(503)),
         QStringLiteral("Dropbox couldn't play it: ") + DropboxFailure::userTextOf(K::http, 503)},
        {"fragmented", Kind::dropbox,
         std::make_exception_ptr(DropboxMoment::Failure(DropboxMoment::Failure::Case::fragmented)),
         QStringLiteral("A streaming-format video can't be played from Dropbox without downloading it. Open it on ") +
             site + QStringLiteral(" to watch it.")},
        {"too big", Kind::dropbox, std::make_exception_ptr(DropboxMoment::Failure(DropboxMoment::Failure::Case::tooBig)),
         QStringLiteral("Sonark can't play this video from Dropbox. Open it on ") + site + QStringLiteral(" to watch it.")},
        {"a network time-out", Kind::dropbox, std::make_exception_ptr(NetworkFailure(NetworkFailure::Code::timedOut)),
         unreachable},
        {"a reader failure", Kind::dropbox,
         std::make_exception_ptr(RemoteAudio::Failure::of(RemoteAudio::Failure::Case::truncated)), unreachable},
        {"no place", Kind::videoFolder, std::make_exception_ptr(std::runtime_error("no such file")), notHere},
        {"no error at all", Kind::videoFolder, nullptr, notHere},
    };
    for (const Case& c : cases) {
        Clip clip;
        clip.sourceKind = c.kind;
        EXPECT_EQ(dropboxPlayText(clip, c.error), c.text) << c.what;
    }
    EXPECT_EQ(site, "www.dropbox.com");
}

}  // namespace
}  // namespace sonark
