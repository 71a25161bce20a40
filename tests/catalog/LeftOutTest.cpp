/*
 * Checks how files left out of an import are explained, grouped, summed up in one line and stored
 * as JSON. Each test builds LeftOut values in memory and compares the exact English text or order
 * that comes back. The fixture matters because two settings outlive a test: the default QLocale,
 * which shapes the numbers in the summary, and the limit given to setShortSeconds, which reason()
 * and explanation() both read.
 */
#include "catalog/import/LeftOut.h"

#include "catalog/IcuLocale.h"
#include "support/QtPrint.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QLocale>

using namespace sonark;
using namespace sonark::CatalogImporter;

namespace {

// Names run from 0, so many(Why::stem, 2, "s") gives s0.wav and s1.wav. Detail stays empty and
// every file has size 1, as only the reason and the count matter to the summary.
QList<LeftOut> many(Why why, int n, const QString& prefix) {
    QList<LeftOut> files;
    for (int i = 0; i < n; ++i) files << LeftOut{prefix + QString::number(i) + QStringLiteral(".wav"), why, {}, 1, 0};
    return files;
}

class LeftOutTest : public ::testing::Test {
protected:
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    void TearDown() override {
        QLocale::setDefault(QLocale::c());
        // ReasonTexts lowers the limit to 10.9. Without this reset a later test in the same
        // process would still see 10 s in its texts.
        setShortSeconds(45);
    }
};

}  // namespace

TEST_F(LeftOutTest, ReasonTexts) {
    const auto reason = [](Why why, const char* detail) { return LeftOut{{}, why, QString::fromUtf8(detail), 0, 0}.reason(); };
    EXPECT_EQ(reason(Why::folder, "Stems"), QStringLiteral("In “Stems”, a folder named for stems, samples or project files."));
    // A detail passed with this reason doesn't reach the text. The 45 isn't set in this test, so
    // it relies on the limit still being at that value when the test starts.
    EXPECT_EQ(reason(Why::short_, "ignored"), QStringLiteral("Shorter than 45 s: a loop, a sample or a teaser."));
    EXPECT_EQ(reason(Why::tooShort, ""), QStringLiteral("Under 12 s: too short to listen for."));
    EXPECT_EQ(reason(Why::unreadable, ""), QStringLiteral("It couldn't be read."));
    EXPECT_EQ(reason(Why::unreadable, "Bad header."), QStringLiteral("It couldn't be read: Bad header."));
    EXPECT_EQ(reason(Why::notHere, ""), QStringLiteral("Not on this computer."));
    // Here the detail replaces the whole sentence, whereas for an unreadable file it follows the
    // fixed words after a colon.
    EXPECT_EQ(reason(Why::notHere, "Empty file (0 bytes)."), QStringLiteral("Empty file (0 bytes)."));
    // The fraction is cut, not rounded: 10.9 shows as 10 in both the reason and the group's
    // explanation.
    setShortSeconds(10.9);
    EXPECT_EQ(reason(Why::short_, ""), QStringLiteral("Shorter than 10 s: a loop, a sample or a teaser."));
    EXPECT_EQ(explanation(LeftOutGroup::Kind::short_),
              QStringLiteral("Files under 10 s are usually loops, samples or teasers. If one is a track, add it."));
}

TEST_F(LeftOutTest, AddableAndGroupOfEachReason) {
    using K = LeftOutGroup::Kind;
    struct Row {
        Why why;
        const char* text;
        bool addable;
        K kind;
    };
    // Nine reasons fall into seven kinds: copy and sameAudio share copies, short_ and tooShort
    // share short_. Being addable belongs to the reason and not to the kind, since of the two
    // short reasons only short_ can be added.
    const Row rows[] = {
        {Why::folder, "folder", true, K::folder},          {Why::stem, "stem", true, K::stem},
        {Why::notMasters, "notMasters", true, K::notMasters}, {Why::short_, "short", true, K::short_},
        {Why::copy, "copy", false, K::copies},             {Why::sameAudio, "sameAudio", false, K::copies},
        {Why::tooShort, "tooShort", false, K::short_},     {Why::notHere, "notHere", false, K::notHere},
        {Why::unreadable, "unreadable", true, K::unreadable},
    };
    // A new reason makes this count fail, a reminder to give it a row in the table above.
    ASSERT_EQ(allWhys().size(), 9);
    for (const Row& r : rows) {
        EXPECT_EQ(toText(r.why), QString::fromUtf8(r.text));
        EXPECT_EQ(whyFromText(QString::fromUtf8(r.text)), r.why);
        EXPECT_EQ((LeftOut{{}, r.why, {}, 0, 0}.addable()), r.addable) << r.text;
        EXPECT_EQ(groupKind(r.why), r.kind) << r.text;
    }
    // Stored names are matched with case, so "Short" isn't "short".
    EXPECT_FALSE(whyFromText(QStringLiteral("Short")));
    EXPECT_FALSE(groupKindFromRaw(7));
    EXPECT_FALSE(groupKindFromRaw(-1));
    // Pins the number behind the kind, so reordering the enum shows up here.
    EXPECT_EQ(groupKindFromRaw(4), K::copies);
}

TEST_F(LeftOutTest, SummaryLine) {
    EXPECT_FALSE(leftOutLine({}));
    EXPECT_EQ(leftOutLine(many(Why::stem, 1, "s")), QStringLiteral("1 left out: 1 named like stems"));
    // 7 stems, 3 short, then one copy and one unreadable file summed up.
    const QList<LeftOut> mixed = many(Why::unreadable, 1, "u") + many(Why::short_, 2, "s") + many(Why::tooShort, 1, "t") +
                                 many(Why::copy, 1, "c") + many(Why::stem, 7, "k");
    // The two short reasons count as one group, 2 + 1 = 3, and the largest group comes first. The
    // parts add up to the total: 7 + 3 + 2 = 12.
    EXPECT_EQ(leftOutLine(mixed), QStringLiteral("12 left out: 7 named like stems, 3 short, 2 more"));
    // Equal counts keep kind order; two groups give no "more".
    EXPECT_EQ(leftOutLine(many(Why::notHere, 2, "n") + many(Why::folder, 2, "f")),
              QStringLiteral("4 left out: 2 in stems or samples folders, 2 not on this computer"));
    EXPECT_EQ(leftOutLine(many(Why::copy, 1, "c")), QStringLiteral("1 left out: 1 copy"));
    EXPECT_EQ(leftOutLine(many(Why::sameAudio, 2, "c")), QStringLiteral("2 left out: 2 copies"));
    EXPECT_EQ(leftOutLine(many(Why::notMasters, 1234, "m")), QStringLiteral("1,234 left out: 1,234 outside Masters"));
}

TEST_F(LeftOutTest, GroupsInKindOrderWithFilesInFileManagerOrder) {
    const test::IcuLocale english("en_US");
    const QList<LeftOut> files = {
        {QStringLiteral("track 10.wav"), Why::short_, {}, 1, 0},
        {QStringLiteral("b.wav"), Why::copy, {}, 1, 0},
        {QStringLiteral("Track 2.wav"), Why::tooShort, {}, 1, 0},
        {QStringLiteral("a.wav"), Why::folder, QStringLiteral("Stems"), 1, 0},
    };
    const QList<LeftOutGroup> shown = groups(files);
    // The later checks index into the list, so a wrong size has to end the test here.
    ASSERT_EQ(shown.size(), 3);
    EXPECT_EQ(shown[0].kind, LeftOutGroup::Kind::folder);
    EXPECT_EQ(shown[1].kind, LeftOutGroup::Kind::short_);
    // Digits compare as numbers. A caseless comparison character by character would put "track 10"
    // first, because '1' sorts before '2'.
    EXPECT_EQ(shown[1].files[0].relPath, QStringLiteral("Track 2.wav"));
    EXPECT_EQ(shown[1].files[1].relPath, QStringLiteral("track 10.wav"));
    EXPECT_EQ(shown[2].kind, LeftOutGroup::Kind::copies);
    EXPECT_TRUE(groups({}).isEmpty());
}

TEST_F(LeftOutTest, JsonNeedsAllFiveFieldsAndAKnownReason) {
    // The size doesn't fit in 32 bits and the time has a fraction, so the round trip fails if
    // either is narrowed on the way.
    const LeftOut file{QStringLiteral("A/b.wav"), Why::notMasters, QString(), 123456789012, 1.5};
    EXPECT_EQ(LeftOut::fromJson(file.toJson()), file);
    const auto parsed = [](const char* json) {
        return LeftOut::fromJson(QJsonDocument::fromJson(QByteArray(json)).object());
    };
    // An empty detail is accepted as long as the field is there. The cases below each change one
    // thing in this object: an unknown reason, no mtime, a size given as text, a size with a
    // fraction.
    EXPECT_TRUE(parsed(R"({"relPath":"a","why":"copy","detail":"","size":1,"mtime":0})"));
    EXPECT_FALSE(parsed(R"({"relPath":"a","why":"bogus","detail":"","size":1,"mtime":0})"));
    EXPECT_FALSE(parsed(R"({"relPath":"a","why":"copy","detail":"","size":1})"));
    EXPECT_FALSE(parsed(R"({"relPath":"a","why":"copy","detail":"","size":"1","mtime":0})"));
    EXPECT_FALSE(parsed(R"({"relPath":"a","why":"copy","detail":"","size":1.5,"mtime":0})"));
}
