#pragma once

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

namespace sonark {

class Regex;

// The family key of a track title: the words that name the song, so that the
// versions of one recording (extended and radio edits, remasters, numbered
// takes, bounces, «Artist - Title» file names) share one key. Lowercase, only
// word characters, "&" and "'" with single spaces between them; when cleaning
// leaves nothing, the whole title lowercased instead. The result is in NFC, so
// canonically equivalent titles (a precomposed or a combining accent) give the
// same key, and it does not depend on the process locale. Never fails; any
// thread.
QString makeFamilyKey(const QString& title);

// Decides which family keys of one artist name the same song after all: keys
// that differ only in spaces, a longer key that continues a shorter key of two
// or more words, and a short key of up to three words that ends with another
// key. Every input key maps to its canonical key (itself when it folds into
// nothing), and a canonical key maps to itself, so the map is never followed
// twice. Keys of equal character count are taken in plain text order, so the
// result is the same from run to run. Never fails; any thread.
QHash<QString, QString> foldFamilyKeys(const QSet<QString>& keys);
// The same over a list of distinct keys, for callers that hold them listed.
QHash<QString, QString> foldFamilyKeyList(const QStringList& keys);

// The version words that a family key drops («extended», «radio», «v2»,
// «master3», numbers …), compiled once case-insensitive and shared read-only.
const Regex& versionWords();

}  // namespace sonark
