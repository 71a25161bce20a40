#pragma once

// An answer laid over the model's finds. The finds list is shared with the
// groups' songs; laying an answer over it copies only the chunks that hold
// the answered finds. That copy is made off the main thread, beside the
// answer's index write, and the main thread only swaps it in.

#include "core/Rows.h"
#include "results/FindList.h"

#include <QList>
#include <QSet>
#include <QString>

namespace sonark {

class AppModel;

struct AnsweredFinds {
    FindList from;                // the finds it was made from, kept to tell them again
    QList<qsizetype> positions;   // the finds the answer reached, in `from`
    FindList answered;            // `from` with the answer laid over; empty when none was reached
    ClipState state = ClipState::open;
    double at = 0;
};

// Where the answer to `clip` reaches in `finds`: the same footage (place key)
// with the find's track or another version of its song. Any thread.
QList<qsizetype> answerReach(const FindList& finds, const Clip& clip, const QSet<QString>& sameSong);

// `finds` with the answer laid over the finds at `positions`: the chunks
// holding them are copied, every other chunk stays shared with `finds`. Any
// thread; meant for a pool thread.
AnsweredFinds layAnswer(FindList finds, QList<qsizetype> positions, ClipState state, double at);

// On the main thread: stores the answered finds into the model. When the
// model's finds are still those the copy was made from (the same chunks), the
// copy is swapped in and nothing is copied here; else (a reload replaced them
// meanwhile) the finds with the same keys are changed in the current list,
// copying only their chunks. The lists given up are freed on the pool.
void storeAnswered(AppModel& model, AnsweredFinds made);

}  // namespace sonark
