#pragma once

// The words of the question put before a whole drive or the home folder is
// added: the folder's name in it, the notice shown while it is looked
// through, and the informative text from what the look found.
#include "footage/FolderSurvey.h"

#include <QString>

namespace sonark::FolderQuestion {

// The folder's last path component; "this drive" for "/" (or a path with no name).
QString folderName(const QString& path);
// "Looking through NAME to see what to leave out…"
QString lookingText(const QString& name);
// "Read all of NAME?"
QString title(const QString& name);
inline const QString chooseButton = QStringLiteral("Choose a Folder");
inline const QString readAllButton = QStringLiteral("Read All of It");
// The kind word of the question: "audio file" for track folders, "video" for footage.
QString kindWord(FolderWalker::Kind kind);
// What the survey found, in sentences: how many files will be read (with
// "at least" when the look ran out of time), what is left out, and the advice.
QString informativeText(const FolderWalker::Survey& survey, const QString& kindWord);

// How long the folder is looked through before the question is put.
inline constexpr double surveySeconds = 4.0;

}  // namespace sonark::FolderQuestion
