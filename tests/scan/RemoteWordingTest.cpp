/*
 * Checks how a failed remote read is put into words and sorted. Each failure is wrapped as an
 * exception pointer and handed to three functions, which say whether it will pass, which text
 * stays on its source, and which short code the journal gets. A second test checks the line shown
 * while the connection to Dropbox is quiet, in two locales.
 */
#include "scan/ScanFailures.h"

#include "core/DropboxFailure.h"
#include "core/NetworkFailure.h"
#include "core/RemoteAudioFailure.h"
#include "core/WholeSpan.h"
#include "support/QtPrint.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QLocale>
#include <QRegularExpression>

using namespace sonark;
using namespace sonark::ScanWording;

namespace {

using RA = RemoteAudio::Failure;

// Wraps an error so that its concrete type is kept. The functions under test take only an
// exception pointer, so that type is all they have to tell a Dropbox failure from a network one.
template <class E>
std::exception_ptr err(E e) {
    return std::make_exception_ptr(std::move(e));
}

// Shared by both kinds of remote failure, so a change of wording has to reach each of them.
const QString stoppedAnswering =
    QStringLiteral("Dropbox stopped answering mid-scan. Scan again in a few minutes: the rest is read then.");

}  // namespace

// Which remote failures pass, what they put on their source and how the
// journal names them.
TEST(RemoteWording, PassingLastingAndCodes) {
    // Passing and lasting are judged separately. No row has both, and some, such as a 404, have
    // neither: those concern the one video and say nothing of its source.
    struct Row {
        const char* name;
        std::exception_ptr error;
        bool passing;
        std::optional<QString> lasting;
        QString code;
    };
    // The same status can get different codes: 503 is http503 from the audio reader but http5xx
    // from Dropbox itself. Network failures carry their number, as in Network.28 for a timeout,
    // and an error of no known kind ends as Error.0. A cancelled request is the one network
    // failure here that does not pass.
    const std::vector<Row> rows{
        {"http 429", err(RA::http(429)), true, std::nullopt, "http429"},
        {"http 503", err(RA::http(503)), true, std::nullopt, "http503"},
        {"http 404", err(RA::http(404)), false, std::nullopt, "http404"},
        {"offline", err(RA::offline("You are offline.")), false, QStringLiteral("You are offline."), "offline"},
        {"deferred", err(RA::deferred(40)), false, std::nullopt, "deferred"},
        {"not a movie", err(RA::of(RA::Case::notMovie)), false, std::nullopt, "notMovie"},
        {"multi-range", err(RA::of(RA::Case::multiRangeUnsupported)), false, std::nullopt, "multiRange"},
        {"too big", err(RA::tooBig(9)), false, std::nullopt, "tooBig"},
        {"not resolved", err(NetworkFailure(NetworkFailure::Code::notResolved)), true, std::nullopt, "Network.6"},
        {"cannot connect", err(NetworkFailure(NetworkFailure::Code::cannotConnect)), true, std::nullopt, "Network.7"},
        {"timed out", err(NetworkFailure(NetworkFailure::Code::timedOut)), true, std::nullopt, "Network.28"},
        {"TLS failed", err(NetworkFailure(NetworkFailure::Code::tlsFailed)), true, std::nullopt, "Network.35"},
        {"connection lost", err(NetworkFailure(NetworkFailure::Code::connectionLost)), true, std::nullopt,
         "Network.56"},
        {"cancelled", err(NetworkFailure(NetworkFailure::Code::cancelled)), false, std::nullopt, "Network.42"},
        {"Dropbox 429", err(DropboxFailure::http(429)), true, std::nullopt, "http429"},
        {"Dropbox 503", err(DropboxFailure::http(503)), true, std::nullopt, "http5xx"},
        {"Dropbox 404", err(DropboxFailure::http(404)), false, std::nullopt, "http404"},
        {"Dropbox bad response", err(DropboxFailure(DropboxFailure::Kind::badResponse)), true, std::nullopt,
         "badResponse"},
        {"Dropbox signed out", err(DropboxFailure(DropboxFailure::Kind::notConnected)), false,
         QStringLiteral("Dropbox signed out mid-scan. Reconnect it in Footage → Dropbox and the scan carries on: what "
                        "was read stays found."),
         "notConnected"},
        {"Dropbox link gone", err(DropboxFailure(DropboxFailure::Kind::linkGone)), false,
         DropboxFailure::userTextOf(DropboxFailure::Kind::linkGone), "linkGone"},
        {"Dropbox not found", err(DropboxFailure(DropboxFailure::Kind::notFound)), false, std::nullopt, "notFound"},
        {"whole span", err(WholeSpan::Next(10, 2)), false, std::nullopt, "wholeSpan"},
        {"local error", err(std::runtime_error("disk")), false, std::nullopt, "Error.0"},
    };
    // One pointer serves all three calls, so none of them may use it up.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(isTransientFailure(r.error), r.passing);
        EXPECT_EQ(lastingFailureText(r.error), r.lasting);
        EXPECT_EQ(failureCode(r.error), r.code);
    }
    // A passing failure's own source text is there, but never handed on as lasting.
    EXPECT_EQ(RA::http(503).sourceProblem(), stoppedAnswering);
    EXPECT_EQ(RA::http(429).sourceProblem(), stoppedAnswering);
    EXPECT_EQ(RA::http(404).sourceProblem(), std::nullopt);
    EXPECT_EQ(DropboxFailure::http(500).sourceProblem(), stoppedAnswering);
}

// The quiet line writes two times of day in the locale's short style; some
// locales put a narrow no-break space before AM/PM, so that is not pinned.
TEST(RemoteWording, QuietLineUsesTheLocalesShortTime) {
    // The default locale belongs to the whole process. It is saved here and put back before the
    // checks, so later tests are not affected.
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // Built from local time and written out as local time again, so the expected 14:05 does not
    // depend on the machine's time zone.
    const double since = QDateTime(QDate(2026, 3, 1), QTime(14, 5)).toSecsSinceEpoch();
    // The second time is 120 s after the first, which turns 2:05 into 2:07.
    const QString line = dropboxQuietLine(since, since + 120);
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const QString german = dropboxQuietLine(since, since + 120);
    QLocale::setDefault(before);

    const QRegularExpression english(QStringLiteral(
        "^The connection to Dropbox stopped answering at 2:05[\\s\\x{202F}]?PM · trying again at 2:07[\\s\\x{202F}]?PM$"));
    // The actual line is printed on a mismatch, since a failed pattern match alone would not show
    // it.
    EXPECT_TRUE(english.match(line).hasMatch()) << line.toStdString();
    EXPECT_EQ(german, QStringLiteral("The connection to Dropbox stopped answering at 14:05 · trying again at 14:07"));
}
