#pragma once

// Folding the places of finds: the index lists one find per video, so a
// recording that sits in a footage folder, on a drive and in Dropbox at once
// is three finds of one track. The screens show it once, carrying all its
// places. Pure; any thread.

#include "core/Rows.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace sonark {

// The place key of a find: its recording when it has one; else, for footage
// and track folders, the source path joined with the relative path; else the
// video id.
QString placeKey(const Clip& clip);

// Whether place a comes before place b: places on this computer's own disk
// before places on mounted drives (paths under one of `drives`); then the
// shorter path (the photo library, Dropbox and shared links have none); then
// the lower text.
bool placeBefore(const Clip& a, const Clip& b, const QStringList& drives);

// One find per place key and track, in the order the keys first occur. A
// group of two or more is represented by its first place in place order,
// which lists every member's place as its copies (itself first) and takes the
// state of the latest answered member (on equal times the earlier in the
// input); every other field stays the representative's. A find in one place
// comes back unchanged. `drives`: the folders drives are mounted under.
QList<Clip> foldClipCopies(const QList<Clip>& clips, const QStringList& drives);
// The same over this computer's drive folders.
QList<Clip> foldClipCopies(const QList<Clip>& clips);

}  // namespace sonark
