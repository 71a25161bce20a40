#pragma once

// The journal line scrubber: keeps a line's time stamp, its event name, its
// numbers and yes/no values and the word values of known keys, and hides every
// other value behind "…", so that no name, path or title of the user's leaves
// in a report or a feedback mail. Pure; any thread.

#include <QSet>
#include <QString>
#include <QStringList>

namespace sonark {

// The journal's keys whose plain word values are kept (why=watcher).
const QSet<QString>& wordKeys();
// The names of the screens, the values "screen=" may keep. A copy of the
// model's list (the diagnostics sit below the model); a test keeps them equal.
const QStringList& screenNames();

// Only letters, digits and "_.:+-,%…", and not a media file name.
bool isPlainWord(const QString& word);
// "yes", "no", or only the characters of numbers ("0123456789.:+-,%…").
bool isYesNoOrNumber(const QString& word);
// One space-separated token of a line; `index` counts from 0 (0 the time
// stamp, 1 the event name).
QString scrubJournalToken(int index, const QString& token);
// The whole line, token by token; runs of spaces stay; a result over 400
// characters is cut to 400 and "…".
QString scrubJournalLine(const QString& line);

}  // namespace sonark
