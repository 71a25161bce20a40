#pragma once

// The shared definitions of the release suggester that the results grouping
// needs too: the comparison form of artist and album names, the names that
// mean various artists, the version rank, the track and version orders of
// release facts, and the song names and versions line of a group of tracks.
// Pure functions; any thread.

#include "core/ReleaseFacts.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace sonark {

class Regex;

// The comparison form of an artist name, album title or catalog-number tag:
// lowercased, every run of white space one space, " and " written " & ",
// trimmed. Equal forms are the same artist (or album).
QString normalizedArtist(const QString& name);

namespace ReleaseSuggester {

// The normalizedArtist forms that mean various artists: "va", "v.a.", "v/a",
// "various", "various artists".
const QStringList& variousArtists();
bool isVariousArtists(const QString& form);

// Optional white space and a bracketed part up to the first closing bracket
// of either kind: "\s*[\(\[][^\)\]]*[\)\]]".
const Regex& bracketPattern();

// 0 for an original, then extended, radio, club, instrumental, dub, vip; 7
// for anything else (an empty version too). The first test that holds wins.
int versionRank(const QString& version);

// Track order: the number read from the file name, else the track-number tag
// plus 10000, else last; then the title in the file manager's order.
qint64 trackOrderNumber(const ReleaseFacts& facts);
bool beforeInTrackOrder(const ReleaseFacts& a, const ReleaseFacts& b);
void sortInTrackOrder(QList<ReleaseFacts>& tracks);  // stable

// Version order: by versionRank, then the version ignoring case (localized).
bool beforeInVersionOrder(const ReleaseFacts& a, const ReleaseFacts& b);
void sortInVersionOrder(QList<ReleaseFacts>& tracks);  // stable

// The song without its bracketed parts, trimmed; the song itself when that
// leaves nothing («(Intro)» stays).
QString songName(const ReleaseFacts& facts);
// Of the song names of a group, the shortest; between equally short ones the
// first in plain text order. The group must not be empty.
QString groupSongName(const QList<ReleaseFacts>& tracks);

// The versions of the tracks in version order, each once (the first spelling
// met stands for all that are equal lowercased), joined by ", ".
QString versionsLine(const QList<ReleaseFacts>& tracks);

}  // namespace ReleaseSuggester

}  // namespace sonark
