#include "index/Index.h"
#include "index/IndexAnswers.h"

#include "support/LibraryFixture.h"

#include <gtest/gtest.h>

namespace sonark {
namespace {

using test::LibraryTest;
using Target = IndexAnswers::Target;

// Footage "a" and "b" are copies of one recording; "c" has no recording and
// "d" an empty one, so neither has copies.
class Answers : public LibraryTest {
protected:
    Answers() {
        addSource("s1", "videos", 1, true, "/v");
        addVideo({.id = "a", .status = 1, .recording = "R"});
        addVideo({.id = "b", .status = 1, .recording = "R"});
        addVideo({.id = "c", .status = 1});
        addVideo({.id = "d", .status = 1});
        addTrack("T");
        addTrack("U");
        for (const char* v : {"a", "b", "c", "d"}) {
            addMatch(v, "T");
            addMatch(v, "U");
        }
    }

    qint64 state(const QString& video, const QString& track) {
        return count("SELECT state FROM matches WHERE video_id=? AND track_id=?", {video, track});
    }
    double updated(const QString& video, const QString& track) {
        return db().query("SELECT updated_at FROM matches WHERE video_id=? AND track_id=?", {video, track},
                          [](const SQLiteDB::Row& row) { return row.real(0); })
            .at(0);
    }
};

TEST_F(Answers, AnswerReachesTheCopiesOfTheRecordingAndOnlyThatTrack) {
    clock.now = 5000;
    IndexAnswers::store(*index, {Target{"a", "T"}}, ClipState::confirmed);
    EXPECT_EQ(state("a", "T"), 1);
    EXPECT_EQ(state("b", "T"), 1);  // a copy
    EXPECT_EQ(updated("b", "T"), 5000);
    EXPECT_EQ(state("a", "U"), 0);  // another track in the same footage
    EXPECT_EQ(state("c", "T"), 0);
    EXPECT_EQ(state("d", "T"), 0);  // no recording: not a copy of anything
}

TEST_F(Answers, VideosWithoutRecordingAreNotCopiesOfEachOther) {
    IndexAnswers::store(*index, {Target{"c", "T"}}, ClipState::rejected);
    EXPECT_EQ(state("c", "T"), 2);
    EXPECT_EQ(state("d", "T"), 0);
    EXPECT_EQ(state("a", "T"), 0);
}

TEST_F(Answers, ARefusedRowTakesBackTheWholeAnswer) {
    db().exec("CREATE TRIGGER refuse BEFORE UPDATE OF state ON matches WHEN NEW.video_id='c' "
              "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    EXPECT_THROW(IndexAnswers::store(*index, {Target{"a", "T"}, Target{"c", "T"}}, ClipState::confirmed),
                 SQLiteDB::Failure);
    EXPECT_EQ(state("a", "T"), 0);
    EXPECT_EQ(state("b", "T"), 0);
    // The connection is usable again: no transaction was left open.
    IndexAnswers::store(*index, {Target{"a", "T"}}, ClipState::confirmed);
    EXPECT_EQ(state("b", "T"), 1);
}

}  // namespace
}  // namespace sonark
