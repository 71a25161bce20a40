#pragma once

#include "results/SkipGroup.h"

#include <QStringList>

#include <map>

namespace sonark {

// The builders of the Home screen's cards: pure functions of what the model
// publishes, callable from any thread.
namespace HomeCards {

// Why no video could be listened to yet, in short parts: the counts of
// videos only in iCloud, online only, waiting for Dropbox and not chosen, in
// that order, each only when above 0 ("3 online only"). Other kinds give no
// part.
QStringList notReadParts(const std::map<SkipGroup::Kind, qint64>& notRead);

}  // namespace HomeCards
}  // namespace sonark
