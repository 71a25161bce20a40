#pragma once

// An answer laid over the model's finds. The finds list is shared with the
// groups' songs, so changing one find in place copies the whole list: the
// copy with the answer laid over is made off the main thread, beside the
// answer's index write, and the main thread only swaps it in.

#include "core/Rows.h"

#include <QList>
#include <QSet>
#include <QString>

namespace sonark {

class AppModel;

struct AnsweredFinds {
    QList<Clip> from;             // the finds it was made from, kept to tell them again
    QList<qsizetype> positions;   // the finds the answer reached, in `from`
    QList<Clip> answered;         // `from` with the answer laid over; empty when none was reached
    ClipState state = ClipState::open;
    double at = 0;
};

// Where the answer to `clip` reaches in `finds`: the same footage (place key)
// with the find's track or another version of its song. Any thread.
QList<qsizetype> answerReach(const QList<Clip>& finds, const Clip& clip, const QSet<QString>& sameSong);

// `finds` with the answer laid over the finds at `positions`: one copy of the
// list. Any thread; meant for a pool thread.
AnsweredFinds layAnswer(QList<Clip> finds, QList<qsizetype> positions, ClipState state, double at);

// On the main thread: stores the answered finds into the model. When the
// model's finds are still those the copy was made from, the copy is swapped
// in and nothing is copied here; else (a reload replaced them meanwhile) the
// finds with the same keys are changed in the current list. The list given
// up is freed on the pool.
void storeAnswered(AppModel& model, AnsweredFinds made);

}  // namespace sonark
