#pragma once

#include "core/Rows.h"

#include <QString>

#include <vector>

namespace sonark {

class Index;

// The user's answers on finds, written to the index: fixed SQL on the index's
// connection.
namespace IndexAnswers {

// One find to answer: its video and track.
struct Target {
    QString videoID;
    QString trackID;

    bool operator==(const Target&) const = default;
};

// Gives every target the state, in its own video and in every video that
// shares that video's non-empty recording (its copies), all in one immediate
// transaction: every target answered or, when one statement fails, none. Each
// row's update time is read anew from the index's clock. Fails with
// SQLiteDB::Failure (rolled back).
void store(Index& index, const std::vector<Target>& targets, ClipState state);

}  // namespace IndexAnswers

}  // namespace sonark
