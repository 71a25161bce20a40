// The crash ledger's rules: which records tell of one run, what an add keeps,
// refuses or replaces, the 30-day prune, and the strict file form.

#include "CrashRecords.h"

#include "diagnostics/CrashLedger.h"
#include "diagnostics/DiagnosticsFiles.h"
#include "diagnostics/RunMarker.h"

#include "support/TempDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>

namespace sonark {
namespace {

using test::crashRecord;
using test::someDate;
using Kind = CrashSummary::Kind;
using Source = CrashSummary::Source;

constexpr double day = 86400;

// sameRun asks for equal pids, neither missing nor 0, and for kinds that end a run: crash or
// unexpectedExit. Then the times decide. Two launches must be under 120 s apart; with no launch at
// all, the dates under 600 s. With one launch, the other record's date may lie up to 120 s before
// it; 13 days after still match, 14 no longer.
TEST(RunMatching, Table) {
    const double L = someDate;
    struct Case {
        const char* what;
        CrashSummary a;
        CrashSummary b;
        bool same;
    };
    const QList<Case> cases = {
        {"pid 0 on both", crashRecord("a", L, 0, L), crashRecord("b", L, 0, L), false},
        {"no pid on one", crashRecord("a", L, std::nullopt, L), crashRecord("b", L, 7, L), false},
        {"other pid", crashRecord("a", L, 7, L), crashRecord("b", L, 8, L), false},
        {"hang", crashRecord("a", L, 7, L, Kind::hang), crashRecord("b", L, 7, L), false},
        {"cpu", crashRecord("a", L, 7, L), crashRecord("b", L, 7, L, Kind::cpu), false},
        {"disk writes", crashRecord("a", L, 7, L, Kind::diskWrites), crashRecord("b", L, 7, L), false},
        {"unexpected exit and crash", crashRecord("a", L, 7, L, Kind::unexpectedExit), crashRecord("b", L, 7, L),
         true},
        {"launches 119 s apart", crashRecord("a", L, 7, L), crashRecord("b", L, 7, L + 119), true},
        {"launches 120 s apart", crashRecord("a", L, 7, L), crashRecord("b", L, 7, L + 120), false},
        {"launches 120 s apart, other way", crashRecord("a", L, 7, L + 120), crashRecord("b", L, 7, L), false},
        {"no launch, dates 599 s apart", crashRecord("a", L, 7), crashRecord("b", L + 599, 7), true},
        {"no launch, dates 600 s apart", crashRecord("a", L + 600, 7), crashRecord("b", L, 7), false},
        {"one launch, date 121 s before", crashRecord("a", L - 121, 7), crashRecord("b", L, 7, L), false},
        {"one launch, date 120 s before", crashRecord("a", L - 120, 7), crashRecord("b", L, 7, L), true},
        {"one launch, date 13 days after", crashRecord("a", L, 7, L), crashRecord("b", L + 13 * day, 7), true},
        {"one launch, date 14 days after", crashRecord("a", L, 7, L), crashRecord("b", L + 14 * day, 7), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(CrashSummary::sameRun(c.a, c.b), c.same);
        // The answer must not depend on which record comes first.
        EXPECT_EQ(CrashSummary::sameRun(c.b, c.a), c.same);
    }
}

TEST(RunMatching, SessionMarkTakesPartWithItsPidLaunchAndDate) {
    // The values are pid, launch and date. The launches of the next two records are 100 s and 120
    // s from the mark's, so the first falls inside the limit and the second just outside.
    const SessionMark mark{7, someDate, someDate + 30};
    EXPECT_TRUE(CrashSummary::sameRun(mark, crashRecord("a", someDate + 60, 7, someDate + 100)));
    EXPECT_FALSE(CrashSummary::sameRun(mark, crashRecord("a", someDate + 60, 7, someDate + 120)));
    EXPECT_FALSE(CrashSummary::sameRun(mark, crashRecord("a", someDate + 60, 7, someDate, Kind::hang)));
    // Two zero pids are equal, yet pid 0 identifies no run.
    EXPECT_FALSE(CrashSummary::sameRun(SessionMark{0, std::nullopt, someDate}, crashRecord("a", someDate, 0)));
    // No launch on either side: the dates decide.
    EXPECT_TRUE(CrashSummary::sameRun(SessionMark{7, std::nullopt, someDate}, crashRecord("a", someDate + 599, 7)));
}

// Keeps the ledger's own order, so comparing the result checks both content and sorting.
QStringList ids(const CrashLedger& ledger) {
    QStringList out;
    for (const CrashSummary& s : ledger.reports) out.append(s.id);
    return out;
}

TEST(CrashLedgerAdd, RefusesForgottenAndKnownIds) {
    CrashLedger ledger;
    ledger.forgotten.insert("ips-1", someDate);
    // The id is enough for refusal: neither the new date nor the pid helps.
    EXPECT_FALSE(ledger.add(crashRecord("ips-1", someDate + day, 99, someDate + day)));
    EXPECT_TRUE(ledger.reports.isEmpty());
    EXPECT_TRUE(ledger.add(crashRecord("ips-2", someDate)));
    // Same id with other content: the first record stays as it was, which the pid still missing
    // below shows.
    EXPECT_FALSE(ledger.add(crashRecord("ips-2", someDate + 5, 4)));
    EXPECT_EQ(ids(ledger), QStringList{"ips-2"});
    EXPECT_EQ(ledger.reports[0].pid, std::nullopt);
}

TEST(CrashLedgerAdd, TwoCrashReportsOfOneRunKeepTheFirst) {
    CrashLedger ledger;
    EXPECT_TRUE(ledger.add(crashRecord("ips-1", someDate, 7, someDate - 50)));
    // The ids differ, but the launches are 60 s apart with the same pid, so both tell of one run.
    // Sources of equal rank do not replace each other.
    EXPECT_FALSE(ledger.add(crashRecord("ips-2", someDate + 10, 7, someDate - 50 + 60)));
    EXPECT_EQ(ids(ledger), QStringList{"ips-1"});
}

// The sources have a rank: crash report over metricKit over marker. A stronger record of the same
// run takes the entry over with its own id, source and reason, and inherits the journal and the
// answered flag from the marker record.
TEST(CrashLedgerAdd, CrashReportTakesTheMarkerRecordsPlace) {
    CrashLedger ledger;
    CrashSummary marker = crashRecord("exit-7-1740821000", someDate, 7, 1740821000, Kind::unexpectedExit, Source::marker);
    marker.journal = {"2025-03-01T09:30:12Z scan.start"};
    marker.answered = true;
    ASSERT_TRUE(ledger.add(marker));
    CrashSummary report = crashRecord("ips-9", someDate + 3, 7, 1740821000);
    report.reason = "SIGSEGV";
    ASSERT_TRUE(ledger.add(report));
    ASSERT_EQ(ledger.reports.size(), 1);
    const CrashSummary& merged = ledger.reports[0];
    EXPECT_EQ(merged.id, "ips-9");
    EXPECT_EQ(merged.source, Source::crashReport);
    EXPECT_EQ(merged.reason, "SIGSEGV");
    EXPECT_EQ(merged.journal, marker.journal);
    EXPECT_TRUE(merged.answered);
    // The marker record again, or a later one of the run: the weaker source is refused.
    EXPECT_FALSE(ledger.add(marker));
    // Neither marker id is in the ledger by now, since the merge put ips-9 in place of the first;
    // both refusals come from the run match and the rank.
    CrashSummary later = marker;
    later.id = "exit-7-other";
    EXPECT_FALSE(ledger.add(later));
}

TEST(CrashLedgerAdd, MetricKitCrashAgainstACrashReport) {
    const double launch = someDate - 3600;
    const CrashSummary report = crashRecord("ips-1", someDate, 7, launch);
    // Has no launch, so it is matched by its date: 3630 s after the report's launch, well inside
    // the window for one launch.
    const CrashSummary metric = crashRecord("mx-1", someDate + 30, 7, std::nullopt, Kind::crash, Source::metricKit);
    {
        SCOPED_TRACE("after the crash report: refused");
        CrashLedger ledger;
        ASSERT_TRUE(ledger.add(report));
        EXPECT_FALSE(ledger.add(metric));
        EXPECT_EQ(ids(ledger), QStringList{"ips-1"});
    }
    {
        SCOPED_TRACE("before the crash report: replaced");
        CrashLedger ledger;
        ASSERT_TRUE(ledger.add(metric));
        ASSERT_TRUE(ledger.add(report));
        ASSERT_EQ(ids(ledger), QStringList{"ips-1"});
        // The metricKit record had no launch; this one comes with the report.
        EXPECT_EQ(ledger.reports[0].launched, launch);
    }
    {
        SCOPED_TRACE("a metricKit crash replaces a marker record and keeps its launch");
        CrashLedger ledger;
        ASSERT_TRUE(ledger.add(crashRecord("exit-7-1", someDate, 7, launch, Kind::unexpectedExit, Source::marker)));
        ASSERT_TRUE(ledger.add(metric));
        ASSERT_EQ(ledger.reports.size(), 1);
        EXPECT_EQ(ledger.reports[0].id, "mx-1");
        // This metricKit record brings no launch of its own. The marker's is carried over, so a
        // later record can still be compared launch to launch.
        EXPECT_EQ(ledger.reports[0].launched, launch);
    }
    {
        SCOPED_TRACE("a metricKit hang does not replace a marker record");
        CrashLedger ledger;
        ASSERT_TRUE(ledger.add(crashRecord("exit-7-1", someDate, 7, launch, Kind::unexpectedExit, Source::marker)));
        CrashSummary hang = metric;
        hang.kind = Kind::hang;
        // A hang does not end the run, so it is no match for the unexpected exit of the same pid
        // and both stay.
        ASSERT_TRUE(ledger.add(hang));
        EXPECT_EQ(ledger.reports.size(), 2);
    }
}

// An insert goes behind entries of the same date: with b present, c lands after it, then d after
// c, while new goes to the front and old stays last. No record has a pid, so none merge.
TEST(CrashLedgerAdd, ListStaysNewestFirstWithEqualDatesInTheirOrder) {
    CrashLedger ledger;
    ASSERT_TRUE(ledger.add(crashRecord("b", someDate, std::nullopt, std::nullopt, Kind::hang)));
    ASSERT_TRUE(ledger.add(crashRecord("old", someDate - day)));
    ASSERT_TRUE(ledger.add(crashRecord("c", someDate, std::nullopt, std::nullopt, Kind::cpu)));
    ASSERT_TRUE(ledger.add(crashRecord("new", someDate + day)));
    ASSERT_TRUE(ledger.add(crashRecord("d", someDate)));
    EXPECT_EQ(ids(ledger), (QStringList{"new", "b", "c", "d", "old"}));
}

TEST(CrashLedgerAdd, AddAllTakesTheRecentAndReturnsThemAsGiven) {
    const double now = someDate;
    CrashLedger ledger;
    ASSERT_TRUE(ledger.add(crashRecord("exit-7-1", now - day, 7, now - 2 * day, Kind::unexpectedExit, Source::marker)));
    // The metric record below replaces this marker record because its date is a day and 5 s after
    // the marker's launch. The journal set here must pass to it inside the ledger but not show up
    // in the returned copy.
    ledger.reports[0].journal = {"kept"};
    const CrashSummary metric = crashRecord("mx-1", now - day + 5, 7, std::nullopt, Kind::crash, Source::metricKit);
    // Of the four, too-old is one second past the limit and the second mx-1 carries an id already
    // known by then; metric and edge remain.
    const QList<CrashSummary> taken = ledger.addAll(
        {crashRecord("too-old", now - CrashLedger::keepSeconds - 1), metric,
         crashRecord("edge", now - CrashLedger::keepSeconds), crashRecord("mx-1", now)},
        now);
    ASSERT_EQ(taken.size(), 2);
    EXPECT_EQ(taken[0], metric);  // as given, not as merged
    EXPECT_EQ(taken[1].id, "edge");
    EXPECT_EQ(ids(ledger), (QStringList{"mx-1", "edge"}));
    EXPECT_EQ(ledger.reports[0].journal, QStringList{"kept"});
}

TEST(CrashLedgerPrune, ThirtyDaysExactlyStayOneSecondOlderGoes) {
    const double now = someDate;
    const double cutoff = now - 30 * day;
    CrashLedger ledger;
    ledger.reports = {crashRecord("new", now), crashRecord("edge", cutoff), crashRecord("old", cutoff - 1)};
    ledger.forgotten = {{"f-edge", cutoff}, {"f-old", cutoff - 1}};
    ledger.forgottenSessions = QList<SessionMark>{{7, std::nullopt, cutoff - 1}};
    // Only reports count: the forgotten id and the forgotten run that are dropped as well do not
    // add to the 1.
    EXPECT_EQ(ledger.prune(now), 1);
    EXPECT_EQ(ids(ledger), (QStringList{"new", "edge"}));
    EXPECT_EQ(ledger.forgotten.keys(), QStringList{"f-edge"});
    ASSERT_TRUE(ledger.forgottenSessions.has_value());
    EXPECT_TRUE(ledger.forgottenSessions->isEmpty());
    // An emptied list stays in the file too.
    EXPECT_TRUE(QJsonDocument::fromJson(ledger.encode()).object().contains("forgottenSessions"));
}

// Gives each test its own folder. Diagnostics inside it is not created up front, so tests can
// start from a missing folder and ledger.
class CrashLedgerFiles : public ::testing::Test {
protected:
    test::TempDir temp;
    QString dir() const { return temp.file("Diagnostics"); }
    QString ledgerPath() const { return dir() + "/reports.json"; }
    // Puts bytes on disk as they are, past save(), to plant files the ledger would not write. The
    // file is flushed and closed when f goes out of scope.
    void writeLedger(const QByteArray& bytes) {
        QDir().mkpath(dir());
        QFile f(ledgerPath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    QByteArray ledgerBytes() const {
        QFile f(ledgerPath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};

TEST_F(CrashLedgerFiles, FullAndRequiredOnlyRecordsRoundTripWithoutNull) {
    CrashLedger ledger;
    ledger.reports = {test::fullCrashRecord(), crashRecord("mx-1", someDate - 60, std::nullopt, std::nullopt, Kind::hang,
                                                Source::metricKit)};
    ledger.forgotten = {{"ips-old", someDate - day}};
    ledger.save(dir());
    const QByteArray bytes = ledgerBytes();
    // Values that are absent are left out of the JSON, not written as null. The hang record below
    // therefore shows exactly the required keys.
    EXPECT_FALSE(bytes.contains("null"));
    const auto loaded = CrashLedger::load(dir());
    EXPECT_EQ(loaded.state, CrashLedger::FileState::read);
    EXPECT_EQ(loaded.ledger, ledger);
    const QJsonObject second = QJsonDocument::fromJson(bytes).object()["reports"].toArray()[1].toObject();
    EXPECT_EQ(second.keys(), (QStringList{"answered", "build", "date", "duringTests", "frames", "id", "journal",
                                          "kind", "os", "source", "version"}));
    // An unset forgottenSessions has no key at all, unlike the emptied list in the prune test.
    EXPECT_FALSE(QJsonDocument::fromJson(bytes).object().contains("forgottenSessions"));
}

TEST_F(CrashLedgerFiles, WrittenPrivatelyInAPrivateFolder) {
    CrashLedger{}.save(dir());
    RunMarker{1, someDate, "1.4", "812", "Linux"}.save(dir());
    const auto mode = [](const QString& path) {
        struct stat st {};
        return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
    };
    EXPECT_EQ(mode(dir()), 0700);
    EXPECT_EQ(mode(dir() + "/reports.json"), 0600);
    EXPECT_EQ(mode(dir() + "/running.json"), 0600);
}

TEST_F(CrashLedgerFiles, DiagnosticsFolderIsPrivate) {
    // Called without a path, so this is the folder the function itself chooses, not the temporary
    // one; it must already exist when the call returns, or stat fails.
    const QString folder = diagnosticsFiles::folder();
    EXPECT_TRUE(folder.endsWith("/Diagnostics"));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(CrashLedgerFiles, GoldenFile) {
    CrashLedger ledger;
    ledger.reports = {test::fullCrashRecord(), crashRecord("exit-17-1740800000", someDate - 7200, 17, 1740800000,
                                                Kind::unexpectedExit, Source::marker)};
    ledger.forgotten = {{"ips-old", someDate - day}};
    ledger.forgottenSessions = QList<SessionMark>{{12, 1740700000, 1740700100}, {13, std::nullopt, 1740700200}};
    QFile golden(QStringLiteral(SONARK_DIAGNOSTICS_TESTDATA "/reports.json"));
    ASSERT_TRUE(golden.open(QIODevice::ReadOnly));
    const QByteArray expected = golden.readAll();
    // Encoding must match the stored text down to key order and spacing, and decoding runs on that
    // same text. A change of the written form fails here even if encode and decode still agree
    // with each other.
    EXPECT_EQ(QString::fromUtf8(ledger.encode()), QString::fromUtf8(expected));
    EXPECT_EQ(CrashLedger::decode(expected), ledger);
}

TEST_F(CrashLedgerFiles, OneBadRecordMakesTheLedgerUndecodable) {
    CrashLedger ledger;
    ledger.reports = {crashRecord("good", someDate), test::fullCrashRecord()};
    const QJsonObject whole = QJsonDocument::fromJson(ledger.encode()).object();
    // Qt's JSON values are copies, so the changed record has to be put back into the list and the
    // list into the object.
    const auto withSecond = [&](const std::function<void(QJsonObject&)>& change) {
        QJsonObject o = whole;
        QJsonArray list = o["reports"].toArray();
        QJsonObject second = list[1].toObject();
        change(second);
        list[1] = second;
        o["reports"] = list;
        return QJsonDocument(o).toJson();
    };
    struct Case {
        const char* what;
        QByteArray bytes;
        bool reads;
    };
    // The rows follow a few rules: a required key must be present, not null and of its type; an
    // optional one may be missing or null but not of a wrong type; an unknown key is ignored. Kind
    // and source accept known words only. Dates are text in whole seconds, with Z or an offset.
    const QList<Case> cases = {
        {"lacks journal", withSecond([](QJsonObject& r) { r.remove("journal"); }), false},
        {"lacks answered", withSecond([](QJsonObject& r) { r.remove("answered"); }), false},
        {"kind crashy", withSecond([](QJsonObject& r) { r["kind"] = "crashy"; }), false},
        {"source other", withSecond([](QJsonObject& r) { r["source"] = "syslog"; }), false},
        {"date with fraction", withSecond([](QJsonObject& r) { r["date"] = "2025-03-01T09:30:12.5Z"; }), false},
        {"date as a number", withSecond([](QJsonObject& r) { r["date"] = 1740821412; }), false},
        {"pid as text", withSecond([](QJsonObject& r) { r["pid"] = "7"; }), false},
        {"pid with a fraction", withSecond([](QJsonObject& r) { r["pid"] = 7.5; }), false},
        {"a frame not text", withSecond([](QJsonObject& r) { r["frames"] = QJsonArray{"a", 3}; }), false},
        {"required null", withSecond([](QJsonObject& r) { r["answered"] = QJsonValue(); }), false},
        {"lacks pid and reason", withSecond([](QJsonObject& r) { r.remove("pid"); r.remove("reason"); }), true},
        {"optional null", withSecond([](QJsonObject& r) { r["thread"] = QJsonValue(); }), true},
        {"unknown key", withSecond([](QJsonObject& r) { r["color"] = "red"; }), true},
        {"date with an offset", withSecond([](QJsonObject& r) { r["date"] = "2025-03-01T10:30:12+01:00"; }), true},
        {"no forgotten", QJsonDocument(QJsonObject{{"reports", QJsonArray()}}).toJson(), false},
        {"not JSON", "{\"reports\": [", false},
        {"a list", "[]", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(CrashLedger::decode(c.bytes).has_value(), c.reads);
    }
    // Index 13 is the row with the offset, counted from 0; a row inserted above it moves it.
    // 10:30:12 at +01:00 is 09:30:12 UTC, the same instant as someDate.
    const auto offset = CrashLedger::decode(cases[13].bytes);
    ASSERT_TRUE(offset);
    EXPECT_EQ(offset->reports[1].date, someDate);
}

TEST_F(CrashLedgerFiles, UndecodableLedgerIsReplacedByTheNextMarkAnswered) {
    CrashLedger ledger;
    ledger.reports = {test::fullCrashRecord()};
    QJsonObject o = QJsonDocument::fromJson(ledger.encode()).object();
    QJsonArray list = o["reports"].toArray();
    QJsonObject r = list[0].toObject();
    r.remove("journal");
    list[0] = r;
    o["reports"] = list;
    writeLedger(QJsonDocument(o).toJson());
    EXPECT_EQ(CrashLedger::load(dir()).state, CrashLedger::FileState::undecodable);
    // An undecodable ledger gives no record to mark, yet the file is written anew and empty; its
    // old records are gone. A missing ledger, by contrast, is not created, as MarkAnswered shows.
    CrashLedger::markAnswered({"ips-3F2A"}, dir());
    const auto after = CrashLedger::load(dir());
    EXPECT_EQ(after.state, CrashLedger::FileState::read);
    EXPECT_EQ(after.ledger, CrashLedger{});
}

TEST_F(CrashLedgerFiles, MarkAnswered) {
    CrashLedger::markAnswered({"a"}, dir());
    EXPECT_FALSE(QFile::exists(ledgerPath())) << "a missing ledger stays missing";
    EXPECT_EQ(CrashLedger::load(dir()).state, CrashLedger::FileState::missing);

    CrashLedger ledger;
    ledger.reports = {crashRecord("a", someDate), crashRecord("b", someDate - 1)};
    ledger.save(dir());
    // zzz matches no record and is passed over without stopping b from being marked.
    CrashLedger::markAnswered({"b", "zzz"}, dir());
    const CrashLedger after = CrashLedger::load(dir()).ledger;
    ASSERT_EQ(after.reports.size(), 2);
    EXPECT_FALSE(after.reports[0].answered);
    EXPECT_TRUE(after.reports[1].answered);
}

// forgetAll returns how many reports it dropped and keeps their ids and runs, so the same events
// cannot come back through a later add.
TEST_F(CrashLedgerFiles, ForgetAllRemembersIdsAndRuns) {
    EXPECT_EQ(CrashLedger::forgetAll(dir()), 0);
    EXPECT_EQ(CrashLedger::load(dir()).state, CrashLedger::FileState::read) << "written even when missing";

    const double launch = someDate - 3600;
    CrashLedger ledger;
    ledger.reports = {crashRecord("ips-1", someDate, 7, launch),
                      crashRecord("mx-h", someDate - 10, 8, std::nullopt, Kind::hang, Source::metricKit),
                      crashRecord("ips-0", someDate - 20, 0)};
    ledger.save(dir());
    EXPECT_EQ(CrashLedger::forgetAll(dir()), 3);
    CrashLedger after = CrashLedger::load(dir()).ledger;
    EXPECT_TRUE(after.reports.isEmpty());
    EXPECT_EQ(after.forgotten.keys(), (QStringList{"ips-0", "ips-1", "mx-h"}));
    ASSERT_TRUE(after.forgottenSessions);
    // One run from three reports: the hang ended no run and pid 0 names none, so only ips-1 leaves
    // a mark of pid, launch and date.
    EXPECT_EQ(*after.forgottenSessions, (QList<SessionMark>{{7, launch, someDate}}));

    // The forgotten run's crash report, written later under a new id: refused by its run.
    EXPECT_FALSE(after.add(crashRecord("ips-2", someDate + 5, 7, launch + 1)));
    // The launches are 1 s apart above and equal here, both under the 120 s limit, and neither id
    // is among the forgotten ones.
    EXPECT_FALSE(after.add(crashRecord("exit-7-x", someDate, 7, launch, Kind::unexpectedExit, Source::marker)));
    // Another run of the same pid is new.
    EXPECT_TRUE(after.add(crashRecord("ips-3", someDate + 5 * day, 7, someDate + 4 * day)));
}

TEST_F(CrashLedgerFiles, RunMarkerSaveLoadRemove) {
    EXPECT_EQ(RunMarker::load(dir()), std::nullopt);
    RunMarker::remove(dir());  // a missing marker is no error
    // The fraction is there to be lost: the file holds whole seconds, and 0.75 is cut off, not
    // rounded up to the next second.
    const RunMarker marker{4242, someDate + 0.75, "1.4", "812", "Debian GNU/Linux 12 (6.1.0-18-amd64)"};
    marker.save(dir());
    const auto loaded = RunMarker::load(dir());
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->pid, 4242);
    EXPECT_EQ(loaded->launched, someDate) << "whole seconds";
    EXPECT_EQ(loaded->os, marker.os);
    const QJsonObject o = QJsonDocument::fromJson(marker.encode()).object();
    EXPECT_EQ(o.keys(), (QStringList{"build", "launched", "os", "pid", "version"}));
    EXPECT_EQ(o["launched"].toString(), "2025-03-01T09:30:12Z");
    RunMarker::remove(dir());
    EXPECT_FALSE(QFile::exists(dir() + "/running.json"));

    // No keys at all, a launch that is no date, and no JSON: each must read as no marker and not
    // as one with default values.
    for (const QByteArray& bad : {QByteArray("{}"), QByteArray("{\"pid\": 1, \"launched\": \"x\", \"version\": \"1\", "
                                                               "\"build\": \"2\", \"os\": \"3\"}"),
                                 QByteArray("garbage")}) {
        QDir().mkpath(dir());
        QFile f(dir() + "/running.json");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bad);
        f.close();
        EXPECT_EQ(RunMarker::load(dir()), std::nullopt) << bad.toStdString();
    }
}

}  // namespace
}  // namespace sonark
