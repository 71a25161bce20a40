/*
 * Gives findNotesFrom one stored find with five kinds of tag and checks that its key and note are
 * kept and its tags become titled strings in the same order.
 */
#include "exports/FindNotes.h"

#include "support/QtPrint.h"

#include <gtest/gtest.h>

namespace sonark {
namespace {

TEST(FindNotes, TagsCarryTheirKindsTitle) {
    using Kind = IndexTags::TagKind;
    std::map<QString, IndexTags::FindNote> read;
    read[QStringLiteral("v1#t1")] = {QStringLiteral("loud"),
                                     {{Kind::who, QStringLiteral("Ana")},
                                      {Kind::place, QStringLiteral("Harbour Club")},
                                      {Kind::city, QStringLiteral("Oslo")},
                                      {Kind::event, QStringLiteral("Spring Fest")},
                                      {Kind::tag, QStringLiteral("Crowd")}}};
    const QHash<QString, FindNotes> notes = findNotesFrom(read);
    ASSERT_EQ(notes.size(), 1);
    EXPECT_EQ(notes.value(QStringLiteral("v1#t1")).note, QStringLiteral("loud"));
    // The title is not always the kind's name: Kind::place is shown as "Where", so "Harbour Club"
    // becomes "Where: Harbour Club".
    EXPECT_EQ(notes.value(QStringLiteral("v1#t1")).tags,
              (QStringList{QStringLiteral("Who: Ana"), QStringLiteral("Where: Harbour Club"), QStringLiteral("City: Oslo"),
                           QStringLiteral("Event: Spring Fest"), QStringLiteral("Tag: Crowd")}));
}

}  // namespace
}  // namespace sonark
