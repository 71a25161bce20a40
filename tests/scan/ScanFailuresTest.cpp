/*
 * Pins the words and codes that failures turn into, and the time limit of a read. The ScanWording
 * functions are fed tables of inputs, with errors wrapped by std::make_exception_ptr, and their
 * results are compared letter for letter. readFailureText gives a reason and whether it is final,
 * skippedText turns a passing reason into its three-times form, and failureCode gives a short
 * code. ScanEngine::timeLimit is called without an engine or an index.
 */
#include "scan/ScanEngine.h"
#include "scan/ScanFailures.h"

#include "core/ReasonTexts.h"
#include "footage/FileError.h"
#include "foundation/concurrency/ReadFailure.h"
#include "index/SQLiteDB.h"
#include "media/MediaError.h"
#include "support/QtPrint.h"

#include <gtest/gtest.h>

#include <cerrno>

using namespace sonark;
using namespace sonark::ScanWording;

TEST(ScanWording, DurationWordsByBand) {
    // Part units are dropped, not rounded: 59.9 stays 59 s, 3599 is 59 minutes although one second
    // short of the hour, and 7199 is still an hour. A negative time is shown as 0 s.
    const std::vector<std::pair<double, QString>> rows{
        {59.9, "59 s"},         {60, "a minute"},      {119, "a minute"}, {120, "2 minutes"},
        {3599, "59 minutes"},   {3600, "an hour"},     {7199, "an hour"}, {7200, "2 hours"},
        {-4, "0 s"},
    };
    for (const auto& [seconds, words] : rows) EXPECT_EQ(durationWords(seconds), words) << seconds;
    EXPECT_EQ(tooSlowText(900.7), "Reading took over 900 s. It is tried again on the next scan.");
}

TEST(ScanWording, SkippedTextTurnsPassingReasonsIntoTheirThreeTimesForm) {
    using namespace ReasonText;
    // An empty reason is taken as interrupted. The too-long text carries a duration in the middle,
    // so it has to be known by its fixed parts and not as a whole.
    const std::vector<std::pair<QString, QString>> rows{
        {tooSlowText(15), tooSlowThreeTimes.toString()},
        {dropboxSilent.toString(), dropboxSilentThreeTimes.toString()},
        {dropboxCrawling.toString(), dropboxCrawlingThreeTimes.toString()},
        {dropboxTooLongStart.toString() + "2 hours" + dropboxTooLongEnd.toString(), dropboxTooLongThreeTimes.toString()},
        {iCloudStalled.toString(), iCloudStalledThreeTimes.toString()},
        {interrupted.toString(), interruptedThreeTimes.toString()},
        {QString(), interruptedThreeTimes.toString()},
        // Only a reason that starts so is a slow read.
        {"Oh. Reading took over 3 s.", "Oh. Reading took over 3 s."},
        {noPermissionLinux.toString(), noPermissionLinux.toString()},
    };
    for (const auto& [reason, skipped] : rows) {
        EXPECT_EQ(skippedText(reason), skipped) << qPrintable(reason);
        // Applied to its own result it must change nothing, so a reason rewritten twice keeps the
        // same text.
        EXPECT_EQ(skippedText(skippedText(reason)), skipped) << qPrintable(reason);
    }
}

TEST(ScanWording, ReadFailureTextAndWhetherItIsFinal) {
    using namespace ReasonText;
    struct Row {
        std::exception_ptr error;
        QString text;
        // True goes with damage, missing sound and an empty file, false with causes that can pass.
        bool final;
    };
    // fileReadNoSuchFile gives not found, but fileNoSuchFile falls to the interrupted text, as do
    // a SQLite failure and a thrown int. EACCES and EPERM share one text. A SourceDeadline is told
    // apart by its first argument, and of these three texts only the one for "long" shows the
    // 7200, as 2 hours.
    const std::vector<Row> rows{
        {std::make_exception_ptr(ReadFailure::unreadable("start")), damaged.toString(), true},
        {std::make_exception_ptr(ReadFailure::tooSlow(15)), tooSlowText(15), false},
        {std::make_exception_ptr(ReadFailure::noSound()), noSound.toString(), true},
        {std::make_exception_ptr(ReadFailure::cancelled()), interrupted.toString(), false},
        {std::make_exception_ptr(SourceDeadline(std::string("crawl"), 7200)), dropboxCrawling.toString(), false},
        {std::make_exception_ptr(SourceDeadline(std::string("long"), 7200)),
         dropboxTooLongStart.toString() + "2 hours" + dropboxTooLongEnd.toString(), false},
        {std::make_exception_ptr(SourceDeadline(std::nullopt, 7200)), dropboxSilent.toString(), false},
        {std::make_exception_ptr(PathRefused()), notFound.toString(), false},
        {std::make_exception_ptr(FileError(FileError::Code::fileReadNoPermission)), noPermissionLinux.toString(), false},
        {std::make_exception_ptr(FileError(FileError::Code::fileReadNoSuchFile)), notFound.toString(), false},
        {std::make_exception_ptr(FileError(FileError::Code::fileNoSuchFile)), interrupted.toString(), false},
        {std::make_exception_ptr(Placeholder(emptyFile.toString())), emptyFile.toString(), true},
        {std::make_exception_ptr(MediaError(MediaDomain::system, EACCES, "no")), noPermissionLinux.toString(), false},
        {std::make_exception_ptr(MediaError(MediaDomain::system, EPERM, "no")), noPermissionLinux.toString(), false},
        {std::make_exception_ptr(MediaError(MediaCode::decodeFailed, "bad")), damaged.toString(), true},
        {std::make_exception_ptr(MediaError(MediaCode::sourceLost, "gone")), interrupted.toString(), false},
        {std::make_exception_ptr(SQLiteDB::Failure(19, "constraint")), interrupted.toString(), false},
        {std::make_exception_ptr(42), interrupted.toString(), false},
    };
    for (const Row& row : rows) {
        const auto [text, final] = readFailureText(row.error);
        // An exception_ptr cannot be printed, so the failure code names the row when a check
        // fails.
        EXPECT_EQ(text, row.text) << qPrintable(failureCode(row.error));
        EXPECT_EQ(final, row.final) << qPrintable(failureCode(row.error));
    }
}

TEST(ScanWording, FailureCodeIsDomainDotCode) {
    // A SQLite failure keeps its own result code, 13 here. A plain std::exception ends as Error.0,
    // and a thrown value that is no exception, like the int, as Unknown.0.
    const std::vector<std::pair<std::exception_ptr, QString>> rows{
        {std::make_exception_ptr(SQLiteDB::Failure(13, "full")), "SQLite.13"},
        {std::make_exception_ptr(MediaError(MediaCode::cannotOpen, "x")), "Media.10"},
        {std::make_exception_ptr(ReadFailure::noSound()), "Read.3"},
        {std::make_exception_ptr(OpenStalled(15)), "Scan.1"},
        {std::make_exception_ptr(SourceDeadline(std::nullopt, 1)), "Scan.2"},
        {std::make_exception_ptr(PathRefused()), "Scan.3"},
        {std::make_exception_ptr(FileError(FileError::Code::fileReadNoSuchFile)), "File.260"},
        {std::make_exception_ptr(Placeholder("x")), "Scan.4"},
        {std::make_exception_ptr(std::runtime_error("x")), "Error.0"},
        {std::make_exception_ptr(42), "Unknown.0"},
    };
    for (const auto& [error, code] : rows) EXPECT_EQ(failureCode(error), code);
}

TEST(ScanWording, SourceGoneTexts) {
    // The first argument chooses between gone and silent, the second between drive and network
    // share; isSilentText has to tell gone from silent by the finished text alone.
    EXPECT_EQ(sourceGoneText(true, false), "Drive unplugged mid-scan. Plug it in and scan again: the rest is read then.");
    EXPECT_EQ(sourceGoneText(false, false),
              "The drive stopped answering mid-scan. Check it and scan again: the rest is read then.");
    EXPECT_EQ(sourceGoneText(true, true),
              "The network share went away mid-scan. Connect to it again and scan: the rest is read then.");
    EXPECT_EQ(sourceGoneText(false, true), "The network share stopped answering mid-scan. Check the connection and "
                                           "scan again: the rest is read then.");
    EXPECT_TRUE(isSilentText(sourceGoneText(false, true)));
    EXPECT_FALSE(isSilentText(sourceGoneText(true, false)));
}

TEST(ScanEngineTimeLimit, ByKindSizeAndOptions) {
    ScanEngine::Options options;
    ScanJob job;
    struct Row {
        SourceRow::Kind kind;
        qint64 size;
        bool remote;
        double openTimeout;
        std::optional<double> fetchTimeout;
        double limit;
    };
    // Without a fetchTimeout, remote reads of 100,000,000 bytes get 900 and one of 5,000,000,000
    // gets 1680. A larger openTimeout lifts the limit, 1200 over 900, while a fetchTimeout
    // replaces it even when smaller, as 40 does. The local folder gets openTimeout as it is; for
    // photos 15 is raised to 30, but 45 stays.
    const std::vector<Row> rows{
        {SourceRow::Kind::dropbox, 5'000'000'000, false, 15, std::nullopt, 1680},
        {SourceRow::Kind::dropbox, 100'000'000, false, 15, std::nullopt, 900},
        {SourceRow::Kind::dropboxLink, 100'000'000, false, 1200, std::nullopt, 1200},
        {SourceRow::Kind::dropbox, 100'000'000, false, 15, 40.0, 40},
        {SourceRow::Kind::videoFolder, 100'000'000, true, 15, std::nullopt, 900},  // online only, through Dropbox
        {SourceRow::Kind::videoFolder, 100'000'000, false, 15, std::nullopt, 15},
        {SourceRow::Kind::photos, 100, false, 15, std::nullopt, 30},
        {SourceRow::Kind::photos, 100, false, 45, std::nullopt, 45},
    };
    for (const Row& row : rows) {
        job.kind = row.kind;
        job.size = row.size;
        options.openTimeout = row.openTimeout;
        // The same options serve for all rows, so an empty fetchTimeout has to be assigned too: it
        // clears the 40 left by the fourth row.
        options.fetchTimeout = row.fetchTimeout;
        EXPECT_DOUBLE_EQ(ScanEngine::timeLimit(job, row.remote, options), row.limit) << qPrintable(toText(row.kind));
    }
}
