/*
 * Checks how an update feed is read, stored, shortened and judged. The first test starts from one
 * valid feed, changes a single key per case and sends the result as JSON text into Latest::parse,
 * so a refusal can be traced to that key. Others encode a parsed feed and decode it again, cut
 * long notes, and read whole numbers and version strings. The last one weighs a feed's build and
 * system floor against given values through updates::decide.
 */
#include "updater/Latest.h"

#include "core/Text.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>

#include <functional>

namespace sonark {
namespace {

using updates::Outcome;
using updates::SystemVersion;

const QString feedPackage = QStringLiteral("https://sonark.test/linux/Sonark-linux-x86_64.tar.xz");
// Must stay below feedPackage, because globals in one source file are initialised from top to
// bottom. QUrl lowercases a host, so comparing parsed addresses alone would accept SONARK.test,
// which the table below expects to be refused.
const QList<QUrl> feedAllowed{QUrl(feedPackage)};

// The system floor is left out because it is optional; tests that need one insert it. Every value
// here has to stay valid, or a refusal would no longer point at the key its case changed.
QJsonObject goodFeed() {
    return QJsonObject{{QStringLiteral("version"), QStringLiteral("1.2")},
                       {QStringLiteral("build"), 12},
                       {QStringLiteral("url"), feedPackage},
                       {QStringLiteral("notes"), QStringLiteral("Faster scans.")},
                       {QStringLiteral("size"), 5000},
                       {QStringLiteral("sha256"), QString(64, u'a')},
                       {QStringLiteral("signature"), QStringLiteral("untrusted comment: x\nRWQ\n")}};
}

std::optional<Latest> parseFeed(const QJsonObject& o) {
    return Latest::parse(QJsonDocument(o).toJson(), feedAllowed);
}

TEST(LatestParse, EveryRuleOfTheFeed) {
    // 21 characters of comment line plus 2048 more make 2069, just past 2 KiB.
    const QString tooLong = QStringLiteral("untrusted comment: x\n") + QString(2048, u'A');
    struct Case {
        const char* name;
        QString key;
        QJsonValue value;  // Undefined removes the key
        bool valid;
        // Empty unless a case sets it, and tested before the call, since calling an empty
        // std::function throws.
        std::function<void(const Latest&)> check = {};
    };
    const QJsonValue gone(QJsonValue::Undefined);
    // Limits sit next to each other where they matter: a size of 1999999999 passes and 2000000000
    // does not. Text fields differ in strictness: build, version, floor and notes are trimmed, but
    // a sha256 with a trailing space is refused. Notes of the wrong type become empty, while a
    // wrong type for version or sha256 rejects the whole feed.
    const std::vector<Case> cases{
        {"build 1000000", "build", 1000000, false},
        {"build 0", "build", 0, false},
        {"build -3", "build", -3, false},
        {"build true", "build", true, false},
        {"build 42.5", "build", 42.5, false},
        {"build \"42\"", "build", QStringLiteral(" 42 "), true, [](const Latest& l) { EXPECT_EQ(l.build, 42); }},
        {"build 42.0", "build", 42.0, true, [](const Latest& l) { EXPECT_EQ(l.build, 42); }},
        {"build \"4x2\"", "build", QStringLiteral("4x2"), false},
        {"version trimmed", "version", QStringLiteral(" 2.3 "), true,
         [](const Latest& l) { EXPECT_EQ(l.version, QStringLiteral("2.3")); }},
        {"version 2", "version", QStringLiteral("2"), false},
        {"version 2.3.4.5", "version", QStringLiteral("2.3.4.5"), false},
        {"version v2.3", "version", QStringLiteral("v2.3"), false},
        {"version number", "version", 2.3, false},
        {"url query", "url", feedPackage + QStringLiteral("?a=1"), false},
        {"url fragment", "url", feedPackage + QStringLiteral("#x"), false},
        {"url user", "url", QStringLiteral("https://me@sonark.test/linux/Sonark-linux-x86_64.tar.xz"), false},
        {"url trailing slash", "url", feedPackage + QStringLiteral("/"), false},
        {"url other host", "url", QStringLiteral("https://other.test/linux/Sonark-linux-x86_64.tar.xz"), false},
        {"url host in capitals", "url", QStringLiteral("https://SONARK.test/linux/Sonark-linux-x86_64.tar.xz"), false},
        {"size null", "size", QJsonValue(QJsonValue::Null), false},
        {"size missing", "size", gone, false},
        {"size 0", "size", 0, false},
        {"size 2000000000", "size", qint64(2000000000), false},
        {"size 1999999999", "size", qint64(1999999999), true,
         [](const Latest& l) { EXPECT_EQ(l.size, 1999999999); }},
        {"sha256 upper case", "sha256", QString(64, u'C'), true,
         [](const Latest& l) { EXPECT_EQ(l.sha256, QString(64, u'c')); }},
        {"sha256 63 digits", "sha256", QString(63, u'a'), false},
        {"sha256 not hex", "sha256", QString(63, u'a') + u'g', false},
        {"sha256 number", "sha256", 1234, false},
        {"sha256 spaces", "sha256", QString(64, u'a') + u' ', false},
        {"minimum 2", "minimumSystemVersion", QStringLiteral("2"), true,
         [](const Latest& l) {
             // The floor is kept as written, "2" and not "2.0.0"; only parseSystemVersion fills
             // the absent groups with zeros.
             EXPECT_EQ(l.minimumSystemVersion, QStringLiteral("2"));
             EXPECT_EQ(updates::parseSystemVersion(*l.minimumSystemVersion), (SystemVersion{2, 0, 0}));
         }},
        {"minimum trimmed", "minimumSystemVersion", QStringLiteral(" 2.38 "), true,
         [](const Latest& l) { EXPECT_EQ(l.minimumSystemVersion, QStringLiteral("2.38")); }},
        {"minimum four groups", "minimumSystemVersion", QStringLiteral("2.3.4.5"), false},
        {"minimum word", "minimumSystemVersion", QStringLiteral("new"), false},
        {"minimum null", "minimumSystemVersion", QJsonValue(QJsonValue::Null), true,
         [](const Latest& l) { EXPECT_FALSE(l.minimumSystemVersion); }},
        {"signature missing", "signature", gone, false},
        {"signature 2 KiB", "signature", tooLong, false},
        {"notes missing", "notes", gone, true, [](const Latest& l) { EXPECT_EQ(l.notes, QString()); }},
        {"notes a number", "notes", 5, true, [](const Latest& l) { EXPECT_EQ(l.notes, QString()); }},
        {"notes trimmed", "notes", QStringLiteral("\n Fixed.\t\n"), true,
         [](const Latest& l) { EXPECT_EQ(l.notes, QStringLiteral("Fixed.")); }},
        {"unknown key", "whatever", QStringLiteral("x"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh copy for each case, so that one case's change cannot carry over into the next.
        QJsonObject o = goodFeed();
        if (c.value.isUndefined())
            o.remove(c.key);
        else
            o.insert(c.key, c.value);
        const auto latest = parseFeed(o);
        // A mismatch ends the whole test here, so the later cases do not run.
        ASSERT_EQ(latest.has_value(), c.valid);
        if (latest && c.check) c.check(*latest);
    }
    for (const QByteArray& bad : {QByteArray("[]"), QByteArray("{"), QByteArray("")})
        EXPECT_FALSE(Latest::parse(bad, feedAllowed)) << bad.toStdString();
}

TEST(LatestParse, StoredFormReadsBack) {
    QJsonObject o = goodFeed();
    o.insert(QStringLiteral("minimumSystemVersion"), QStringLiteral("2.36"));
    const auto latest = parseFeed(o);
    ASSERT_TRUE(latest);
    // Both sides are optionals. The ASSERT above rules out two empty ones comparing equal, so this
    // passes only if decode gives back the same fields.
    EXPECT_EQ(Latest::decode(latest->encode()), latest);
    const auto plain = parseFeed(goodFeed());
    ASSERT_TRUE(plain);
    // An absent floor leaves no key in the stored text, not even a null one.
    EXPECT_FALSE(plain->encode().contains("minimumSystemVersion"));
    EXPECT_EQ(Latest::decode(plain->encode()), plain);
    EXPECT_FALSE(Latest::decode("not json"));
}

TEST(LatestParse, NotesAreShortened) {
    // 500 characters with sentence ends after characters 120 and 180.
    // Words of four letters, with a full stop as character 120 and 180.
    QString twoEnds;
    while (twoEnds.size() < 500) {
        const qsizetype n = twoEnds.size() + 1;
        // n counts characters from 1. The full stop has to be tested first, because 120 and 180
        // are also multiples of 5 and would otherwise become spaces.
        twoEnds += (n == 120 || n == 180) ? u'.' : (n % 5 == 0 || n == 121 || n == 181) ? u' ' : u'a';
    }
    ASSERT_EQ(twoEnds.mid(119, 2), QStringLiteral(". "));
    ASSERT_EQ(twoEnds.mid(179, 2), QStringLiteral(". "));
    // Of the two sentence ends within 200 characters the later one wins. The result is 180
    // characters long, keeps its full stop and gets no "…".
    EXPECT_EQ(updates::shortenNotes(twoEnds, 200), twoEnds.left(180));

    // The only sentence end lies within the first 50: cut at the last space
    // before character 199, commas and colons dropped, then "…".
    QString early = QStringLiteral("Short one. ");
    while (early.size() < 500) early += QStringLiteral("lots, of: words ");
    // The opening takes 11 characters and each repeat 16, so the last space in the first 199
    // characters is at index 196, right after "of:". With the colon dropped, at most 195
    // characters remain before the "…".
    const QString cut = updates::shortenNotes(early, 200);
    EXPECT_TRUE(cut.endsWith(QChar(0x2026)));
    EXPECT_LE(text::characterCount(cut), 200);
    const QString body = cut.chopped(1);
    EXPECT_TRUE(early.startsWith(body));
    EXPECT_FALSE(body.endsWith(u',') || body.endsWith(u':') || body.endsWith(u' '));
    EXPECT_EQ(early.at(early.left(199).lastIndexOf(u' ')), u' ');
    EXPECT_LE(body.size(), early.left(199).lastIndexOf(u' '));

    // Short text is returned unchanged; characters are user-perceived.
    EXPECT_EQ(updates::shortenNotes(QStringLiteral("Fine."), 200), QStringLiteral("Fine."));
    // Each flag is two code points, or four QChars. The text has 800 QChars but only 200 perceived
    // characters, so it just fits; a limit applied to size() would cut it.
    const QString flags = QString::fromUtf8("\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7").repeated(200);  // 200 flags
    EXPECT_EQ(updates::shortenNotes(flags, 200), flags);
    // Two characters more make 202, which forces a cut.
    const QString more = flags + QStringLiteral(" x");
    const QString shortened = updates::shortenNotes(more, 200);
    EXPECT_LE(text::characterCount(shortened), 200);
    EXPECT_TRUE(shortened.endsWith(QChar(0x2026)));
}

TEST(LatestParse, WholeNumbersAndVersions) {
    EXPECT_EQ(updates::wholeNumber(QJsonValue(QStringLiteral("+7"))), 7);
    EXPECT_EQ(updates::wholeNumber(QJsonValue(QStringLiteral("\t-7 "))), -7);
    // Twenty digits exceed the range of a 64-bit integer, and the result is empty, not a clamped
    // number.
    EXPECT_FALSE(updates::wholeNumber(QJsonValue(QStringLiteral("99999999999999999999"))));
    EXPECT_FALSE(updates::wholeNumber(QJsonValue(QStringLiteral(""))));
    EXPECT_EQ(updates::parseSystemVersion(QStringLiteral("2.36")), (SystemVersion{2, 36, 0}));
    // Unlike wholeNumber, an oversized group does not fail the parse: it reads as 0 and the groups
    // after it still count.
    EXPECT_EQ(updates::parseSystemVersion(QStringLiteral("2.99999999999.1")), (SystemVersion{2, 0, 1}));
    // No trimming happens at this level; Latest::parse trims the feed's floor itself, as the "
    // 2.38 " case shows.
    EXPECT_FALSE(updates::parseSystemVersion(QStringLiteral(" 2.36")));
    EXPECT_GT(updates::runningSystem(), (SystemVersion{2, 0, 0}));
}

TEST(LatestDecide, BuildsAndTheSystemFloor) {
    // Dereferenced unchecked, so this relies on goodFeed() being valid.
    Latest feed = *parseFeed(goodFeed());
    feed.build = 60;
    struct Case {
        const char* name;
        qint64 current;
        std::optional<QString> minimum;
        SystemVersion system;
        Outcome outcome;
    };
    const SystemVersion glibc236{2, 36, 0};
    // The build is compared before the floor: a running build of 70 against 60 gives older even
    // with a floor of 99. A running build of 0 or below counts as unknown and gives same. "2.36"
    // reads as 2.36.0 and is met by an equal system, while 2.36.1 is not. A floor that cannot be
    // parsed does not hold the update back.
    const std::vector<Case> cases{
        {"unknown running build", 0, std::nullopt, glibc236, Outcome::same},
        {"unknown running build, far newer feed", -1, QStringLiteral("1"), glibc236, Outcome::same},
        {"floor 99", 50, QStringLiteral("99"), glibc236, Outcome::needsNewerSystem},
        {"floor met exactly", 50, QStringLiteral("2.36"), glibc236, Outcome::newer},
        {"floor one patch above", 50, QStringLiteral("2.36.1"), glibc236, Outcome::needsNewerSystem},
        {"floor that does not parse", 50, QStringLiteral("x"), glibc236, Outcome::newer},
        {"no floor", 50, std::nullopt, glibc236, Outcome::newer},
        {"same build", 60, std::nullopt, glibc236, Outcome::same},
        {"running a later build", 70, QStringLiteral("99"), glibc236, Outcome::older},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The feed is shared by all cases, so the floor is set every time, also to empty.
        feed.minimumSystemVersion = c.minimum;
        EXPECT_EQ(updates::decide(feed, c.current, c.system), c.outcome);
    }
    for (Outcome o : {Outcome::newer, Outcome::needsNewerSystem, Outcome::offline})
        EXPECT_EQ(updates::outcomeFromText(updates::toText(o)), o);
}

}  // namespace
}  // namespace sonark
