// Crash reports: the capture's raw files become reports, and reports become
// ledger records, with the edges of reading one (another program, bug types,
// exception backtraces, failing threads out of range, unknown images, long
// symbols, missing ids, fractional dates) and of scanning the folder.

#include "CrashRecords.h"
#include "fuzz/CrashReportSeeds.h"

#include "diagnostics/CrashConversion.h"
#include "diagnostics/CrashLedger.h"
#include "diagnostics/CrashReportReader.h"

#include "support/TempDir.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

#include <functional>

namespace sonark {
namespace {

// The tests pass this to the reader as the program's own bundle, and the header below carries the
// same text; a report with another one gives no record.
const QString bundle = QStringLiteral("org.example.sonark");
// This is 2025-12-06T05:46:40Z. The readers get it as an argument, so file ages and the fallback
// date do not depend on the clock of the machine.
constexpr double readAt = 1765000000;  // the moment of reading

// The header's timestamp names the same second as the body's captureTime. The slice_uuid differs
// from the uuid of the program's image in the body, so a test can tell which of the two ended up
// in the record's binary.
QJsonObject reportHeader() {
    return QJsonObject{{"bundleID", bundle},      {"bug_type", "309"},
                       {"incident_id", "INC-1"},  {"timestamp", "2025-03-01 09:30:12.00 +0000"},
                       {"app_version", "1.4"},    {"build_version", "812"},
                       {"os_version", "Debian GNU/Linux 12 (6.1.0)"},
                       {"slice_uuid", "slice"},   {"mode", "app"}};
}

// Thread 1 is the failing one. Its top frame lies in libc and the next two in the program's image,
// so the own frame has to be searched for and is not simply the first.
QJsonObject reportBody() {
    const QJsonArray images{
        QJsonObject{{"name", "libc.so.6"}, {"uuid", "c0ffee"}, {"path", "/usr/lib/x86_64-linux-gnu/libc.so.6"}},
        QJsonObject{{"name", "Sonark"}, {"uuid", "0wn"}, {"path", "/opt/sonark/bin/sonark"}},
    };
    const QJsonArray frames{
        QJsonObject{{"imageIndex", 0}, {"imageOffset", 0x1234}},
        QJsonObject{{"imageIndex", 1}, {"imageOffset", 0x00ff}},
        QJsonObject{{"imageIndex", 1}, {"imageOffset", 0x0a00}},
    };
    return QJsonObject{
        {"captureTime", "2025-03-01 10:30:12.34 +0100"},
        {"incident", "BODY-INC"},
        {"pid", 4242},
        {"procLaunch", "2025-03-01 08:30:00.00 +0000"},
        {"usedImages", images},
        {"threads", QJsonArray{QJsonObject{{"name", "other"}},
                               QJsonObject{{"name", "probe-main"}, {"triggered", true}, {"frames", frames}}}},
        {"faultingThread", 1},
        {"exception", QJsonObject{{"type", "SIGSEGV"}, {"subtype", "SEGV_MAPERR at 0x10"}}},
    };
}

// Compact JSON has no line break, so the first newline ends the header even though the indented
// body has many. Tests that cut a report apart search for that newline.
QByteArray reportBytes(const QJsonObject& header, const QJsonObject& body) {
    return QJsonDocument(header).toJson(QJsonDocument::Compact) + '\n' + QJsonDocument(body).toJson();
}

// The name is the report's file name: it ends up in reportFile and serves as the last resort for
// the id.
std::optional<CrashSummary> readReport(const QJsonObject& header, const QJsonObject& body,
                                       const QString& name = QStringLiteral("Sonark-1.report")) {
    return CrashSummary::fromReport(reportBytes(header, body), name, bundle, readAt);
}

TEST(ReadReport, FullReportGivesEveryField) {
    const auto s = readReport(reportHeader(), reportBody());
    ASSERT_TRUE(s);
    EXPECT_EQ(s->id, "ips-INC-1");
    EXPECT_EQ(s->kind, CrashSummary::Kind::crash);
    EXPECT_EQ(s->source, CrashSummary::Source::crashReport);
    // Both dates in the report fall on this second, and the fraction .34 must not survive, as the
    // record is compared with whole seconds.
    EXPECT_EQ(s->date, QDateTime::fromString("2025-03-01T09:30:12Z", Qt::ISODate).toSecsSinceEpoch());
    EXPECT_EQ(s->version, "1.4");
    EXPECT_EQ(s->build, "812");
    EXPECT_EQ(s->os, "Debian GNU/Linux 12 (6.1.0)");
    EXPECT_EQ(s->pid, 4242);
    EXPECT_EQ(s->launched, QDateTime::fromString("2025-03-01T08:30:00Z", Qt::ISODate).toSecsSinceEpoch());
    // The exception's subtype was "SEGV_MAPERR at 0x10"; the address and the word before it are
    // dropped, so crashes that differ only in the address get the same reason.
    EXPECT_EQ(s->reason, "SIGSEGV · SEGV_MAPERR");
    EXPECT_EQ(s->thread, "probe-main");
    EXPECT_EQ(s->frames, (QStringList{"libc.so.6 +0x1234", "Sonark +0xff", "Sonark +0xa00"}));
    EXPECT_EQ(s->binary, "0wn");
    // The first frame from the program's own image, written without the space that the frame list
    // has. The libc frame above it is skipped, and binary is the uuid of that same image.
    EXPECT_EQ(s->ownFrame, "Sonark+0xff");
    EXPECT_EQ(s->reportFile, "Sonark-1.report");
    EXPECT_TRUE(s->journal.isEmpty());
    EXPECT_FALSE(s->duringTests);
    EXPECT_FALSE(s->answered);
}

// One change to a good report and what it does to the record.
struct ReportEdge {
    const char* name;
    std::function<void(QJsonObject& header, QJsonObject& body)> change;
    std::function<void(const std::optional<CrashSummary>&)> check;
};

class ReadReportEdges : public ::testing::TestWithParam<ReportEdge> {};

// Header and body are built anew for each case, so one case's edits cannot reach the next.
TEST_P(ReadReportEdges, Holds) {
    QJsonObject header = reportHeader(), body = reportBody();
    GetParam().change(header, body);
    GetParam().check(readReport(header, body));
}

void noRecord(const std::optional<CrashSummary>& s) { EXPECT_FALSE(s.has_value()); }

// Qt's JSON getters hand out copies, so the changed thread has to be stored in the array and the
// array in the body. Leaving out either step would lose the new frames without an error. Index 1
// is the thread that faultingThread names.
void setFrames(QJsonObject& body, const QJsonArray& frames) {
    QJsonArray threads = body["threads"].toArray();
    QJsonObject t = threads[1].toObject();
    t["frames"] = frames;
    threads[1] = t;
    body["threads"] = threads;
}

// Each entry's name becomes part of the test's name through the last argument, so names must be
// unique and free of spaces and punctuation. Each case changes the good report in one respect and
// checks the fields which that touches.
INSTANTIATE_TEST_SUITE_P(
    Fixtures, ReadReportEdges,
    ::testing::Values(
        ReportEdge{"AnotherBundle", [](QJsonObject& h, QJsonObject&) { h["bundleID"] = "org.example.other"; },
                   noRecord},
        ReportEdge{"BugTypeAsNumber", [](QJsonObject& h, QJsonObject&) { h["bug_type"] = 309; },
                   [](const auto& s) { EXPECT_TRUE(s.has_value()); }},
        ReportEdge{"OtherBugType", [](QJsonObject& h, QJsonObject&) { h["bug_type"] = "288"; }, noRecord},
        ReportEdge{"NoBugType", [](QJsonObject& h, QJsonObject&) { h.remove("bug_type"); }, noRecord},
        ReportEdge{"ExceptionBacktrace",
                   [](QJsonObject&, QJsonObject& b) {
                       // One frame at 0x42 in the program's image. It has to replace the failing
                       // thread's three frames, which stay in the body.
                       b["lastExceptionBacktrace"] = QJsonArray{QJsonObject{{"imageIndex", 1}, {"imageOffset", 0x42}}};
                   },
                   [](const auto& s) {
                       ASSERT_TRUE(s);
                       EXPECT_EQ(s->frames, QStringList{"Sonark +0x42"});
                       // The backtrace does not belong to a listed thread, so this fixed text
                       // takes the place of the name "probe-main".
                       EXPECT_EQ(s->thread, "where the exception was thrown");
                       EXPECT_EQ(s->ownFrame, "Sonark+0x42");
                   }},
        ReportEdge{"EmptyExceptionBacktraceTakesTheThreadAndItsQueue",
                   [](QJsonObject&, QJsonObject& b) {
                       // An empty backtrace counts as none: the reader goes back to the failing
                       // thread and its three frames.
                       b["lastExceptionBacktrace"] = QJsonArray{};
                       QJsonArray threads = b["threads"].toArray();
                       QJsonObject t = threads[1].toObject();
                       // The thread now has both a name and a queue, and the record is expected to
                       // carry the queue.
                       t["queue"] = "com.example.queue";
                       threads[1] = t;
                       b["threads"] = threads;
                   },
                   [](const auto& s) {
                       ASSERT_TRUE(s);
                       EXPECT_EQ(s->frames.size(), 3);
                       EXPECT_EQ(s->thread, "com.example.queue");
                   }},
        ReportEdge{"FaultingThreadEqualToTheCount", [](QJsonObject&, QJsonObject& b) { b["faultingThread"] = 2; },
                   [](const auto& s) {
                       // The body has threads 0 and 1, so 2 is one past the end. Thread 1 is still
                       // marked as triggered, but the reader must not fall back on it, and the
                       // record survives without frames.
                       ASSERT_TRUE(s);
                       EXPECT_TRUE(s->frames.isEmpty());
                       EXPECT_FALSE(s->thread.has_value());
                       EXPECT_FALSE(s->ownFrame.has_value());
                       // With no own frame there is no image to take the uuid from, so the
                       // header's slice_uuid is used although the program's image is still listed.
                       EXPECT_EQ(s->binary, "slice");
                   }},
        ReportEdge{"FaultingThreadNegative", [](QJsonObject&, QJsonObject& b) { b["faultingThread"] = -1; },
                   [](const auto& s) {
                       // A negative index has to be refused like one that is too large; used as it
                       // is, it would read before the start of the array.
                       ASSERT_TRUE(s);
                       EXPECT_TRUE(s->frames.isEmpty());
                       EXPECT_FALSE(s->thread.has_value());
                   }},
        ReportEdge{"ImageIndexOutOfRangeIsUnknownAndNeverOwn",
                   [](QJsonObject&, QJsonObject& b) {
                       // Index 7 is beyond the two images, and the second frame has no index at
                       // all. Reading the missing index as 0 would wrongly name libc.so.6, so both
                       // must come out as unknown while keeping their offsets.
                       setFrames(b, QJsonArray{QJsonObject{{"imageIndex", 7}, {"imageOffset", 0xbeef}},
                                               QJsonObject{{"imageOffset", 0x10}}});
                   },
                   [](const auto& s) {
                       ASSERT_TRUE(s);
                       EXPECT_EQ(s->frames, (QStringList{"??? +0xbeef", "??? +0x10"}));
                       EXPECT_FALSE(s->ownFrame.has_value());
                   }},
        ReportEdge{"LongSymbolAndSourcePosition",
                   [](QJsonObject&, QJsonObject& b) {
                       // The symbol is one character over the limit of 160, the shortest that gets
                       // cut. The other frame has a symbol and a source position, of which the
                       // directories must not be kept.
                       setFrames(b, QJsonArray{QJsonObject{{"imageIndex", 0}, {"symbol", QString(161, u'x')}},
                                               QJsonObject{{"imageIndex", 1},
                                                           {"imageOffset", 0x20},
                                                           {"symbol", "scan()"},
                                                           {"sourceFile", "/home/dev/src/Scan.cpp"},
                                                           {"sourceLine", 12}}});
                   },
                   [](const auto& s) {
                       ASSERT_TRUE(s);
                       EXPECT_EQ(s->frames,
                                 (QStringList{QString(160, u'x') + QChar(0x2026), "scan() · Scan.cpp:12"}));
                       // A frame with a symbol prints that instead of image and offset, but the
                       // own frame is still built from image and offset, here 0x20.
                       EXPECT_EQ(s->ownFrame, "Sonark+0x20");
                   }},
        ReportEdge{"NoIncidentIdTakesTheBodys", [](QJsonObject& h, QJsonObject&) { h.remove("incident_id"); },
                   [](const auto& s) {
                       ASSERT_TRUE(s);
                       // The id is the prefix "ips-" and an incident id. The header's comes first,
                       // then the body's, and then, as the next case shows, the file name with its
                       // extension.
                       EXPECT_EQ(s->id, "ips-BODY-INC");
                   }},
        ReportEdge{"NoIncidentAtAllTakesTheFileName",
                   [](QJsonObject& h, QJsonObject& b) {
                       h.remove("incident_id");
                       b.remove("incident");
                   },
                   [](const auto& s) {
                       ASSERT_TRUE(s);
                       EXPECT_EQ(s->id, "ips-Sonark-1.report");
                   }},
        ReportEdge{"NoDatesTakesTheMomentOfReading",
                   [](QJsonObject& h, QJsonObject& b) {
                       h.remove("timestamp");
                       // A date that cannot be read counts as missing. With the header's timestamp
                       // gone as well, the moment of reading is what is left.
                       b["captureTime"] = "yesterday";
                   },
                   [](const auto& s) {
                       ASSERT_TRUE(s);
                       EXPECT_EQ(s->date, readAt);
                   }},
        ReportEdge{"TestRunFromTheHeadersMode", [](QJsonObject& h, QJsonObject&) { h["mode"] = "tests"; },
                   [](const auto& s) {
                       ASSERT_TRUE(s);
                       EXPECT_TRUE(s->duringTests);
                   }},
        ReportEdge{"TerminationWithoutException",
                   [](QJsonObject&, QJsonObject& b) {
                       b.remove("exception");
                       // Without an exception the termination's indicator gives the first half of
                       // the reason and a message from asi the second.
                       b["termination"] = QJsonObject{{"indicator", "uncaught std::runtime_error"}};
                       b["asi"] = QJsonObject{
                           {"libc", QJsonArray{"nothing here", "Fatal error: cannot open \"My Song.wav\"\nmore"}}};
                   },
                   [](const auto& s) {
                       ASSERT_TRUE(s);
                       // The message "nothing here" is passed over. The chosen one ends where the
                       // quoted file name starts, with an ellipsis in its place, and its second
                       // line is dropped.
                       EXPECT_EQ(s->reason, "uncaught std::runtime_error · Fatal error: cannot open …");
                   }},
        ReportEdge{"NoBody", [](QJsonObject&, QJsonObject& b) { b = QJsonObject(); },
                   [](const auto& s) { EXPECT_TRUE(s.has_value()); }},
        ReportEdge{"ImagesOfAnotherType", [](QJsonObject&, QJsonObject& b) { b["usedImages"] = "none"; },
                   [](const auto& s) {
                       // A usedImages that is not an array reads as an empty list. The frames keep
                       // their offsets but have no image, so none is the program's own and binary
                       // falls back on the header.
                       ASSERT_TRUE(s);
                       EXPECT_EQ(s->frames, (QStringList{"??? +0x1234", "??? +0xff", "??? +0xa00"}));
                       EXPECT_EQ(s->binary, "slice");
                   }}),
    [](const auto& info) { return std::string(info.param.name); });

// In turn: no bytes, one line without a body, the good header alone, a header that is an array, a
// body that is an array, and a body cut off in mid-object. An empty body object, by contrast, is
// accepted in the NoBody case above.
TEST(ReadReport, BytesThatAreNoReport) {
    const QByteArray good = reportBytes(reportHeader(), reportBody());
    for (const QByteArray& bytes : {QByteArray(), QByteArray("{}"), good.left(good.indexOf('\n')),
                                    QByteArray("[1]\n{}"), good.left(good.indexOf('\n') + 1) + "[]",
                                    good.left(good.indexOf('\n') + 1) + "{\"pid\":"})
        EXPECT_FALSE(CrashSummary::fromReport(bytes, "x", bundle, readAt)) << bytes.left(40).toStdString();
}

// The offset is taken away to reach UTC: 09:30:12 at +0100 is 08:30:12Z, and at -0800 it is
// 17:30:12Z. The fraction is optional and dropped.
TEST(ReportDate, ReadsTheFixedFormat) {
    EXPECT_EQ(reportDate("2025-03-01 09:30:12.34 +0100"),
              QDateTime::fromString("2025-03-01T08:30:12Z", Qt::ISODate).toSecsSinceEpoch());
    EXPECT_EQ(reportDate("2025-03-01 09:30:12 -0800"),
              QDateTime::fromString("2025-03-01T17:30:12Z", Qt::ISODate).toSecsSinceEpoch());
    // The near misses are the ISO form, a day that February lacks, a missing zone, hour 25 and a
    // zone without its minutes. Each must give no date rather than a shifted one.
    for (const char* bad : {"", "2025-03-01T09:30:12Z", "2025-02-30 09:30:12 +0000", "2025-03-01 09:30:12",
                            "2025-03-01 25:30:12 +0000", "2025-03-01 09:30:12 +01"})
        EXPECT_FALSE(reportDate(bad)) << bad;
}

TEST(ReportReason, ExceptionSignalSubtypeAndAddresses) {
    EXPECT_EQ(reportReason(QJsonObject{{"exception", QJsonObject{{"type", "EXC_BAD_ACCESS"},
                                                                 {"signal", "SIGSEGV"},
                                                                 {"subtype", "KERN_INVALID_ADDRESS at 0x10"}}}}),
              "EXC_BAD_ACCESS (SIGSEGV) · KERN_INVALID_ADDRESS");
    // Nothing is left of this subtype once the address is gone, and there is no type either, so
    // the bare word stands in. Without any exception or termination there is no reason at all.
    EXPECT_EQ(reportReason(QJsonObject{{"exception", QJsonObject{{"subtype", "0x1 at"}}}}), "Exception");
    EXPECT_FALSE(reportReason(QJsonObject{}));
}

// Report files in a folder, dated as given.
class ReportFolder : public ::testing::Test {
protected:
    test::TempDir temp;
    // By default the file is a minute old at the moment of reading. A failed write is reported
    // here but ends just this helper, not the test that called it.
    void put(const QString& name, const QByteArray& bytes, double modified = readAt - 60) {
        ASSERT_TRUE(test::writeDated(temp.file(name), bytes, modified));
    }
    // Only the incident and the capture time differ from the good report. Pid and launch time stay
    // the same, so files made here describe one and the same run unless a test edits them. The
    // default date is six days before readAt, recent enough to be kept.
    static QByteArray dated(const char* incident, const char* captured = "2025-11-30 09:30:12.00 +0000") {
        QJsonObject h = reportHeader(), b = reportBody();
        h["incident_id"] = incident;
        b["captureTime"] = captured;
        return reportBytes(h, b);
    }
};

TEST_F(ReportFolder, ScanTakesOursInNameOrderFirstOfARunWins) {
    // Written before the "a" file on purpose: if the scan went by the order of writing or listing
    // instead of by name, B would win.
    put("Sonark-b.report", dated("B"));
    put("Sonark-a.report", dated("A"));  // the same run (pid, launch): the first by name stays
    put("Other-c.report", dated("C"));
    put("Sonark-d.ips", dated("D"));
    put("Sonark-e.report", dated("E"), readAt - 31 * 86400);  // the file is too old
    put("Sonark-f.report", dated("F", "2025-01-01 00:00:00 +0000"));  // the record is too old
    put(".Sonark-g.report", dated("G"));
    CrashLedger ledger;
    EXPECT_EQ(CrashLedger::scanReports(temp.path(), ledger, readAt, false, bundle), 1);
    ASSERT_EQ(ledger.reports.size(), 1);
    EXPECT_EQ(ledger.reports.first().id, "ips-A");
    EXPECT_FALSE(ledger.reports.first().answered);
    // Found again: refused by its id.
    EXPECT_EQ(CrashLedger::scanReports(temp.path(), ledger, readAt, false, bundle), 0);
}

TEST_F(ReportFolder, FreshLedgerAndTestRunsStoreAnswered) {
    put("Sonark-a.report", dated("A"));
    CrashLedger fresh;
    // The fourth argument says that the ledger is fresh. What the scan finds then is stored as
    // answered, unlike in the test above, which passes false.
    EXPECT_EQ(CrashLedger::scanReports(temp.path(), fresh, readAt, true, bundle), 1);
    EXPECT_TRUE(fresh.reports.first().answered);

    QJsonObject h = reportHeader(), b = reportBody();
    h["mode"] = "tests";
    b["captureTime"] = "2025-11-30 09:30:12.00 +0000";
    // This replaces the first file, now as a test run. It needs a ledger of its own, since the
    // first one already holds a report with this pid and launch and would refuse it.
    put("Sonark-a.report", reportBytes(h, b));
    CrashLedger later;
    EXPECT_EQ(CrashLedger::scanReports(temp.path(), later, readAt, false, bundle), 1);
    EXPECT_TRUE(later.reports.first().answered);
}

// A folder that does not exist counts as an empty one.
TEST_F(ReportFolder, MissingFolderAddsNothing) {
    CrashLedger ledger;
    EXPECT_EQ(CrashLedger::scanReports(temp.file("none"), ledger, readAt, false, bundle), 0);
}

const QByteArray rawFixture = fuzzSeeds::rawCrashText();

TEST(RawCrash, ReadsEveryLine) {
    const auto raw = RawCrash::read(rawFixture);
    ASSERT_TRUE(raw);
    EXPECT_EQ(raw->pid, 4242);
    EXPECT_EQ(raw->signal, 11);
    EXPECT_EQ(raw->code, 1);
    EXPECT_EQ(raw->thread, "scan-read");
    EXPECT_EQ(raw->pcs, (QList<quint64>{0x55555555a010, 0x7ffff7e21234, 0x555555559f00, 0x10}));
    ASSERT_EQ(raw->maps.size(), 2);
    EXPECT_EQ(raw->maps[1].path, "/usr/lib/x86_64-linux-gnu/libc.so.6");
    EXPECT_EQ(raw->images.size(), 2);
    EXPECT_TRUE(raw->complete);
    // Cut short: read as far as it goes, not complete.
    const auto cut = RawCrash::read(rawFixture.left(rawFixture.indexOf("pc 7ff")));
    // The cut falls just before the second pc line, so one address remains. A capture that broke
    // off is still worth a record, and complete is what tells the two apart.
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->pcs.size(), 1);
    EXPECT_FALSE(cut->complete);
    // No signal or another first line: nothing.
    EXPECT_FALSE(RawCrash::read(rawFixture.left(rawFixture.indexOf("signal"))));
    // A signal line alone is not enough: the first line has to match too, and the changed number
    // in it is refused.
    EXPECT_FALSE(RawCrash::read("sonark-crash 2\nsignal 11\n"));
}

TEST(RawCrash, ReportReadsBackWithOffsetsInTheirImages) {
    const auto raw = RawCrash::read(rawFixture);
    ASSERT_TRUE(raw);
    const QByteArray report = crashConversion::report(*raw, bundle);
    // The converter has to keep the layout the reader relies on: everything before the first
    // newline is the header object on its own.
    EXPECT_TRUE(QJsonDocument::fromJson(report.left(report.indexOf('\n'))).isObject());
    const auto s = CrashSummary::fromReport(report, "Sonark-x.report", bundle, readAt);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->id, "ips-6F1C1D7E-0000-4000-8000-00000000ABCD");
    EXPECT_EQ(s->reason, "SIGSEGV · SEGV_MAPERR");
    EXPECT_EQ(s->thread, "scan-read");
    EXPECT_EQ(s->date, 1764999999);
    EXPECT_EQ(s->launched, 1764990000);
    // PC − mapping start + file offset.
    EXPECT_EQ(s->frames, (QStringList{"Sonark +0x4010", "libc.so.6 +0x49234", "Sonark +0x3f00", "??? +0x10"}));
    EXPECT_EQ(s->ownFrame, "Sonark+0x4010");
    EXPECT_EQ(s->binary, "0123abcd");
    EXPECT_FALSE(s->duringTests);
}

TEST(RawCrash, UncaughtExceptionIsTheSecondWordAndTheTermination) {
    const auto raw = RawCrash::read(fuzzSeeds::rawUncaughtText());
    ASSERT_TRUE(raw);
    const QByteArray report = crashConversion::report(*raw, bundle);
    const auto s = CrashSummary::fromReport(report, "Sonark-x.report", bundle, readAt);
    ASSERT_TRUE(s);
    // For an uncaught exception its type takes the place that the signal code's name has in the
    // test above.
    EXPECT_EQ(s->reason, "SIGABRT · uncaught std::runtime_error");
    // The body is read here directly, since the reason shows the same words whether they came from
    // the exception or the termination.
    const QJsonObject body = QJsonDocument::fromJson(report.mid(report.indexOf('\n') + 1)).object();
    EXPECT_EQ(body["termination"].toObject()["indicator"].toString(), "uncaught std::runtime_error");
}

// Positive codes depend on the signal: code 2 is SEGV_ACCERR for 11 but BUS_ADRERR for 7. Zero and
// negative codes tell who sent the signal and read the same for any of them. An unknown code keeps
// its number.
TEST(CrashConversion, WordsOfSignalCodesAndTypes) {
    EXPECT_EQ(crashConversion::signalCodeName(11, 1), "SEGV_MAPERR");
    EXPECT_EQ(crashConversion::signalCodeName(11, 2), "SEGV_ACCERR");
    EXPECT_EQ(crashConversion::signalCodeName(7, 2), "BUS_ADRERR");
    EXPECT_EQ(crashConversion::signalCodeName(8, 1), "FPE_INTDIV");
    EXPECT_EQ(crashConversion::signalCodeName(6, -6), "SI_TKILL");
    EXPECT_EQ(crashConversion::signalCodeName(6, 0), "SI_USER");
    EXPECT_EQ(crashConversion::signalCodeName(11, 99), "code 99");
    // Type names come in the mangled form of the C++ ABI: St stands for std:: and 13 is the length
    // of runtime_error. Text that does not demangle comes back unchanged.
    EXPECT_EQ(crashConversion::demangledType("St13runtime_error"), "std::runtime_error");
    EXPECT_EQ(crashConversion::demangledType("i"), "int");
    EXPECT_EQ(crashConversion::demangledType("not a type!"), "not a type!");
}

TEST(CrashConversion, FolderTurnsRawIntoReportsAndSetsBadOnesAside) {
    test::TempDir temp;
    auto put = [&](const QString& name, const QByteArray& bytes, double modified) {
        ASSERT_TRUE(test::writeDated(temp.file(name), bytes, modified));
    };
    // Four files, four fates: a good raw file becomes a report, an unreadable one is renamed to
    // .bad, and the two that are 31 days old are removed. The returned count covers the converted
    // one alone.
    put("Sonark-2025-12-06-054639-4242.raw", rawFixture, readAt - 100);
    put("Sonark-2025-12-06-054640-4243.raw", "garbage", readAt - 100);
    put("Sonark-2025-10-01-000000-1.bad", "old", readAt - 31 * 86400);
    put("Sonark-2025-10-01-000000-2.report", "old", readAt - 31 * 86400);
    EXPECT_EQ(crashConversion::convertFolder(temp.path(), bundle, readAt), 1);
    EXPECT_EQ(QDir(temp.path()).entryList(QDir::Files, QDir::Name),
              (QStringList{"Sonark-2025-12-06-054639-4242.report", "Sonark-2025-12-06-054640-4243.bad"}));
    // In Qt's permission flags 0x0077 covers the group and all others, so the report must be open
    // to its owner only.
    EXPECT_EQ(QFile::permissions(temp.file("Sonark-2025-12-06-054639-4242.report")) & 0x0077, 0);
    // The bad file ages out with its own date, kept from the raw file; the
    // report just written is dated now.
    EXPECT_EQ(crashConversion::convertFolder(temp.path(), bundle, readAt + 31 * 86400), 0);
    EXPECT_EQ(QDir(temp.path()).entryList(QDir::Files), QStringList{"Sonark-2025-12-06-054639-4242.report"});
}

}  // namespace
}  // namespace sonark
