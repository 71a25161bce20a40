// The shareable copy of a crash report: which keys stay, how paths, threads,
// frames and free text are cut down, and which reports give no copy.

#include "diagnostics/CrashConversion.h"
#include "diagnostics/ReportRedaction.h"

#include "support/QtPrint.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace sonark {
namespace reportredactiontest {

// Builds reports as a header line and a JSON body, passes them to redactedReport and checks what
// is left, after testing the path, thread and frame helpers alone. Most whole-report tests start
// from one valid header and one full body and change a single part, so a different result comes
// from that change. The user name alice is planted in many places, so one search of the copy finds
// a leak from any of them.
const QString bundle = QStringLiteral("org.example.sonark");
const QString ell = QStringLiteral("\u2026");

// The header has to be compact: the first line feed marks where the body begins, and indented JSON
// would put one inside the header. The body may span many lines.
QByteArray reportOf(const QJsonObject& header, const QJsonObject& body) {
    return QJsonDocument(header).toJson(QJsonDocument::Compact) + '\n' + QJsonDocument(body).toJson();
}

// The bundle and the type 309 decide whether a report gets a copy at all. The host name and the
// mode are there to be dropped.
QJsonObject ourHeader() {
    return QJsonObject{{"app_name", "Sonark"},   {"bundleID", bundle},         {"bug_type", "309"},
                       {"app_version", "0.1.0"}, {"build_version", "57"},      {"mode", "app"},
                       {"os_version", "Debian"}, {"hostname", "alice-laptop"}, {"timestamp", "2025-03-01 09:30:12 +0000"}};
}

// Mixes keys that stay with keys that must go at every level: the body itself, threads, frames and
// legacyInfo. Names in quotes sit inside texts that are otherwise kept, with curly marks in the
// queue and straight ones in the indicator, so both kinds have to be scrubbed.
QJsonObject fullBody() {
    return QJsonObject{
        {"pid", 4242},
        {"procName", "Sonark"},
        {"procPath", "/home/alice/.local/opt/Sonark/bin/sonark"},
        {"userName", "alice"},
        {"faultingThread", 0},
        {"exception", QJsonObject{{"type", "SIGSEGV"}, {"subtype", "SEGV_MAPERR"}, {"address", "/home/alice"}}},
        {"termination", QJsonObject{{"code", 11}, {"indicator", "uncaught \"Holiday.mov\" error"}, {"by", "alice"}}},
        {"threads",
         QJsonArray{QJsonObject{{"id", 7},
                                {"triggered", true},
                                {"queue", "export of \u201cMy Holiday Film\u201d"},
                                {"name", "scan-read"},
                                {"registers", "x"},
                                {"frames", QJsonArray{QJsonObject{{"imageIndex", 0},
                                                                  {"imageOffset", 4096},
                                                                  {"sourceFile", "/home/alice/src/sonark/Scan.cpp"},
                                                                  {"sourceLine", 12},
                                                                  {"local", "secret"}}}}},
                    QJsonObject{{"id", 8}}}},
        {"usedImages", QJsonArray{QJsonObject{{"name", "Sonark"},
                                              {"path", "/home/alice/.local/opt/Sonark/bin/sonark"},
                                              {"uuid", "0123abcd"}},
                                  QJsonObject{{"name", "libc.so.6"}, {"path", "/usr/lib/x86_64-linux-gnu/libc.so.6"}}}},
        {"legacyInfo", QJsonObject{{"threadTriggered", QJsonObject{{"queue", "scan"}, {"other", 1}}}, {"more", 2}}},
        {"asi", QJsonObject{{"libswift", QJsonArray{"nothing here", "Fatal error: Index out of range in /home/alice/x.swift\nmore",
                                                    "Fatal error: second"}}}},
    };
}

// Parses what follows the first line feed, which works because the copy's header is a single line
// as well.
QJsonObject bodyOfCopy(const QByteArray& copy) {
    return QJsonDocument::fromJson(copy.mid(copy.indexOf('\n') + 1)).object();
}

// System paths stay whole, since they name no user. Elsewhere only the last part stays, or
// everything from Sonark on when bin or lib comes next. /usrlocal/x shows that a system folder has
// to match as a whole name and not just as the start of one.
TEST(RedactPath, Table) {
    const struct {
        const char* path;
        QString want;
    } cases[] = {
        {"/home/u/.local/opt/Sonark/lib/libQt6Core.so.6", ell + "/Sonark/lib/libQt6Core.so.6"},
        {"/opt/Sonark/bin/sonark", ell + "/Sonark/bin/sonark"},
        {"/home/u/Downloads/tool", ell + "/tool"},
        {"/home/u/Sonark/notes.txt", ell + "/notes.txt"},  // a folder named Sonark without bin or lib
        {"/", ell},
        {"", ell},
        {"/usr/lib/x86_64-linux-gnu/libc.so.6", "/usr/lib/x86_64-linux-gnu/libc.so.6"},
        {"/lib64/ld-linux-x86-64.so.2", "/lib64/ld-linux-x86-64.so.2"},
        {"/etc/ld.so.cache", "/etc/ld.so.cache"},
        {"/usrlocal/x", ell + "/x"},
    };
    for (const auto& c : cases) EXPECT_EQ(redactPath(QString::fromUtf8(c.path)), c.want) << c.path;
}

TEST(RedactThread, FramesAlwaysThereQueueScrubbed) {
    // A value of the wrong type in frames becomes an empty list, so a reader of the copy can count
    // on the key being there.
    const QJsonObject bare = redactThread(QJsonObject{{"id", 3}, {"frames", "not a list"}});
    EXPECT_EQ(bare, (QJsonObject{{"id", 3}, {"frames", QJsonArray()}}));
    const QJsonObject named = redactThread(QJsonObject{{"queue", "open \u201cWedding.mov\u201d now"}});
    // Only the quoted name goes; the words around it tell what the queue was doing and stay.
    EXPECT_FALSE(named.value("queue").toString().contains("Wedding"));
    EXPECT_TRUE(named.value("queue").toString().startsWith("open"));
}

TEST(RedactFrame, SourceFileKeepsItsName) {
    // The folders above a source file can hold a user name, so only the file name is kept. The
    // unlisted key x is dropped without an error.
    EXPECT_EQ(redactFrame(QJsonObject{{"sourceFile", "/home/u/src/Scan.cpp"}, {"symbol", "f"}, {"x", 1}}),
              (QJsonObject{{"sourceFile", "Scan.cpp"}, {"symbol", "f"}}));
}

TEST(RedactedReport, KeepsOnlyTheListedAndScrubbedParts) {
    const std::optional<QByteArray> copy = redactedReport(reportOf(ourHeader(), fullBody()), bundle);
    ASSERT_TRUE(copy);
    const QByteArray headerLine = copy->left(copy->indexOf('\n'));
    // QJsonObject writes its keys in sorted order, which is why the whole line can be compared as
    // text.
    EXPECT_EQ(headerLine, "{\"app_name\":\"Sonark\",\"app_version\":\"0.1.0\",\"bug_type\":\"309\",\"build_version\":\"57\","
                          "\"bundleID\":\"org.example.sonark\",\"os_version\":\"Debian\","
                          "\"timestamp\":\"2025-03-01 09:30:12 +0000\"}");
    // Searches header and body at once. The name went in through the host name, userName, several
    // paths, the exception's address, the termination and the fatal error text.
    EXPECT_FALSE(copy->contains("alice"));

    const QJsonObject body = bodyOfCopy(*copy);
    // keys() is sorted too. An exact list also fails when a new key slips through, which single
    // checks for absent keys would miss.
    EXPECT_EQ(body.keys(), (QStringList{"asi", "exception", "faultingThread", "legacyInfo", "pid", "procName",
                                       "procPath", "termination", "threads", "usedImages"}));
    EXPECT_EQ(body.value("procPath").toString(), ell + "/Sonark/bin/sonark");
    EXPECT_EQ(body.value("exception").toObject(), (QJsonObject{{"type", "SIGSEGV"}, {"subtype", "SEGV_MAPERR"}}));
    const QJsonObject termination = body.value("termination").toObject();
    // "by" goes as a key, whatever its value, while the indicator stays with its quoted part
    // hidden.
    EXPECT_EQ(termination.keys(), (QStringList{"code", "indicator"}));
    EXPECT_FALSE(termination.value("indicator").toString().contains("Holiday"));

    const QJsonArray threads = body.value("threads").toArray();
    ASSERT_EQ(threads.size(), 2);
    const QJsonObject first = threads[0].toObject();
    EXPECT_EQ(first.value("name").toString(), "scan-read");
    EXPECT_FALSE(first.value("queue").toString().contains("Holiday"));
    EXPECT_FALSE(first.contains("registers"));
    EXPECT_EQ(first.value("frames").toArray()[0].toObject(),
              (QJsonObject{{"imageIndex", 0}, {"imageOffset", 4096}, {"sourceFile", "Scan.cpp"}, {"sourceLine", 12}}));
    // The second thread came in without frames and still gets an empty list.
    EXPECT_EQ(threads[1].toObject(), (QJsonObject{{"id", 8}, {"frames", QJsonArray()}}));

    const QJsonArray images = body.value("usedImages").toArray();
    EXPECT_EQ(images[0].toObject().value("path").toString(), ell + "/Sonark/bin/sonark");
    EXPECT_EQ(images[1].toObject().value("path").toString(), "/usr/lib/x86_64-linux-gnu/libc.so.6");
    EXPECT_EQ(body.value("legacyInfo").toObject(),
              (QJsonObject{{"threadTriggered", QJsonObject{{"queue", "scan"}}}}));
    // Only the first fatal error line stays, up to its line's end, scrubbed.
    const QJsonArray asi = body.value("asi").toObject().value("libswift").toArray();
    // The list had three entries. The first has no fatal error and is passed over, so the choice
    // goes by text and not by position; the third is a fatal error too, but comes after one was
    // found.
    ASSERT_EQ(asi.size(), 1);
    EXPECT_TRUE(asi[0].toString().startsWith("Fatal error: Index out of range")) << asi[0].toString().toStdString();
    EXPECT_FALSE(asi[0].toString().contains("alice"));
    EXPECT_FALSE(asi[0].toString().contains("more"));
}

// One unusable part costs only its own key, and the rest of the copy is still made. This differs
// from frames inside a thread, where a wrong type gives an empty list.
TEST(RedactedReport, AsiWithoutFatalErrorAndWrongTypesLeaveTheKeyOut) {
    QJsonObject body = fullBody();
    body.insert("asi", QJsonObject{{"libswift", QJsonArray{"just a note"}}});
    body.insert("threads", "not a list");
    body.insert("procPath", 12);
    const std::optional<QByteArray> copy = redactedReport(reportOf(ourHeader(), body), bundle);
    ASSERT_TRUE(copy);
    const QJsonObject out = bodyOfCopy(*copy);
    EXPECT_FALSE(out.contains("asi"));
    EXPECT_FALSE(out.contains("threads"));
    EXPECT_FALSE(out.contains("procPath"));
}

TEST(RedactedReport, NoCopyForOtherReports) {
    QJsonObject otherBundle = ourHeader();
    otherBundle.insert("bundleID", "org.example.other");
    QJsonObject otherType = ourHeader();
    otherType.insert("bug_type", "288");
    QJsonObject numericType = ourHeader();
    // The type may be a number or a string: 309 and "309" both count as ours.
    numericType.insert("bug_type", 309);
    const QByteArray body = QJsonDocument(fullBody()).toJson();
    EXPECT_FALSE(redactedReport(reportOf(otherBundle, fullBody()), bundle));
    EXPECT_FALSE(redactedReport(reportOf(otherType, fullBody()), bundle));
    EXPECT_TRUE(redactedReport(reportOf(numericType, fullBody()), bundle));
    EXPECT_FALSE(redactedReport(QJsonDocument(ourHeader()).toJson(QJsonDocument::Compact), bundle));  // no line feed
    // An empty header is valid JSON but names no bundle. The two lines after it have a list for a
    // body and a header that is not JSON.
    EXPECT_FALSE(redactedReport("{}\n" + body, bundle));
    EXPECT_FALSE(redactedReport(QJsonDocument(ourHeader()).toJson(QJsonDocument::Compact) + "\n[1]", bundle));
    EXPECT_FALSE(redactedReport("not json\n{}", bundle));
}

// Ties the writer to the redactor: if the converter changed its header or its layout so that
// redactedReport turned it down, this would fail, although the tests with handmade reports would
// still pass.
TEST(RedactedReport, OurConvertedReportStaysReadable) {
    RawCrash raw;
    raw.incident = "6F1C1D7E";
    raw.pid = 4242;
    raw.version = "0.1.0";
    raw.build = "57";
    raw.system = "Debian GNU/Linux 12";
    raw.executable = "/home/alice/.local/opt/Sonark/bin/sonark";
    raw.signal = 11;
    raw.thread = "scan-read";
    raw.pcs = {0x1010};
    // The address 0x1010 lies in the mapping from 0x1000 to 0x2000, so the frame's offset is 0x10,
    // the 16 looked for below. The path is taken from raw.executable, which therefore has to be
    // set first.
    raw.maps = {{0x1000, 0x2000, 0, raw.executable}};
    const std::optional<QByteArray> copy = redactedReport(crashConversion::report(raw, bundle), bundle);
    ASSERT_TRUE(copy);
    EXPECT_FALSE(copy->contains("alice"));
    EXPECT_TRUE(copy->contains("\"imageOffset\": 16"));
    // A copy is itself a report of ours.
    EXPECT_TRUE(redactedReport(*copy, bundle));
}

}  // namespace reportredactiontest
}  // namespace sonark
