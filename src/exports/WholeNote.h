#pragma once

// The note of the export sheet's whole-video mode: which of the chosen finds
// a whole-video export leaves out, and why. The text is pure; the gathering
// looks at the disk and belongs off the main thread.

#include "core/Rows.h"
#include "exports/WholeFileProblem.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <stop_token>

namespace sonark::ClipExporter {

// One sentence for the finds only in Dropbox, then one for every other
// problem; none for an empty list. Counts follow the answers, not their
// sentences.
std::optional<QString> wholeNoteText(const QList<WholeFileProblem>& problems);

// The problems of the finds, in order, one per find that is left out; none
// when `stop` was asked before the last find was looked at (the loop stops at
// the first find after the ask). Blocks on the disk.
std::optional<QList<WholeFileProblem>> wholeProblems(const QList<Clip>& finds, const std::optional<QStringList>& roots,
                                                     const std::stop_token& stop,
                                                     const DriveLook& look = limitedDriveLook());

// wholeNoteText of wholeProblems; none when stopped or when nothing is left out.
std::optional<QString> wholeNoteOf(const QList<Clip>& finds, const std::optional<QStringList>& roots,
                                   const std::stop_token& stop, const DriveLook& look = limitedDriveLook());

}  // namespace sonark::ClipExporter
