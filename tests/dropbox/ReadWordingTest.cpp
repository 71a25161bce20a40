// How failed remote reads are told and treated: lasting texts by case (the
// woven text only once the multi-range state is known), the short codes of
// the journal, retries and stale links.
#include "dropbox/remote/ReadWording.h"

#include "core/DropboxFailure.h"
#include "core/NetworkFailure.h"
#include "core/WholeSpan.h"
#include "footage/DropboxPorts.h"
#include "foundation/concurrency/CancellationError.h"
#include "foundation/concurrency/TimeoutError.h"

#include <gtest/gtest.h>

#include <functional>

namespace sonark::read_wording_test {

namespace RA = RemoteAudio;
using RA::Failure;
using Case = RA::FailureCase;
using dropbox::isStaleLink;
using dropbox::isWorthRetry;
namespace DA = dropbox::DropboxAudio;

// Puts the process-wide multi-range state back when it goes.
struct MultiRangeState {
    // Read when the guard is built, so the guard has to stand before the test's first
    // setDropboxMultiRange; built later, it would save and restore the test's own value.
    MultiRange saved = dropboxMultiRange();
    // Runs on each way out of the scope, a thrown exception included, so tests that follow in this
    // process don't inherit the state set here.
    ~MultiRangeState() { setDropboxMultiRange(saved); }
};

// The first pass compares exact texts with the multi-range state fixed at yes; the second holds
// the failure at tooInterleaved and varies the state instead.
TEST(ReadWording, LastingTexts) {
    MultiRangeState keep;
    // The tooInterleaved row expects a text, which is given under yes but withheld under unknown;
    // without this line the result would hang on the state the process happened to be in.
    setDropboxMultiRange(MultiRange::yes);
    const QString download = QStringLiteral("Download it to scan it.");
    struct Row {
        Failure failure;
        // Empty means the failure has no lasting text at all, as for offline, http or truncated.
        std::optional<QString> text;
    };
    // Sizes are cut to whole megabytes of 1,000,000 bytes, not rounded: 1,999,999 bytes read as 1
    // MB and 999,999 as 0 MB.
    const Row rows[] = {
        {Failure::unsupported(QStringLiteral("compressed index")),
         "Sonark can't read this video's sound from Dropbox (compressed index). Download it to scan it."},
        {Failure::corrupt(QStringLiteral("stsz")), "This video looks damaged in Dropbox (stsz)."},
        {Failure::tooBig(1'999'999),
         "This video's sound alone is 1 MB, more than Sonark reads from Dropbox. Download it to scan it."},
        {Failure::tooBig(999'999),
         "This video's sound alone is 0 MB, more than Sonark reads from Dropbox. Download it to scan it."},
        {Failure::of(Case::notMovie), "Not a video Sonark can read from Dropbox. Download it to scan it."},
        {Failure::of(Case::fragmented),
         "A streaming-format video: its sound can't be read from Dropbox on its own. Download it to scan it."},
        {Failure::of(Case::noAudio), "No sound in this video."},
        {Failure::of(Case::tooInterleaved),
         "Its sound and picture are woven too finely to read the sound alone from Dropbox. Download it to scan it."},
        {Failure::offline(QStringLiteral("offline")), std::nullopt},
        {Failure::http(404), std::nullopt},
        {Failure::deferred(900), std::nullopt},
        {Failure::of(Case::rangeIgnored), std::nullopt},
        {Failure::of(Case::truncated), std::nullopt},
        {Failure::of(Case::sizeChanged), std::nullopt},
        {Failure::of(Case::multiRangeUnsupported), std::nullopt},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.failure.code());
        EXPECT_EQ(DA::lastingText(r.failure), r.text);
        // A damaged movie or one without sound is no better after a download, so these two texts
        // must not offer one.
        if (r.failure.kind() == Case::corrupt || r.failure.kind() == Case::noAudio) {
            EXPECT_FALSE(DA::lastingText(r.failure)->contains(download));
        }
    }

    const Failure woven = Failure::of(Case::tooInterleaved);
    // Only unknown and failed withhold the text. The other four count as a settled answer, so the
    // text is lasting under no just as under yes.
    for (const auto& [state, lasting] : std::vector<std::pair<MultiRange, bool>>{{MultiRange::unknown, false},
                                                                                  {MultiRange::yes, true},
                                                                                  {MultiRange::no, true},
                                                                                  {MultiRange::coalesce, true},
                                                                                  {MultiRange::first, true},
                                                                                  {MultiRange::failed, false}}) {
        setDropboxMultiRange(state);
        EXPECT_EQ(DA::lastingText(woven).has_value(), lasting) << toText(state).toStdString();
    }
}

TEST(ReadWording, CodesRetriesAndStaleLinks) {
    struct Row {
        const char* what;
        // Throws rather than returns the error, so the functions under test get an exception_ptr
        // holding the concrete type, as they would from a real catch.
        std::function<void()> raise;
        QString why;
        bool retry;
        // The stale rows here are all worth a retry too, but not the other way round: http 403 is
        // both, while http 429 is retried without being stale.
        bool stale;
    };
    // The auto parameter keeps each error's own type, so the throw copies the whole object; a
    // std::exception parameter would slice it and lose the type the codes depend on.
    auto raising = [](auto error) { return std::function<void()>([error] { throw error; }); };
    // Failures that look alike part here: a TimeoutError is not retried but a NetworkFailure
    // timedOut is, and http 404 is stale and retried while DropboxFailure notFound is neither. Two
    // different cancellation types share one code.
    const Row rows[] = {
        {"cancelled", raising(CancellationError()), "cancelled", false, false},
        {"transfer aborted", raising(NetworkFailure(NetworkFailure::Code::cancelled)), "cancelled", false, false},
        {"deadline", raising(TimeoutError()), "deadline", false, false},
        {"stall", raising(TimeoutError("stall")), "stall", false, false},
        {"http 403", raising(Failure::http(403)), "http403", true, true},
        {"http 401", raising(Failure::http(401)), "http401", true, true},
        {"http 404", raising(Failure::http(404)), "http404", true, true},
        {"http 410", raising(Failure::http(410)), "http410", true, true},
        {"http 402", raising(Failure::http(402)), "http402", false, false},
        {"http 405", raising(Failure::http(405)), "http405", false, false},
        {"http 409", raising(Failure::http(409)), "http409", false, false},
        {"http 429", raising(Failure::http(429)), "http429", true, false},
        {"http 500", raising(Failure::http(500)), "http500", true, false},
        {"http 503", raising(Failure::http(503)), "http503", true, false},
        {"truncated", raising(Failure::of(Case::truncated)), "truncated", true, false},
        {"woven", raising(Failure::of(Case::tooInterleaved)), "tooInterleaved", false, false},
        {"dropbox", raising(DropboxFailure(DropboxFailure::Kind::notFound)), "notFound", false, false},
        {"whole read waits", raising(WholeSpan::Waiting(QStringLiteral("metered"))), "networkHold", false, false},
        {"time-out", raising(NetworkFailure(NetworkFailure::Code::timedOut)), "Network.28", true, false},
        {"lost", raising(NetworkFailure(NetworkFailure::Code::connectionLost)), "Network.56", true, false},
        {"refused", raising(NetworkFailure(NetworkFailure::Code::cannotConnect)), "Network.7", true, false},
        {"unresolved", raising(NetworkFailure(NetworkFailure::Code::notResolved)), "Network.6", true, false},
        {"tls", raising(NetworkFailure(NetworkFailure::Code::tlsFailed)), "Network.35", false, false},
        {"certificate", raising(NetworkFailure(NetworkFailure::Code::certificateRefused)), "Network.60", false, false},
        {"anything else", raising(std::runtime_error("boom")), "error", false, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        // Declared outside the try because the pointer keeps the exception alive after the handler
        // ends, so all three calls below examine the same object.
        std::exception_ptr error;
        try {
            r.raise();
        } catch (...) {
            error = std::current_exception();
        }
        EXPECT_EQ(DA::why(error), r.why);
        EXPECT_EQ(isWorthRetry(error), r.retry);
        EXPECT_EQ(isStaleLink(error), r.stale);
    }
    // A null pointer holds nothing to rethrow, and std::rethrow_exception on it is undefined, so
    // why() has to answer this case without rethrowing.
    EXPECT_EQ(DA::why(std::exception_ptr()), QStringLiteral("error"));
    // An int does not derive from std::exception, so handlers for that base alone would miss it;
    // the call must return false, not throw.
    EXPECT_FALSE(isWorthRetry(std::make_exception_ptr(42)));
}

}  // namespace sonark::read_wording_test
