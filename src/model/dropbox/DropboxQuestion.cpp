/*
 * Builds the text of the question about a changed Dropbox account, choosing singular or plural
 * words from the two counts.
 */
#include "model/dropbox/DropboxQuestion.h"

#include <QLocale>

namespace sonark {

QString DropboxQuestion::message() const {
    const QLocale locale;
    // The folder count also picks the later pronouns, while the video count changes only its own
    // noun. With 1 folder and 3 videos: "Your 1 Dropbox folder and the 3 videos in it belong
    // to...", then "removes that folder".
    const bool one = folders == 1;
    return QStringLiteral("You're signed in as ") + name + QStringLiteral(". Your ") + locale.toString(folders) +
           (one ? QStringLiteral(" Dropbox folder") : QStringLiteral(" Dropbox folders")) + QStringLiteral(" and the ") +
           locale.toString(videos) + (videos == 1 ? QStringLiteral(" video") : QStringLiteral(" videos")) +
           QStringLiteral(" in ") + (one ? QStringLiteral("it") : QStringLiteral("them")) +
           QStringLiteral(" belong to the Dropbox you connected before. Keep them, or start over? Starting over ") +
           QStringLiteral("removes ") + (one ? QStringLiteral("that folder") : QStringLiteral("those folders")) +
           QStringLiteral(" and what was found in ") + (one ? QStringLiteral("it") : QStringLiteral("them")) +
           QStringLiteral(" from Sonark. ") + QStringLiteral("Nothing in either Dropbox changes.");
}

}  // namespace sonark
