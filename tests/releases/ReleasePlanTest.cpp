/*
 * Checks the plan's value types and sort orders: reading shape and confidence from text and
 * numbers, comparing suggestions and plans, finding a suggestion by id and counting the sure ones.
 * The two helpers build small suggestions and splits from their arguments alone, so a test can
 * vary one field at a time. The order tests sort in place and then compare ids or names.
 */
#include "releases/ReleasePlan.h"

#include "support/QtPrint.h"
#include "support/Utf8.h"

#include <gtest/gtest.h>

using namespace sonark;
using Confidence = ReleaseSuggestion::Confidence;
using Shape = ReleaseSuggestion::Shape;

namespace {

// Track ids are made from the suggestion's id: "s-1" with two tracks gives "s-1-0" and "s-1-1".
ReleaseSuggestion suggestion(const char* id, Confidence confidence, int tracks, const char* name) {
    ReleaseSuggestion s;
    s.id = u8(id);
    s.confidence = confidence;
    s.name = u8(name);
    for (int i = 0; i < tracks; ++i) s.trackIDs.append(QStringLiteral("%1-%2").arg(s.id).arg(i));
    return s;
}

FolderSplit split(const char* name, qint64 tracks) {
    FolderSplit s;
    s.folderKey = u8(name);
    s.name = u8(name);
    s.tracks = tracks;
    return s;
}

}  // namespace

TEST(ReleaseSuggestionShape, OnlyTheExactTexts) {
    EXPECT_EQ(shapeFromText(u8("wholeFolder")), Shape::wholeFolder);
    EXPECT_EQ(shapeFromText(u8("join")), Shape::join);
    // Matching is exact, capitals and spaces included; an unknown text gives no value rather than
    // a default shape.
    for (const char* text : {"WholeFolder", "whole folder", "", "Tags"}) EXPECT_EQ(shapeFromText(u8(text)), std::nullopt) << text;
    for (const Shape shape : {Shape::wholeFolder, Shape::tags, Shape::single, Shape::remix, Shape::join})
        EXPECT_EQ(shapeFromText(toText(shape)), shape);
}

TEST(ReleaseSuggestionConfidence, RawValuesAndOrder) {
    EXPECT_EQ(confidenceFromRaw(1), Confidence::likely);
    EXPECT_EQ(confidenceFromRaw(2), Confidence::sure);
    EXPECT_EQ(confidenceFromRaw(0), std::nullopt);
    EXPECT_EQ(confidenceFromRaw(3), std::nullopt);
    EXPECT_TRUE(Confidence::likely < Confidence::sure);
    EXPECT_FALSE(Confidence::sure < Confidence::likely);
}

TEST(ReleaseSuggestionEquality, EveryFieldInOrderAndKinds) {
    ReleaseSuggestion a = suggestion("s-1", Confidence::sure, 2, "Tides");
    a.reasons = {u8("same album tag"), u8("numbered 1-2")};
    ReleaseSuggestion b = a;
    EXPECT_EQ(a, b);
    EXPECT_EQ(qHash(a), qHash(b));
    std::swap(b.reasons[0], b.reasons[1]);
    EXPECT_NE(a, b);

    ReleaseSuggestion joinA = a, joinB = a;
    joinA.kind = ReleaseSuggestion::Join{u8("r-1")};
    joinB.kind = ReleaseSuggestion::Join{u8("r-2")};
    EXPECT_NE(joinA, joinB);
    EXPECT_NE(joinA, a);  // a release never equals a join
    joinB.kind = ReleaseSuggestion::Join{u8("r-1")};
    EXPECT_EQ(joinA, joinB);

    // A missing catalog number is not an empty one.
    ReleaseSuggestion withEmpty = a;
    // Assigning QString() gives the optional a value that is empty; it does not reset it.
    withEmpty.catNo = QString();
    EXPECT_NE(withEmpty, a);
}

TEST(ReleasePlan, SureCountAndLookUp) {
    ReleasePlan plan;
    EXPECT_EQ(plan.sureCount(), 0);
    EXPECT_EQ(ReleasePlan::suggestion(plan.suggestions, u8("s-1")), std::nullopt);
    // Two suggestions share the id "s-1", so the look-up has to settle on the first, named "a".
    plan.suggestions = {suggestion("s-1", Confidence::likely, 1, "a"), suggestion("s-2", Confidence::sure, 1, "b"),
                        suggestion("s-1", Confidence::likely, 3, "second")};
    EXPECT_EQ(plan.sureCount(), 1);
    ASSERT_TRUE(ReleasePlan::suggestion(plan.suggestions, u8("s-1")));
    EXPECT_EQ(ReleasePlan::suggestion(plan.suggestions, u8("s-1"))->name, u8("a"));
    EXPECT_EQ(ReleasePlan::suggestion(plan.suggestions, u8("s-9")), std::nullopt);
    EXPECT_EQ(plan, plan);
    ReleasePlan other = plan;
    other.unfiledWhy[u8("t1")] = u8("no album tag");
    EXPECT_NE(other, plan);
}

TEST(ReleasePlanOrder, SuggestionsAndSplits) {
    // Confidence outranks size and name: suggestion 2 has nine tracks and the name "a" but is
    // merely likely, so it goes last. The two sure ones tie at two tracks and fall to the name.
    QList<ReleaseSuggestion> suggestions = {suggestion("1", Confidence::sure, 2, "b"),
                                            suggestion("2", Confidence::likely, 9, "a"),
                                            suggestion("3", Confidence::sure, 2, "A")};
    ReleaseSuggester::sortSuggestions(suggestions);
    QStringList order;
    for (const ReleaseSuggestion& s : suggestions) order.append(s.id);
    EXPECT_EQ(order, QStringList({"3", "1", "2"}));

    // The split with the most tracks comes first. At five each the names decide by character code,
    // where a capital Z precedes a small a.
    QList<FolderSplit> splits = {split("Zeta", 5), split("alpha", 5), split("Mid", 7)};
    ReleaseSuggester::sortSplits(splits);
    QStringList names;
    for (const FolderSplit& s : splits) names.append(s.name);
    EXPECT_EQ(names, QStringList({"Mid", "Zeta", "alpha"}));

    // Also plain character order: capital T before small t, and "t10" before "t9" because 1
    // precedes 9 and digits are not read as numbers.
    std::map<QString, QStringList> aliases = {{u8("t1"), {u8("t9"), u8("T2"), u8("t10")}}};
    ReleaseSuggester::sortAliases(aliases);
    EXPECT_EQ(aliases[u8("t1")], QStringList({"T2", "t10", "t9"}));
}
