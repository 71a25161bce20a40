#pragma once

// Switching a set of catalog tracks on or off as one edit.
#include <QStringList>

namespace sonark {

class Index;

// Switches every track on (all at one new catalog epoch, raised in meta
// "epoch" in the same transaction, so a re-match finds them) or off, in one
// transaction: a refused write switches none of them, never half a
// selection. Fails with SQLiteDB::Failure (nothing written).
void switchTrackSet(Index& index, const QStringList& ids, bool on);

}  // namespace sonark
