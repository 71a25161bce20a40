// The texts made from crash records: the report block, its date, the
// program's own frames, and the redaction that keeps names out of free text.

#include "CrashRecords.h"

#include "diagnostics/Redaction.h"

#include <gtest/gtest.h>

namespace sonark {
namespace {

using test::crashRecord;
using test::someDate;

const QString summaryEll = QString(QChar(0x2026));

TEST(ReportText, HeaderOnly) {
    // The second argument is the time shown in the header: someDate reads 10:30 in Berlin. The
    // last argument lies a minute earlier and would read 10:29, so this check tells the two apart.
    const CrashSummary s = crashRecord("ips-1", someDate, 7, someDate - 60);
    EXPECT_EQ(s.reportText(QTimeZone("Europe/Berlin")),
              "Crash \u00B7 1 Mar 2025, 10:30 +0100 \u00B7 Sonark 1.4 (812) \u00B7 Debian GNU/Linux 12 (6.1.0-18-amd64)");
}

TEST(ReportText, TestRunWithTwoJournalLines) {
    CrashSummary s = crashRecord("exit-1", someDate, 1, someDate, CrashSummary::Kind::unexpectedExit,
                                 CrashSummary::Source::marker);
    s.duringTests = true;
    // The value after title= comes out as an ellipsis while videos=3 stays, so a journal line is
    // not copied as it is. Both lines are set in by two spaces under their heading.
    s.journal = {"2025-03-01T09:30:00Z scan.start videos=3", "2025-03-01T09:30:05Z app.name title=Intro"};
    EXPECT_EQ(s.reportText(QTimeZone::utc()),
              "Closed without quitting \u00B7 1 Mar 2025, 09:30 +0000 \u00B7 Sonark 1.4 (812) \u00B7 "
              "Debian GNU/Linux 12 (6.1.0-18-amd64)\n"
              "During a test run\n"
              "Last journal lines:\n"
              "  2025-03-01T09:30:00Z scan.start videos=3\n"
              "  2025-03-01T09:30:05Z app.name title=\u2026");
}

TEST(ReportText, EveryLineInOrderFramesFromZero) {
    CrashSummary s = crashRecord("ips-1", someDate, 7, someDate, CrashSummary::Kind::hang);
    s.reason = "Main thread blocked for 12 s";
    s.thread = "Thread 0";
    s.frames = {"libc.so.6 +0x10", "libQt6Core.so.6 +0x20", "Sonark +0xff"};
    s.binary = "6F1C1D7E";
    // Set here, yet the expected text has no line for it: the frame list already shows that image
    // and offset as frame 2.
    s.ownFrame = "Sonark+0xff";
    s.reportFile = "Sonark-2025-03-01.ips";
    EXPECT_EQ(s.reportText(QTimeZone::utc()),
              "Hang \u00B7 1 Mar 2025, 09:30 +0000 \u00B7 Sonark 1.4 (812) \u00B7 Debian GNU/Linux 12 (6.1.0-18-amd64)\n"
              "Main thread blocked for 12 s\n"
              "Thread: Thread 0\n"
              "  0  libc.so.6 +0x10\n"
              "  1  libQt6Core.so.6 +0x20\n"
              "  2  Sonark +0xff\n"
              "Binary: 6F1C1D7E\n"
              "Crash report: Sonark-2025-03-01.ips");
}

TEST(ReportText, KindLabels) {
    EXPECT_EQ(kindLabel(CrashSummary::Kind::cpu), "Heavy CPU use");
    EXPECT_EQ(kindLabel(CrashSummary::Kind::diskWrites), "Heavy disk writing");
    for (auto k : {CrashSummary::Kind::crash, CrashSummary::Kind::hang, CrashSummary::Kind::cpu,
                   CrashSummary::Kind::diskWrites, CrashSummary::Kind::unexpectedExit})
        EXPECT_EQ(kindFromText(toText(k)), k);
    for (auto s : {CrashSummary::Source::crashReport, CrashSummary::Source::metricKit, CrashSummary::Source::marker})
        EXPECT_EQ(sourceFromText(toText(s)), s);
    // The reader wants the exact text that toText gives. "Crash" is the label shown in the header,
    // so labels can't be read back as kinds.
    EXPECT_EQ(kindFromText("Crash"), std::nullopt);
    EXPECT_EQ(sourceFromText(""), std::nullopt);
}

// The time is cut to the minute, not rounded: 13:02:40 reads 13:02. The offset follows as sign,
// hours and minutes, and the day has no leading zero.
TEST(CrashDateText, ZoneAndForm) {
    // 2025-03-03T13:02:40Z
    EXPECT_EQ(crashDateText(1741006960, QTimeZone("Europe/Berlin")), "3 Mar 2025, 14:02 +0100");
    EXPECT_EQ(crashDateText(1741006960, QTimeZone("America/New_York")), "3 Mar 2025, 08:02 -0500");
    EXPECT_EQ(crashDateText(1741006960, QTimeZone("Asia/Kolkata")), "3 Mar 2025, 18:32 +0530");
    EXPECT_EQ(crashDateText(1741006960, QTimeZone::utc()), "3 Mar 2025, 13:02 +0000");
    EXPECT_EQ(crashDateText(1741006960, QTimeZone(-(3 * 3600 + 1800))), "3 Mar 2025, 09:32 -0330");
    // Summer time, and a day of two digits.
    EXPECT_EQ(crashDateText(1752580800, QTimeZone("Europe/Berlin")), "15 Jul 2025, 14:00 +0200");
}

TEST(OwnFrames, MakeOwnFrame) {
    struct Case {
        QString image;
        quint64 offset;
        std::optional<QString> frame;
    };
    // Six letters and 26 more make 32 characters, the longest image name that is accepted here.
    // With one x more, makeOwnFrame gives nullopt.
    const QString name32 = "Sonark" + QString(26, u'x');
    // An image qualifies by its spelling: it starts with Sonark in exactly that case, and a space,
    // a slash or a letter outside ASCII rules it out. The offset is written in lower-case
    // hexadecimal without leading zeros and may use the full 64 bits.
    const QList<Case> cases = {
        {"Sonark", 0xff, "Sonark+0xff"},
        {"Sonark", 0, "Sonark+0x0"},
        {"Sonark-tool_2.bin", 0xDEADBEEFull, "Sonark-tool_2.bin+0xdeadbeef"},
        {"Sonark", ~0ull, "Sonark+0xffffffffffffffff"},
        {name32, 1, name32 + "+0x1"},
        {name32 + "x", 1, std::nullopt},
        {"sonark", 1, std::nullopt},
        {"libSonark", 1, std::nullopt},
        {"Sonark Helper", 1, std::nullopt},
        {"Sonark\u00E9", 1, std::nullopt},
        {"Sonark/x", 1, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.image.toStdString());
        EXPECT_EQ(makeOwnFrame(c.image, c.offset), c.frame);
    }
}

TEST(OwnFrames, FindOwnFrame) {
    struct Case {
        const char* what;
        QStringList frames;
        std::optional<QString> own;
    };
    // A line must split at its spaces into exactly two pieces, image and +0x offset, and the first
    // line that passes wins. The offset is read as a number and written anew, so 00FF becomes ff.
    // The overflow row holds 2 to the 64th, one past the range, and is refused rather than wrapped
    // to 0.
    const QList<Case> cases = {
        {"second line, offset 00FF", {"libc.so.6 +0x1a2b", "Sonark +0x00FF"}, "Sonark+0xff"},
        {"the first of two", {"Sonark +0x10", "Sonark +0x20"}, "Sonark+0x10"},
        {"extra spaces", {"  Sonark   +0xab  "}, "Sonark+0xab"},
        {"lower-case image", {"sonark +0x10"}, std::nullopt},
        {"three pieces", {"Sonark Helper +0x10"}, std::nullopt},
        {"one piece", {"Sonark+0x10"}, std::nullopt},
        {"+0x alone", {"Sonark +0x"}, std::nullopt},
        {"not hexadecimal", {"Sonark +0xzz"}, std::nullopt},
        {"no +0x", {"Sonark 0x10"}, std::nullopt},
        {"overflow", {"Sonark +0x10000000000000000"}, std::nullopt},
        {"nothing qualifies, then one", {"Sonark +0xg", "libc +0x1", "Sonark.debug +0x2"}, "Sonark.debug+0x2"},
        {"empty", {}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(findOwnFrame(c.frames), c.own);
    }
}

TEST(Redaction, RedactLine) {
    struct Case {
        QString line;
        QString redacted;
    };
    // A path may hold spaces, as My Movies does, so everything from its start to the next
    // separator, or to the end, goes as one piece. A media file name with spaces has no visible
    // start, so the words before it go too, back to the colon. A slash inside a word, as in I/O,
    // starts no path. A word with @ vanishes without an ellipsis.
    const QList<Case> cases = {
        {"Cannot open /home/x/My Movies/a.mov | retry", "Cannot open " + summaryEll + " | retry"},
        {"Reading file: My Holiday Clip.mov, then stopped", "Reading file: " + summaryEll},
        {"Signal Trace/BPT trap after I/O error", "Signal Trace/BPT trap after I/O error"},
        {"(I/O) failed", "(I/O) failed"},
        {"see ~/x now", "see " + summaryEll},
        {"path ~", "path " + summaryEll},
        {"mail me@example.com please", "mail please"},
        {"take2.MOV · next", summaryEll + " \u00B7 next"},
        {"com.morvarecords.Sonark.mov stays", "com.morvarecords.Sonark.mov stays"},
        {"/a /b", summaryEll},
        {"  spaced\tout\u00A0words  ", "spaced out words"},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        EXPECT_EQ(redactLine(c.line), c.redacted);
    }
}

TEST(Redaction, LooksLikeMediaFile) {
    struct Case {
        QString word;
        bool media;
    };
    // Case, closing punctuation and quotes around the word don't matter; what counts is a known
    // extension after the last dot, with something before it. Names that begin like reverse-domain
    // identifiers, with com. or org., are refused although their ending fits.
    const QList<Case> cases = {
        {"a.mov", true},      {"TAKE.MOV", true},     {"clip.m2ts,", true},  {"\"song.mp3\"", true},
        {"x.jpeg)", true},    {"com.apple.mov", false}, {"org.x.wav", false}, {".mov", false},
        {"a.txt", false},     {"scan.result", false}, {"mov", false},       {"a.b.flac", true},
    };
    for (const Case& c : cases) EXPECT_EQ(looksLikeMediaFile(c.word), c.media) << c.word.toStdString();
    EXPECT_EQ(mediaFileExtensions().size(), 27);
}

TEST(Redaction, Redact) {
    struct Case {
        QString text;
        // Counts characters as a reader sees them, not UTF-16 units. In the last case é with a
        // second accent is one character, so a limit of 5 keeps it and four c, six units in all,
        // before the ellipsis.
        int limit;
        QString redacted;
    };
    const QString line100 = QString(100, u'a');
    const QString line130 = QString(130, u'b');
    // The apostrophe in couldn't opens no quote, whereas 'n' counts as a quoted title. A slash
    // right after a closing quote still starts a path, and the two removals side by side leave one
    // ellipsis. Line breaks become spaces, and those at the end disappear.
    const QList<Case> cases = {
        {"Could not read \u201CMy Song\u201D now", 100, "Could not read " + summaryEll + " now"},
        {"Could not read \"My Song\" now", 100, "Could not read " + summaryEll + " now"},
        {"Could not read \u2018My Song\u2019 or \u00ABTitre\u00BB", 100, "Could not read " + summaryEll + " or " + summaryEll},
        {"Could not read 'My Song' now", 100, "Could not read " + summaryEll + " now"},
        {"The file couldn't be opened", 100, "The file couldn't be opened"},
        {"Rock 'n' roll", 100, "Rock " + summaryEll + " roll"},
        {"first /home/x/a\nsecond line\n\n", 100, "first " + summaryEll + " second line"},
        {"\"My Song\"/home/x/My Song.mov failed", 100, summaryEll},
        {"\u201CTitle\u201D/home/x failed | next", 100, summaryEll + " | next"},
        {"", 100, ""},
        {line100, 100, line100},
        {line130, 100, QString(100, u'b') + summaryEll},
        {"\u00E9\u0301" + QString(10, u'c'), 5, "\u00E9\u0301cccc" + summaryEll},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(redact(c.text, c.limit), c.redacted);
    }
    // The ellipsis comes on top of the limit, so a cut text can be longer than the number asked
    // for. A text of exactly the limit stays whole.
    EXPECT_EQ(redact(line130, 100).size(), 101);
}

TEST(Fnv1a, KnownValues) {
    EXPECT_EQ(fnv1aHex(""), "cbf29ce484222325");
    EXPECT_EQ(fnv1aHex("a"), "af63dc4c8601ec8c");
    EXPECT_EQ(fnv1aHex("foobar"), "85944171f73967e8");
    // UTF-8 bytes, not UTF-16 units.
    EXPECT_EQ(fnv1aHex("\u00E9"), fnv1aHex(QString::fromUtf8("\xC3\xA9")));
    EXPECT_NE(fnv1aHex("\u00E9"), fnv1aHex("e"));
}

}  // namespace
}  // namespace sonark
