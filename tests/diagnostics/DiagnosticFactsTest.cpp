// Summaries of the system's diagnostics, on facts: the causes of crashes,
// the texts of hang, CPU and disk-write reports, the heaviest path through a
// call-stack tree, and the ids that let the ledger know one diagnostic again.
// The hang watchdog's records are read through the same facts.

#include "CrashRecords.h"

#include "diagnostics/DiagnosticFacts.h"
#include "diagnostics/HangInbox.h"

#include "support/TempDir.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

#include <map>

namespace sonark {
namespace {

// The optional measurements, the exception fields and the call stack stay unset, so each test sets
// just the field whose effect it checks. The date carries a fraction on purpose: the expected ids
// further down hold 1740821412 without the .75.
DiagnosticFacts factsOf(CrashSummary::Kind kind) {
    DiagnosticFacts f;
    f.kind = kind;
    f.date = 1740821412.75;
    f.version = "1.4";
    f.build = "812";
    f.os = "Debian GNU/Linux 12";
    f.pid = 77;
    return f;
}

// One row of the reason table. An empty optional stays unset in the facts, and an empty reason
// means that no text at all is expected. The name becomes part of the test's name, so it must be
// unique in the table and hold only letters, digits and underscores.
struct ReasonCase {
    const char* name;
    std::optional<qint64> exceptionType;
    std::optional<qint64> signal;
    std::optional<QString> objcException;
    std::optional<QString> termination;
    std::optional<QString> reason;
};

class CrashReasonTable : public ::testing::TestWithParam<ReasonCase> {};

TEST_P(CrashReasonTable, Gives) {
    const ReasonCase& c = GetParam();
    DiagnosticFacts f = factsOf(CrashSummary::Kind::crash);
    f.exceptionType = c.exceptionType;
    f.signal = c.signal;
    f.objcException = c.objcException;
    f.terminationReason = c.termination;
    // The reason is checked twice, directly and through the summary, so fromFacts must pass the
    // text on unchanged for a crash.
    EXPECT_EQ(crashReason(f), c.reason);
    EXPECT_EQ(CrashSummary::fromFacts(f).reason, c.reason);
}

// The parts of a reason are joined with a middle dot, and an empty part must leave no dangling
// separator: signal 9 with an empty termination is just SIGKILL. A signal beside an exception type
// goes in brackets, as in "Exception 1 (SIGSEGV)". Signal names follow Linux numbering, so 7 is
// SIGBUS, while a number without a name falls back to "Signal 10". A path in the termination text
// is replaced by an ellipsis, which keeps the user's folder names out of the summary.
INSTANTIATE_TEST_SUITE_P(
    Facts, CrashReasonTable,
    ::testing::Values(
        ReasonCase{"TypeAndSignal", 1, 11, {}, {}, "Exception 1 (SIGSEGV)"},
        ReasonCase{"TypeOnly", 4, {}, {}, {}, "Exception 4"},
        ReasonCase{"SignalSevenIsBus", {}, 7, {}, {}, "SIGBUS"},
        ReasonCase{"SignalTenHasNoName", {}, 10, {}, {}, "Signal 10"},
        ReasonCase{"Nothing", {}, {}, {}, {}, std::nullopt},
        ReasonCase{"ExceptionNameAndClass", {}, 6, "NSRangeException (NSException)", {},
                   "SIGABRT · NSRangeException (NSException)"},
        ReasonCase{"EmptyTerminationAddsNothing", {}, 9, {}, "", "SIGKILL"},
        ReasonCase{"TerminationRedacted", {}, {}, {}, "killed while reading /home/someone/Movies/a.mov",
                   "killed while reading …"}),
    [](const auto& info) { return std::string(info.param.name); });

// The format is picked from the unrounded value and only then is the number rounded. So 9.96 still
// takes the one-decimal form and reads "10.0 s", and 59.6 stays in seconds as "60 s". From 60 on,
// the total is rounded before it is split: 119.5 becomes 120 and gives "2 min", not "1 min 60 s".
// Zero seconds are left out, and there is no hour unit.
TEST(DurationText, Branches) {
    const std::pair<double, const char*> cases[] = {
        {2.5, "2.5 s"}, {9.96, "10.0 s"}, {10, "10 s"},       {59.6, "60 s"},
        {60, "1 min"},  {90.4, "1 min 30 s"}, {119.5, "2 min"}, {3600, "60 min"},
    };
    for (const auto& [seconds, text] : cases) EXPECT_EQ(durationText(seconds), text) << seconds;
}

TEST(FromFacts, ReasonsOfEachKind) {
    DiagnosticFacts hang = factsOf(CrashSummary::Kind::hang);
    hang.hangSeconds = 2.5;
    EXPECT_EQ(CrashSummary::fromFacts(hang).reason, "Not responding for 2.5 s");
    // Without a measured length there is no reason at all, rather than a text with a zero in it.
    hang.hangSeconds.reset();
    EXPECT_FALSE(CrashSummary::fromFacts(hang).reason);

    DiagnosticFacts cpu = factsOf(CrashSummary::Kind::cpu);
    cpu.cpuSeconds = 90;
    EXPECT_EQ(CrashSummary::fromFacts(cpu).reason, "Used 1 min 30 s of CPU");
    // The sampled time is optional: it only adds the "in 3 min" ending to a text that stands
    // without it.
    cpu.sampledSeconds = 180;
    EXPECT_EQ(CrashSummary::fromFacts(cpu).reason, "Used 1 min 30 s of CPU in 3 min");

    DiagnosticFacts writes = factsOf(CrashSummary::Kind::diskWrites);
    // Megabytes are decimal here: 1,500,000 bytes give 1.5 MB.
    writes.writtenBytes = 1'500'000.9;
    EXPECT_EQ(CrashSummary::fromFacts(writes).reason, "Wrote 1.5 MB");
    // 1e300 is far beyond what a 64-bit integer holds, and converting such a double to one is
    // undefined in C++. The expected result is no reason instead of a nonsense size.
    writes.writtenBytes = 1e300;
    EXPECT_FALSE(CrashSummary::fromFacts(writes).reason);
}

TEST(FromFacts, FieldsAndStableId) {
    DiagnosticFacts f = factsOf(CrashSummary::Kind::hang);
    f.hangSeconds = 3;
    const CrashSummary s = CrashSummary::fromFacts(f);
    EXPECT_EQ(s.source, CrashSummary::Source::metricKit);
    EXPECT_EQ(s.date, f.date);
    EXPECT_EQ(s.pid, 77);
    EXPECT_FALSE(s.launched || s.thread || s.reportFile);
    EXPECT_FALSE(s.duringTests || s.answered);
    // The id is built from the kind, the date in whole seconds, the pid and a final part that does
    // not depend on the pid, as the second expectation shows. A missing pid is written as 0, so
    // the id keeps its shape. Changing this format would make diagnostics that are already
    // recorded look new.
    EXPECT_EQ(s.id, "mx-hang-1740821412-77-cbf29ce484222325");
    // Delivered twice: one id.
    EXPECT_EQ(CrashSummary::fromFacts(f).id, s.id);
    f.pid.reset();
    EXPECT_EQ(CrashSummary::fromFacts(f).id, "mx-hang-1740821412-0-cbf29ce484222325");
}

// A frame of a call-stack tree.
QJsonObject treeFrame(const QString& image, qint64 offset, std::optional<int> count, QJsonArray sub = {},
                      std::optional<QString> uuid = {}) {
    QJsonObject f{{"binaryName", image}, {"offsetIntoBinaryTextSegment", offset}};
    // Absent values leave their key out instead of writing null or zero, so the tests can tell a
    // frame without a count from one with a count of 0.
    if (count) f["sampleCount"] = *count;
    if (!sub.isEmpty()) f["subFrames"] = sub;
    if (uuid) f["binaryUUID"] = *uuid;
    return f;
}

QByteArray treeOf(QJsonArray stacks) { return QJsonDocument(QJsonObject{{"callStacks", stacks}}).toJson(); }

// A chain of `depth` frames, the one at level `ownLevel` (from 1) in the
// program's own image with the given UUID.
QJsonArray chain(int depth, std::map<int, std::optional<QString>> own = {}) {
    // The chain is built from the deepest frame upwards, each pass wrapping the previous result as
    // the only child. The level doubles as the offset, so level 4 reads back as +0x4. An own level
    // mapped to nullopt gives a Sonark frame without a UUID, while library frames carry
    // "lib-uuid", which would show up if the UUID were taken from the wrong image.
    QJsonArray below;
    for (int level = depth; level >= 1; --level) {
        const auto it = own.find(level);
        const bool mine = it != own.end();
        below = QJsonArray{treeFrame(mine ? "Sonark" : "libc.so.6", level, 1, below,
                                     mine ? it->second : std::optional<QString>("lib-uuid"))};
    }
    return below;
}

TEST(CallStackFrames, HeaviestPathOfTheAttributedStack) {
    // The attributed stack is chosen before any weights are compared: the other one has a frame
    // with 9 samples and still loses. Within the chosen stack 5 beats 1, so the path enters Sonark
    // +0xff and then goes on into that frame's own children.
    const QJsonArray heavy{treeFrame("libc.so.6", 0x10, 1), treeFrame("Sonark", 0xff, 5, {treeFrame("Sonark", 0x20, 2)}, "B1")};
    const QByteArray tree = treeOf({QJsonObject{{"threadAttributed", false}, {"callStackRootFrames", QJsonArray{treeFrame("x", 1, 9)}}},
                                    QJsonObject{{"threadAttributed", true}, {"callStackRootFrames", heavy}}});
    const CallStackFrames frames = callStackFrames(tree, 10);
    EXPECT_EQ(frames.lines, (QStringList{"Sonark +0xff", "Sonark +0x20"}));
    EXPECT_EQ(frames.binary, "B1");
}

TEST(CallStackFrames, Edges) {
    // No attributed stack: the first; no counts: the first frame of each level.
    const QByteArray unattributed =
        treeOf({QJsonObject{{"callStackRootFrames",
                             QJsonArray{treeFrame("a", 1, {}, {treeFrame("b", 2, {}), treeFrame("c", 3, {})}),
                                        treeFrame("d", 4, {})}}},
                QJsonObject{{"threadAttributed", false}, {"callStackRootFrames", QJsonArray{treeFrame("z", 9, 9)}}}});
    // The second stack has a count of 9 but is marked as not attributed, so it does not displace
    // the first. In the first stack, a wins over d and b over c by position alone.
    EXPECT_EQ(callStackFrames(unattributed, 10).lines, (QStringList{"a +0x1", "b +0x2"}));
    // Deeper than the limit: exactly the limit.
    EXPECT_EQ(callStackFrames(treeOf({QJsonObject{{"callStackRootFrames", chain(14)}}}), 10).lines.size(), 10);
    // Own frames at levels 3 and 5: the UUID of the first that has one.
    EXPECT_EQ(callStackFrames(treeOf({QJsonObject{{"callStackRootFrames", chain(8, {{3, "L3"}, {5, "L5"}})}}}), 10).binary,
              "L3");
    // The own frame at level 3 has no UUID, so the search goes on to level 5 instead of giving up
    // at the first own frame.
    EXPECT_EQ(callStackFrames(treeOf({QJsonObject{{"callStackRootFrames", chain(8, {{3, std::nullopt}, {5, "L5"}})}}}), 10)
                  .binary,
              "L5");
    // No image name, no offset.
    const QByteArray bare = treeOf({QJsonObject{{"callStackRootFrames", QJsonArray{QJsonObject{{"sampleCount", 1}}}}}});
    EXPECT_EQ(callStackFrames(bare, 10).lines, QStringList{"??? +0x0"});
    // Not the expected JSON: nothing.
    for (const QByteArray& bad : {QByteArray("nope"), QByteArray("[]"), QByteArray("{}"), QByteArray("{\"callStacks\": []}"),
                                  QByteArray("{\"callStacks\": [1]}")}) {
        // The inputs fail at different depths: no JSON, an array at the root, no callStacks key,
        // an empty list, and a stack that is not an object. Each must give an empty result.
        const CallStackFrames none = callStackFrames(bad, 10);
        EXPECT_TRUE(none.lines.isEmpty());
        EXPECT_FALSE(none.binary);
    }
}

// The tie is between b and c with 3 samples each, and b comes first. The count of 7.5 is not
// rounded or cut to 7, since d would then beat e; it ranks no higher than e's 0, and e wins by
// standing earlier. An empty level has no heaviest frame.
TEST(HeaviestFrame, EarlierWinsTiesAndCountsMustBeIntegers) {
    EXPECT_FALSE(heaviestFrame({}));
    const QJsonArray level{treeFrame("a", 1, 2), treeFrame("b", 2, 3), treeFrame("c", 3, 3)};
    EXPECT_EQ(heaviestFrame(level)->value("binaryName").toString(), "b");
    QJsonObject fractional = treeFrame("d", 4, {});
    fractional["sampleCount"] = 7.5;
    EXPECT_EQ(heaviestFrame(QJsonArray{treeFrame("e", 5, 0), fractional})->value("binaryName").toString(), "e");
}

TEST(FromFacts, OwnFrameFromTheTree) {
    DiagnosticFacts f = factsOf(CrashSummary::Kind::hang);
    f.callStack = treeOf({QJsonObject{{"callStackRootFrames", chain(6, {{4, "OWN"}})}}});
    const CrashSummary s = CrashSummary::fromFacts(f);
    EXPECT_EQ(s.frames.size(), 6);
    // The own frame is written without the space that the lines in frames have before the plus
    // sign.
    EXPECT_EQ(s.ownFrame, "Sonark+0x4");
    EXPECT_EQ(s.binary, "OWN");
}

// The watchdog's record as the next launch finds it.
const QByteArray hangRecord = R"({
    "kind": "hang", "date": "2025-03-01T09:30:12Z", "version": "1.4", "build": "812",
    "os": "Debian GNU/Linux 12", "pid": 77, "hangSeconds": 1.53,
    "callStack": {"callStacks": [{"threadAttributed": true, "callStackRootFrames": [
        {"binaryName": "libc.so.6", "offsetIntoBinaryTextSegment": 4660, "sampleCount": 6, "subFrames": [
            {"binaryName": "Sonark", "binaryUUID": "abc", "offsetIntoBinaryTextSegment": 255, "sampleCount": 6}]}]}]}
})";

// The ISO date becomes seconds since 1970, the same moment as in factsOf but without the fraction.
// Offsets are decimal in the record and hexadecimal in the text, so 4660 reads as 0x1234. The
// outer libc frame is not the program's own, so ownFrame and binary come from its child. A record
// with nothing but a kind is refused, as is an array.
TEST(HangRecord, ReadsAsFacts) {
    const auto f = DiagnosticFacts::fromHangRecord(hangRecord);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->kind, CrashSummary::Kind::hang);
    EXPECT_EQ(f->date, 1740821412);
    EXPECT_EQ(f->pid, 77);
    EXPECT_EQ(f->hangSeconds, 1.53);
    const CrashSummary s = CrashSummary::fromFacts(*f);
    EXPECT_EQ(s.reason, "Not responding for 1.5 s");
    EXPECT_EQ(s.frames, (QStringList{"libc.so.6 +0x1234", "Sonark +0xff"}));
    EXPECT_EQ(s.ownFrame, "Sonark+0xff");
    EXPECT_EQ(s.binary, "abc");
    EXPECT_FALSE(DiagnosticFacts::fromHangRecord("{\"kind\": \"hang\"}"));
    EXPECT_FALSE(DiagnosticFacts::fromHangRecord("[]"));
}

TEST(HangInboxFolder, TakesRecentRecordsRemovesOldOnesAndDiscardsWhatWasMerged) {
    test::TempDir temp;
    const double now = 1740900000;
    // A failed ASSERT inside this lambda returns from the lambda only; the test itself would go on
    // with the file missing.
    auto put = [&](const QString& name, const QByteArray& bytes, double modified) {
        ASSERT_TRUE(test::writeDated(temp.file(name), bytes, modified));
    };
    // Four files for four outcomes: a good record, one that does not parse, one 31 days old, and
    // one whose name lacks the Sonark prefix. The old file holds the same JSON as the good one, so
    // its age cannot come from the date inside the record.
    put("Sonark-2025-03-01-093012-77.hang", hangRecord, now - 100);
    put("Sonark-2025-03-01-093013-78.hang", "not json", now - 100);
    put("Sonark-2025-01-01-000000-1.hang", hangRecord, now - 31 * 86400);
    put("Other.hang", hangRecord, now - 100);

    // Taking a batch leaves its files on disk, so records are not lost if the program ends before
    // the summaries are merged. Only the old file goes at this step.
    const HangInbox::Batch batch = HangInbox::take(temp.path(), now);
    ASSERT_EQ(batch.summaries.size(), 1);
    EXPECT_EQ(batch.files, QStringList{"Sonark-2025-03-01-093012-77.hang"});
    EXPECT_FALSE(QFile::exists(temp.file("Sonark-2025-01-01-000000-1.hang")));
    EXPECT_TRUE(QFile::exists(temp.file("Sonark-2025-03-01-093012-77.hang")));

    // Discarding works from the names in the batch. The unparsable record and the foreign file
    // were never in it, so they must survive, and the extra name that points out of the folder
    // must not keep the real one from being removed.
    HangInbox::discard(temp.path(), batch.files + QStringList{"../escape.hang"});
    EXPECT_FALSE(QFile::exists(temp.file("Sonark-2025-03-01-093012-77.hang")));
    EXPECT_TRUE(QFile::exists(temp.file("Sonark-2025-03-01-093013-78.hang")));
    EXPECT_TRUE(QFile::exists(temp.file("Other.hang")));
}

}  // namespace
}  // namespace sonark
